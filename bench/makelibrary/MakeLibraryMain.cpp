// make-library <home> <count> [--no-files | --full-size N | --jpeg]
// BRISOLT_MAKE_SCHEMA=7 makes it as an earlier version left it (schema 3 to 9).
// Writes a library of <count> screenshots into <home> as the program finds it
// there: library.sqlite under the data dir, the watched folder with a small
// PNG per row (unless --no-files; the newest N at the shot's own size with
// --full-size; a small JPEG with --jpeg, every tenth turned by its
// orientation and stored unturned), two capsules, two folders, onboarding done.
#include "LibraryMaker.h"

#include "app/CapsuleTaxonomy.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

using namespace brisolt;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make-library <home> <count> [--no-files | --full-size N | --jpeg]\n");
        return 2;
    }
    bool ok = false;
    const int count = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "count must be a number\n");
        return 2;
    }
    const bool files = !(argc > 3 && QByteArray(argv[3]) == "--no-files");
    const int fullSize = argc > 4 && QByteArray(argv[3]) == "--full-size" ? std::max(0, QByteArray(argv[4]).toInt()) : 0;
    const QString home = bench::LibraryMaker::useHome(argv[1]);
    QGuiApplication app(argc, argv);

    const QString shots = home + QStringLiteral("/Brisolt");
    QDir().mkpath(shots);
    CapsuleGroup work{QUuid::createUuid(), QStringLiteral("Work"), {QStringLiteral("Invoices"), QStringLiteral("Slides")}};
    CapsuleGroup code{QUuid::createUuid(), QStringLiteral("Code"), {QStringLiteral("Errors"), QStringLiteral("Terminal")}};
    Capsule life{QUuid::fromString(bench::LibraryMaker::capsuleA()),
                 QStringLiteral("Life & Work"),
                 {},
                 QStringLiteral("briefcase"),
                 Date::now(),
                 CapsuleTaxonomy{{work}},
                 true};
    Capsule dev{QUuid::fromString(bench::LibraryMaker::capsuleB()),
                QStringLiteral("Developer"),
                {},
                {},
                Date::now(),
                CapsuleTaxonomy{{code}},
                false};
    Folder receipts{QUuid::fromString(bench::LibraryMaker::folderA()), QStringLiteral("Receipts"), Date::now()};
    Folder later{QUuid::fromString(bench::LibraryMaker::folderB()), QStringLiteral("Read later"), Date::now()};
    PreferencesService &prefs = PreferencesService::shared();
    prefs.setCapsules({life, dev});
    prefs.setFolders({receipts, later});
    prefs.setWatchedFolder(QUrl::fromLocalFile(shots));
    prefs.setHasCompletedOnboarding(true);

    QElapsedTimer clock;
    clock.start();
    bench::LibraryMaker maker;
    maker.databasePath = LibraryStore::standardPath();
    maker.shotsFolder = files ? shots : QString();
    maker.count = count;
    maker.fullSizeFiles = fullSize;
    maker.jpegFiles = argc > 3 && QByteArray(argv[3]) == "--jpeg";
    maker.schemaVersion = qEnvironmentVariableIntValue("BRISOLT_MAKE_SCHEMA");
    maker.progress = [&](int done) { std::fprintf(stderr, "\r%d / %d rows", done, count); };
    if (!maker.make())
        return 1;
    std::fprintf(stderr, "\n");
    std::printf("%d screenshots in %s (%.1f s)\n", count, qPrintable(maker.databasePath), clock.elapsed() / 1000.0);
    return 0;
}
