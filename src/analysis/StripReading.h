#pragma once

// Reading one strip of a page (or the whole page) with this thread's engine.

#include "analysis/PageBands.h"
#include "analysis/RecognitionRuns.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace brisolt::recognition {

enum class BandOutcome { reading, read, timedOut, failed };

// Reads one strip (the index-th of its page, or the whole page) with this
// thread's engine. Stops at the run's deadline or once the run is over
// otherwise (delivered by someone else, or cancelled), after the line under
// way.
BandOutcome readBand(const std::shared_ptr<OCRState> &state, const PageStrip &strip, int index, bool wholePage, bool readAgain,
                     std::chrono::milliseconds limit, QStringList &lines, bool &sureText, QString &failure);

} // namespace brisolt::recognition
