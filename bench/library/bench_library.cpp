// Figures for the library store at the size the grid is built for: 20,000
// screenshots with 512-float embeddings and some recognised text. Prints; never fails.
#include "app/Library.h"
#include "app/Screenshot.h"
#include "platform/LiveQueryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace brisolt;

// Prints the time since the timer last started or restarted, in milliseconds (for example
// 1,234,567 ns prints as 1.2 ms), then restarts it so each figure covers only the step since the
// previous report.
static void report(const char *what, QElapsedTimer &t)
{
    std::printf("%-58s %8.1f ms\n", what, t.nsecsElapsed() / 1e6);
    t.restart();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    // The first argument sets the row count; QByteArray::toInt gives 0 for text that is not a
    // number, which leaves the store empty.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    const QUuid capsule = QUuid::createUuid();
    QElapsedTimer t;
    {
        // This store lives only inside the braces, so it is closed before the second store below
        // reopens the same file for the timed reads.
        LibraryStore store(path, Library::schema());
        store.open();
        ModelContext &c = store.mainContext();
        // Every row gets the same 512 values of 0.25; only the size of the embedding matters to
        // these figures.
        const QList<float> vector(512, 0.25f);
        t.start();
        for (int i = 0; i < rows; ++i) {
            auto *s = new Screenshot(QUrl::fromLocalFile(QStringLiteral("/shots/Screenshot %1.png").arg(i)), Date{double(i)});
            s->setEmbedding(vector);
            s->setOcrText(QString(400, u'x'));
            // Every third row starting at 0 goes into the one capsule: 6,667 of 20,000 rows.
            if (i % 3 == 0)
                s->setCapsuleID(capsule);
            c.insert(s);
        }
        c.save();
        report("insert and save all rows in one transaction", t);
    }

    LibraryStore store(path, Library::schema());
    store.open();
    ModelContext &c = store.mainContext();
    t.start();
    auto page = c.fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::reverse("capturedAt")).withLimit(50));
    report("first page of 50, newest first (cold)", t);
    // The offset is rows / 4, which is 5,000 for the default 20,000.
    auto later = c.fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::reverse("capturedAt")).withLimit(50).withOffset(rows / 4));
    report("page of 50 a quarter down", t);
    // No row here has a folder, so the inbox is every row outside the capsule: 13,333 of 20,000.
    auto inbox = c.fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID").isNull() && Field("folderID").isNull()));
    report("count of the inbox", t);
    auto inCapsule = c.fetchCount<Screenshot>(FetchDescriptor(Field("capsuleID") == capsule));
    report("count of one capsule", t);
    auto byUrl = c.fetch<Screenshot>(FetchDescriptor(Field("fileURL") == QUrl::fromLocalFile(QStringLiteral("/shots/Screenshot 77.png"))));
    report("fetch by file URL (ingest's duplicate check)", t);

    // A capture date of 1e9 - 1 is later than every seeded row's date (0 to rows - 1), so this row
    // sorts first.
    c.insert(new Screenshot(QUrl::fromLocalFile(QStringLiteral("/shots/new0.png")), Date{1e9 - 1}));
    c.save();
    report("ingest one row and save, no live list", t);

    // Building the model is the timed step, since it reads every row.
    LiveQueryModel model(&c, FetchDescriptor::of<Screenshot>().sortedBy(SortDescriptor::reverse("capturedAt")));
    report("live list of every row, newest first (loads all rows)", t);
    c.insert(new Screenshot(QUrl::fromLocalFile(QStringLiteral("/shots/new.png")), Date{1e9}));
    c.save();
    report("ingest one row and save, live list following", t);
    // The page was fetched before the two inserts, so its first row is the newest seeded row
    // (index rows - 1), not one of the new ones.
    page->first()->setFolderID(QUuid::createUuid());
    c.save();
    report("move one row and save, live list following", t);

    // A value of -1 means that count or fetch gave back nothing.
    std::printf("rows=%d inbox=%d capsule=%d byUrl=%d live=%d\n", rows, inbox.value_or(-1), inCapsule.value_or(-1),
                int(byUrl ? byUrl->size() : -1), model.count());
    return 0;
}
