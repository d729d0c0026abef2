#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"
#include "platform/Uuid.h"
#include "shell/BrisoltApp.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

using namespace brisolt;

namespace {

constexpr char kProgramSwitch[] = "--program";
constexpr int kLaunchTimeoutMs = 120000;
const QUuid kCapsule = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-00000000000C}"));
const QUuid kShot = QUuid::fromString(QStringLiteral("{6A1B2C3D-0000-4000-8000-0000000000AA}"));

// A full-page capture of dense prose, far longer to read than a quit may take.
QImage densePage()
{
    QImage page(1920, 8000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const QString line = QStringLiteral("invoice payment due settings account dashboard revenue meeting calendar friday error "
                                        "failed login password search results project design review deploy server database");
    for (int y = 30; y < page.height() - 20; y += 20)
        p.drawText(40, y, QStringLiteral("%1 %2").arg(y).arg(line));
    return page;
}

} // namespace

// A quit while a tall page is being read: the recognition is cancelled after
// the strip under way instead of read to its end, and the program ends by
// itself with status 0, no sanitizer finding and no crash, its route left to
// the next launch to resume.
class TestQuitDuringRecognition : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    QString shotsFolder() const { return env.path(QStringLiteral("shots")); }

    // One shot whose route to a capsule was under way when the program last
    // ended: the launch resumes it, reading its text first.
    bool makeLibrary()
    {
        env.makeDir(QStringLiteral("shots"));
        if (!densePage().save(shotsFolder() + QStringLiteral("/page.png")))
            return false;
        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        if (!store.open())
            return false;
        QSqlQuery q(store.database());
        q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth", "pixelHeight",
                "routingTargetCapsuleID", "routingAttempts") VALUES (1, ?, ?, 1, 'keep', 1920, 8000, ?, 0))"));
        q.addBindValue(uuidString(kShot));
        q.addBindValue(QUrl::fromLocalFile(shotsFolder() + QStringLiteral("/page.png")).toString());
        q.addBindValue(uuidString(kCapsule));
        return q.exec() && q.exec(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
                VALUES (1, '', '', X''))"));
    }

private Q_SLOTS:
    void quitCancelsTheRecognitionUnderWay()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        Capsule capsule;
        capsule.id = kCapsule;
        capsule.name = QStringLiteral("Articles");
        prefs.setCapsules({capsule});
        QVERIFY(makeLibrary());
        const QString reports = env.dataDir() + QStringLiteral("/brisolt/crash-reports");

        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The program's own way out is checked, not the watchdog's bound,
        // which a sanitizer build on a loaded machine can overrun.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("600000"));
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("org.brisolt.Brisolt.ocr.debug=true"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProgramSwitch)});
        QVERIFY(program.waitForStarted());
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += program.readAllStandardError()).contains("reading strip") || program.state() != QProcess::Running,
                                  log.constData(), kLaunchTimeoutMs);
        QCOMPARE(program.state(), QProcess::Running);
        // The "no crash report" below means something only with the handler in place.
        QVERIFY2(log.contains("crash handler installed"), log.constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(kLaunchTimeoutMs * 4));
        log += program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, log.constData());
        QVERIFY2(!log.contains("Sanitizer") && !log.contains("runtime error"), log.constData());
        QVERIFY(QDir(reports).entryList({QStringLiteral("crash-*")}).isEmpty());
        // Stopped where it was, not read to the end of the page nor to its limit.
        QVERIFY2(log.contains("cancelled at quit name=<private>"), log.constData());
        QVERIFY2(!log.contains("done name=") && !log.contains("TIMEOUT"), log.constData());

        // Nothing of the cancelled reading was filed: the route is still there to resume.
        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        QVERIFY(store.open());
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral(R"(SELECT s."routingTargetCapsuleID", s."capsuleID", c."ocrText" FROM "Screenshot" s
                JOIN "ScreenshotContent" c ON c.pk = s.pk)")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), uuidString(kCapsule));
        QVERIFY(q.value(1).isNull());
        QCOMPARE(q.value(2).toString(), QString());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::Files), QStringList{QStringLiteral("page.png")});
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kProgramSwitch) == 0)
        return BrisoltApp::run(1, argv);
    QApplication app(argc, argv);
    TestQuitDuringRecognition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringRecognition.moc"
