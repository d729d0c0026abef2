// The program for bench/quit/run.sh.
//   quit-program                      the program, as its main() runs it
//   quit-program --tap <shot id>      and, once the library window is up, the
//                                     tile of that shot tapped (its detail sheet
//                                     decodes the picture at full size)
//   quit-program --drop <file>        or that file dropped on the grid (it is
//                                     copied into the watched folder)
// An action is said on stderr as "bench action started" once it is asked for.
//   quit-program --make recognition <home>   one shot of a tall page of text
//                                     whose route was under way: the launch
//                                     resumes it, reading its text first
//   quit-program --make picture <home>       the same shot, filed: nothing runs
//                                     at launch, its picture is there to tap
#include "LibraryMaker.h"
#include "QuitFixtures.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"
#include "platform/Uuid.h"
#include "shell/BrisoltApp.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace brisolt;

namespace {

const QUuid kShot = QUuid::fromString(QStringLiteral("{5B0E1A2C-0000-4000-8000-0000000000B1}"));
const QUuid kCapsule = QUuid::fromString(QStringLiteral("{5B0E1A2C-0000-4000-8000-0000000000C1}"));

QByteArray g_action;
QString g_argument;

void startActionOnceShown()
{
    if (g_action.isEmpty())
        return;
    test::whenTheGridIsUp([](QObject *grid) {
        if (g_action == "--tap")
            QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, g_argument), Q_ARG(bool, false), Q_ARG(bool, false));
        else
            QMetaObject::invokeMethod(grid, "handleDrop", Q_ARG(QList<QUrl>, {QUrl::fromLocalFile(g_argument)}));
        std::fprintf(stderr, "bench action started\n");
    });
}

int makeHome(const QByteArray &kind, const char *homeArgument)
{
    const QString home = bench::LibraryMaker::useHome(homeArgument);
    int argc = 1;
    char name[] = "quit-program";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const QString shots = bench::LibraryMaker::watchFolderIn(home);
    PreferencesService &prefs = PreferencesService::shared();
    const bool route = kind == "recognition";
    if (route) {
        Capsule capsule;
        capsule.id = kCapsule;
        capsule.name = QStringLiteral("Articles");
        prefs.setCapsules({capsule});
    }
    const QImage image = test::densePage();
    const QString file = shots + QStringLiteral("/shot.png");
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    LibraryStore store(LibraryStore::standardPath(), Library::schema());
    if (!store.open())
        return 1;
    QSqlQuery q(store.database());
    q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth", "pixelHeight",
            "routingTargetCapsuleID", "routingAttempts") VALUES (1, ?, ?, 1, 'keep', ?, ?, ?, 0))"));
    q.addBindValue(uuidString(kShot));
    q.addBindValue(QUrl::fromLocalFile(file).toString());
    q.addBindValue(image.width());
    q.addBindValue(image.height());
    q.addBindValue(route ? QVariant(uuidString(kCapsule)) : QVariant());
    if (!q.exec() || !q.exec(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
            VALUES (1, '', '', X''))"))) {
        std::fprintf(stderr, "cannot write the library\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(uuidString(kShot)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--make") == 0)
        return makeHome(argv[2], argv[3]);
    if (argc > 2 && (std::strcmp(argv[1], "--tap") == 0 || std::strcmp(argv[1], "--drop") == 0)) {
        g_action = argv[1];
        g_argument = QString::fromLocal8Bit(argv[2]);
        qAddPreRoutine(&startActionOnceShown);
    }
    return BrisoltApp::run(1, argv);
}
