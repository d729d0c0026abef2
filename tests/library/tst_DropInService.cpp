/*
 * Tests DropInService's static copy helpers and its threaded drop entry point against real files
 * made in a temporary TestEnvironment. candidateName is checked against a table of names and
 * counters. copyAll is given local URLs, a folder, a named pipe, a missing path and a web URL, and
 * is judged by the Outcome list it returns, the target folder's listing and the lines a
 * RecordingLogSink catches. Other cases stop a WorkerPool before copying, watch a DropInService
 * instance's finished signal, and plant look-alike leftover files for removeLeftPartsIn to sort
 * out.
 */
#include "library/DropInService.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// An unopenable or missing file yields an empty array, so a comparison with expected bytes fails
// instead of crashing.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each outcome becomes the name it was copied as, or "-" for any other status, so one list
// comparison checks both which entries were copied and under which names, in drop order.
QStringList copiedNames(const QList<DropInService::Outcome> &outcomes)
{
    QStringList names;
    for (const auto &o : outcomes)
        names << (o.status == DropInService::Outcome::Copied ? o.copiedAs : QStringLiteral("-"));
    return names;
}

} // namespace

class TestDropInService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A counter of 0 gives the name itself. Otherwise " (n)" goes before the last dot, so
    // "archive.tar.gz" with 1 becomes "archive.tar (1).gz". A name with no dot, or whose only dot
    // leads it, takes the suffix at its end.
    void candidateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("itself") << "shot.png" << 0 << "shot.png";
        QTest::newRow("first") << "shot.png" << 1 << "shot (1).png";
        QTest::newRow("twelfth") << "shot.png" << 12 << "shot (12).png";
        QTest::newRow("two dots") << "archive.tar.gz" << 1 << "archive.tar (1).gz";
        QTest::newRow("no extension") << "notes" << 1 << "notes (1)";
        QTest::newRow("leading dot") << ".notes" << 1 << ".notes (1)";
        QTest::newRow("spaces") << "Screenshot 2026-01-02 at 10.11.12.png" << 2 << "Screenshot 2026-01-02 at 10.11.12 (2).png";
    }
    void candidateNames()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        // QTEST compares the result with the "candidate" column of the current row.
        QTEST(DropInService::candidateName(name, n), "candidate");
    }

    void copiesUnderFreeNamesWithoutOverwriting()
    {
        TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        env.writeFile(QStringLiteral("Shots/shot.png"), "old");
        env.writeFile(QStringLiteral("Shots/shot (1).png"), "older");
        const QString a = env.writeFile(QStringLiteral("a/shot.png"), "from a");
        const QString b = env.writeFile(QStringLiteral("b/shot.png"), "from b");
        const QString archive = env.writeFile(QStringLiteral("a/archive.tar.gz"), "tar");
        env.writeFile(QStringLiteral("Shots/archive.tar.gz"), "kept");

        // The folder already holds shot.png and shot (1).png, so the first dropped shot.png takes
        // (2) and the second, from another directory, takes (3). Names taken earlier in the same
        // drop count as used, and existing files keep their bytes.
        const auto outcomes =
            DropInService::copyAll({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(archive)}, folder);
        QCOMPARE(copiedNames(outcomes), (QStringList{"shot (2).png", "shot (3).png", "archive.tar (1).gz"}));
        QCOMPARE(contents(folder + "/shot.png"), QByteArray("old"));
        QCOMPARE(contents(folder + "/shot (1).png"), QByteArray("older"));
        QCOMPARE(contents(folder + "/shot (2).png"), QByteArray("from a"));
        QCOMPARE(contents(folder + "/shot (3).png"), QByteArray("from b"));
        QCOMPARE(contents(folder + "/archive.tar.gz"), QByteArray("kept"));
        QCOMPARE(contents(folder + "/archive.tar (1).gz"), QByteArray("tar"));
        // The dropped files stay where they were.
        QCOMPARE(contents(a), QByteArray("from a"));

        // Two files of one name in one drop into a folder without it; a file
        // that already lies in the folder is copied beside itself.
        const QString empty = env.makeDir(QStringLiteral("Empty"));
        // in.png already lies in Empty, so copying it into its own folder finds its name taken and
        // yields in (1).png rather than overwriting itself.
        const QString inside = env.writeFile(QStringLiteral("Empty/in.png"), "in");
        QCOMPARE(copiedNames(DropInService::copyAll({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(inside)}, empty)),
                 (QStringList{"shot.png", "shot (1).png", "in (1).png"}));
        QCOMPARE(contents(empty + "/shot (1).png"), QByteArray("from b"));
    }

    // A folder is skipped, a failure is logged, and the rest of the drop is copied.
    void skipsFoldersAndGoesOnAfterAFailure()
    {
        TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        const QString dir = env.makeDir(QStringLiteral("album"));
        env.writeFile(QStringLiteral("album/inner.png"), "inner");
        const QString first = env.writeFile(QStringLiteral("first.png"), "1");
        const QString last = env.writeFile(QStringLiteral("last.png"), "2");
        const QString fifo = env.path(QStringLiteral("pipe.png"));
        // mkfifo makes a named pipe, a non-regular file the copy must not end up with; the check
        // asserts it was really created.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        RecordingLogSink log;
        const auto outcomes = DropInService::copyAll({QUrl::fromLocalFile(first), QUrl::fromLocalFile(dir),
                                                      QUrl::fromLocalFile(env.path(QStringLiteral("gone.png"))), QUrl::fromLocalFile(fifo),
                                                      QUrl(QStringLiteral("https://example.org/x.png")), QUrl::fromLocalFile(last)},
                                                     folder);
        // Outcomes follow the drop's order. The folder, the missing file, the pipe and the web URL
        // produce no copy, yet last.png is still copied after them.
        QCOMPARE(copiedNames(outcomes), (QStringList{"first.png", "-", "-", "-", "-", "last.png"}));
        QCOMPARE(outcomes[1].status, DropInService::Outcome::SkippedFolder);
        QCOMPARE(outcomes[2].status, DropInService::Outcome::Failed);
        // Hidden entries are listed too, so a dot-named temporary file left by a failed copy would
        // show up here.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), (QStringList{"first.png", "last.png"}));
        // Exactly three of the four entries that were not copied log this line, with the file name
        // withheld as <private>; one of them carries the system's no-such-file message.
        QCOMPARE(log.count(QStringLiteral("drop copy failed name=<private> err=")), 3);
        QVERIFY(log.contains(QStringLiteral("err=No such file or directory")));

        // A missing watched folder: every copy fails and is logged.
        log.clear();
        // A missing target folder makes each entry fail on its own instead of ending the call, so
        // two entries give two "-" outcomes and two log lines.
        const auto none = DropInService::copyAll({QUrl::fromLocalFile(first), QUrl::fromLocalFile(last)}, env.path("Missing"));
        QCOMPARE(copiedNames(none), (QStringList{"-", "-"}));
        QCOMPARE(log.count(QStringLiteral("drop copy failed")), 2);
    }

    // A copy cut short by the program's end leaves nothing in the folder,
    // under the file's name or a temporary one, and the rest of the drop
    // is left.
    void aCopyCutShortLeavesNothing()
    {
        TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        // 3 << 20 is 3,145,728 bytes of 'x'.
        const QString big = env.writeFile(QStringLiteral("big.png"), QByteArray(3 << 20, 'x'));
        WorkerPool pool("test copies");
        // The pool is stopped before the call, so every copy handed to it meets a stopped pool.
        pool.stop();
        const auto outcomes = DropInService::copyAll({QUrl::fromLocalFile(big), QUrl::fromLocalFile(big)}, folder, &pool);
        // With a stopped pool, copyAll returns no outcomes at all rather than one Failed entry per
        // URL, while copyInto on its own reports Failed.
        QCOMPARE(outcomes.size(), 0);
        const auto cut = DropInService::copyInto(big, folder, &pool);
        QCOMPARE(cut.status, DropInService::Outcome::Failed);
        // The listing includes hidden entries, so this shows that neither big.png nor a temporary
        // part file was left.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void dropsCopyOffTheCallingThread()
    {
        TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        // 8 << 20 is 8,388,608 bytes, large enough that the size check at the end catches a
        // truncated copy.
        const QString big = env.writeFile(QStringLiteral("big.png"), QByteArray(8 << 20, 'x'));
        DropInService service;
        QSignalSpy finished(&service, &DropInService::finished);

        // An empty URL list is refused with false.
        QVERIFY(!service.drop({}, QUrl::fromLocalFile(folder)));
        // No watched folder: accepted, and nothing happens.
        QVERIFY(service.drop({QUrl::fromLocalFile(big)}, QUrl()));
        // waitForDone followed by processEvents delivers any queued finished signal before the
        // count is read, so zero means none was emitted.
        service.waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);

        QVERIFY(service.drop({QUrl::fromLocalFile(big), QUrl::fromLocalFile(big)}, QUrl::fromLocalFile(folder)));
        // QTRY_COMPARE runs the event loop until the worker's signal arrives.
        QTRY_COMPARE(finished.size(), 1);
        // The first argument of the first emission carries the outcome list inside a QVariant.
        const auto outcomes = finished.first().first().value<QList<DropInService::Outcome>>();
        QCOMPARE(copiedNames(outcomes), (QStringList{"big.png", "big (1).png"}));
        QCOMPARE(QFileInfo(folder + "/big (1).png").size(), qint64(8 << 20));
    }

    // What a copy of the program's that was killed leaves is a regular file
    // of its exact temporary name in the folder; nothing else goes: not a
    // link of that name (nor what it points to), a folder, a pipe, a name
    // that only looks like it, or anything in a sub-folder.
    void removesOnlyLeftParts()
    {
        TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        // Both of these names have the exact leftover form: a leading dot, the drop prefix,
        // sixteen lowercase hex digits and ".part". The empty one shows that size plays no part.
        env.writeFile(QStringLiteral("Shots/.brisolt-drop-0123456789abcdef.part"), "half a copy");
        env.writeFile(QStringLiteral("Shots/.brisolt-drop-fedcba9876543210.part"), "");
        // Each kept name breaks one piece of that form: upper-case hex, fifteen or seventeen
        // digits, an extra extension, no leading dot, a non-hex letter, or an ordinary name.
        const QStringList kept{
            QStringLiteral(".brisolt-drop-0123456789ABCDEF.part"),
            QStringLiteral(".brisolt-drop-0123456789abcde.part"),
            QStringLiteral(".brisolt-drop-0123456789abcdef0.part"),
            QStringLiteral(".brisolt-drop-0123456789abcdef.part.png"),
            QStringLiteral("brisolt-drop-0123456789abcdef.part"),
            QStringLiteral(".brisolt-drop-0123456789abcdeg.part"),
            QStringLiteral("shot.png"),
        };
        for (const QString &name : kept)
            env.writeFile(QStringLiteral("Shots/") + name, name.toUtf8());
        env.writeFile(QStringLiteral("Shots/sub/.brisolt-drop-1111111111111111.part"), "in a sub-folder");
        const QString outside = env.writeFile(QStringLiteral("outside.png"), "outside");
        // A symbolic link with an exact leftover name that points outside the folder must stay,
        // and so must its target.
        QCOMPARE(::symlink(QFile::encodeName(outside).constData(),
                           QFile::encodeName(folder + QStringLiteral("/.brisolt-drop-2222222222222222.part")).constData()),
                 0);
        env.writeFile(QStringLiteral("Shots/.brisolt-drop-3333333333333333.part/inner.png"), "inner");
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/.brisolt-drop-4444444444444444.part")).constData(), 0600), 0);

        // Only the two regular files of the exact form are removed, which gives the count of 2.
        QCOMPARE(DropInService::removeLeftPartsIn(folder), 2);
        QStringList left = kept
            + QStringList{QStringLiteral("sub"), QStringLiteral(".brisolt-drop-2222222222222222.part"),
                          QStringLiteral(".brisolt-drop-3333333333333333.part"), QStringLiteral(".brisolt-drop-4444444444444444.part")};
        left.sort();
        // System is included so that the named pipe and the link appear in the listing beside the
        // ordinary entries.
        QStringList there = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        there.sort();
        QCOMPARE(there, left);
        QCOMPARE(contents(outside), QByteArray("outside"));
        QCOMPARE(contents(folder + QStringLiteral("/.brisolt-drop-3333333333333333.part/inner.png")), QByteArray("inner"));
        QCOMPARE(contents(folder + QStringLiteral("/sub/.brisolt-drop-1111111111111111.part")), QByteArray("in a sub-folder"));

        // A missing folder gives -1 rather than 0, which tells a failed scan apart from one that
        // had nothing to remove.
        QCOMPARE(DropInService::removeLeftPartsIn(env.path(QStringLiteral("Missing"))), -1);
    }
};

QTEST_MAIN(TestDropInService)
#include "tst_DropInService.moc"
