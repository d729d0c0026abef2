#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace brisolt {

class LibraryStore;
class SentenceEmbedder;

namespace StaleEmbeddings {

// Re-embeds, in the background, every stored vector that another embedder
// made (or that was stored before the embedder was recorded), so search
// compares like with like after the embedder changes. Rows are read and
// embedded off the GUI thread a batch at a time and written through the
// store's main context; a row analysed again meanwhile keeps its new vector.
// Resolves with the number of rows updated. The store and the embedder must
// outlive the run; the embedder is first asked for off the GUI thread, as
// loading it takes a moment.
QCoro::Task<int> refresh(LibraryStore &store, std::function<const SentenceEmbedder &()> embedder);

} // namespace StaleEmbeddings
} // namespace brisolt
