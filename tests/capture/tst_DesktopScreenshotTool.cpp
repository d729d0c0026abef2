#include "capture/DesktopScreenshotTool.h"
#include "platform/UserDefaults.h"

#include "RecordingLogSink.h"
#include "StandInTools.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// It holds a space, a single quote, double quotes and a backslash, so any shell splitting or
// missed escaping would change the value or split it into several arguments.
const QString kNastyPath = QStringLiteral("/tmp/My Shots/it's \"here\" \\ now");
// Long enough for a stand-in on a busy machine; short enough for a hung one.
constexpr int kTimeoutMs = 10'000;
constexpr int kHangTimeoutMs = 300;

using Kind = ScreenshotSettings::Kind;

} // namespace

class TestDesktopScreenshotTool : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Rebuilt in init for every test, so each one starts with empty defaults in its own
    // environment.
    std::unique_ptr<UserDefaults> defaults;

    // The back end is installed through a static call, so it outlives the test function until
    // cleanup clears it.
    void use(Kind kind, int timeoutMs = kTimeoutMs)
    {
        DesktopScreenshotTool::setSettings(ScreenshotSettings::create(kind, *defaults, timeoutMs));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        defaults = std::make_unique<UserDefaults>(env->path(QStringLiteral(".config/brisolt/defaults.json")));
    }

    void cleanup()
    {
        // Dropped first, before the defaults it was built from are destroyed on the next line.
        DesktopScreenshotTool::setSettings(nullptr);
        defaults.reset();
        env.reset();
    }

    void locationWriteIsOneArgument_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("leading");
        QTest::newRow("gsettings") << int(Kind::GnomeScreenshot) << QStringList{"gsettings"} << "gsettings"
                                   << QStringList{"set", "org.gnome.gnome-screenshot", "auto-save-directory"};
        QTest::newRow("kwriteconfig6") << int(Kind::Spectacle) << QStringList{"kwriteconfig6", "kreadconfig6"} << "kwriteconfig6"
                                       << QStringList{"--file", "spectaclerc", "--group", "ImageSave", "--key", "imageSaveLocation"};
        QTest::newRow("kwriteconfig5") << int(Kind::Spectacle) << QStringList{"kwriteconfig5", "kreadconfig5"} << "kwriteconfig5"
                                       << QStringList{"--file", "spectaclerc", "--group", "Save", "--key", "defaultSaveLocation"};
    }

    void locationWriteIsOneArgument()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, installed);
        QFETCH(QString, tool);
        QFETCH(QStringList, leading);
        StandInTools tools;
        for (const QString &name : installed)
            tools.add(name);
        use(Kind(kind));

        // nullopt here means no error.
        QCOMPARE(DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(kNastyPath)), std::nullopt);

        const auto calls = tools.calls(tool);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].size(), leading.size() + 1);
        QCOMPARE(calls[0].mid(0, leading.size()), leading);
        const QString value = calls[0].last();
        // gsettings is given a quoted variant string, which is parsed back here, while
        // kwriteconfig is given a file URL.
        if (Kind(kind) == Kind::GnomeScreenshot)
            QCOMPARE(GnomeScreenshotSettings::parseVariantString(value), kNastyPath);
        else
            QCOMPARE(QUrl(value).toLocalFile(), kNastyPath);
    }

    // The real gsettings parses what we quote: a keyfile back end under the
    // temporary home and a schema of our own for the one key.
    void locationRoundTripsThroughRealGsettings()
    {
        // A missing tool fails the test instead of skipping it.
        const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
        const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
        if (gsettings.isEmpty() || compiler.isEmpty())
            QFAIL("gsettings and glib-compile-schemas come with libglib2.0-bin (tools/debian-packages.txt)");
        const QString schemas = env->path(QStringLiteral("schemas"));
        // The schema declares only auto-save-directory, with '' as its default, which is why the
        // first read below finds no location.
        env->writeFile(QStringLiteral("schemas/shots.gschema.xml"),
                       "<schemalist><schema id=\"org.gnome.gnome-screenshot\" path=\"/org/gnome/gnome-screenshot/\">"
                       "<key name=\"auto-save-directory\" type=\"s\"><default>''</default></key>"
                       "</schema></schemalist>");
        QCOMPARE(QProcess::execute(compiler, {schemas}), 0);
        // These variables point gsettings at the compiled schema and the keyfile back end; the
        // scope guard unsets them even when a QCOMPARE returns early.
        qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(schemas));
        qputenv("GSETTINGS_BACKEND", "keyfile");
        auto restore = qScopeGuard([] {
            qunsetenv("GSETTINGS_SCHEMA_DIR");
            qunsetenv("GSETTINGS_BACKEND");
        });
        DesktopScreenshotTool::setSettings(std::make_unique<GnomeScreenshotSettings>(*defaults));

        QCOMPARE(DesktopScreenshotTool::currentLocation(), std::nullopt);
        // Adds a tab, two single quotes and non-ASCII letters to the nasty path.
        const QString tricky = kNastyPath + QStringLiteral("\t'' ünï");
        QCOMPARE(DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(tricky)), std::nullopt);
        QCOMPARE(DesktopScreenshotTool::currentLocation(), tricky);
    }

    void locationRead_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected"); // empty: none

        const int gnome = int(Kind::GnomeScreenshot);
        QTest::newRow("path and line feed") << gnome << "gsettings" << QByteArray("'/home/u/Shots'\n") << 0 << "/home/u/Shots";
        // These rows expect no location: an empty quoted value, a nonzero exit, and bytes that are
        // not UTF-8. The other rows keep a tilde as it is, decode %20 in a file URL and accept
        // double quotes.
        QTest::newRow("unset") << gnome << "gsettings" << QByteArray("''\n") << 0 << "";
        QTest::newRow("tool refuses") << gnome << "gsettings" << QByteArray() << 1 << "";
        QTest::newRow("tilde kept") << gnome << "gsettings" << QByteArray("'~/Shots'\n") << 0 << "~/Shots";
        QTest::newRow("file URL") << gnome << "gsettings" << QByteArray("'file:///home/u/My%20Shots'\n") << 0 << "/home/u/My Shots";
        QTest::newRow("double quoted") << gnome << "gsettings" << QByteArray("\"/home/u/it's\"\n") << 0 << "/home/u/it's";
        QTest::newRow("not UTF-8") << gnome << "gsettings" << QByteArray("'/home/\xff\xfe'\n") << 0 << "";
        QTest::newRow("spectacle URL") << int(Kind::Spectacle) << "kreadconfig6" << QByteArray("file:///home/u/Shots\n") << 0
                                       << "/home/u/Shots";
        QTest::newRow("spectacle unset") << int(Kind::Spectacle) << "kreadconfig6" << QByteArray("\n") << 0 << "";
    }

    void locationRead()
    {
        QFETCH(int, kind);
        QFETCH(QString, tool);
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        StandInTools tools;
        // The braces set output and exitCode in Behaviour; hang and writeLastArgument stay false.
        tools.add(tool, {output, exitCode});
        tools.add(QStringLiteral("kwriteconfig6"));
        use(Kind(kind));

        const std::optional<QString> location = DesktopScreenshotTool::currentLocation();
        QCOMPARE(location, expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        // Exactly one run, so a failed or empty read is not retried.
        QCOMPARE(tools.calls(tool).size(), 1);
    }

    void locationWriteFailures_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        // A nonzero exit is reported in the "MacOSScreenshot" domain with the exit status as its
        // code, while a hang or a missing program reports the matching QProcess error.
        QTest::newRow("exit 1") << true << 1 << false << "MacOSScreenshot" << 1;
        QTest::newRow("exit 3") << true << 3 << false << "MacOSScreenshot" << 3;
        QTest::newRow("hangs") << true << 0 << true << "QProcess" << int(QProcess::Timedout);
        QTest::newRow("missing") << false << 0 << false << "QProcess" << int(QProcess::FailedToStart);
    }

    void locationWriteFailures()
    {
        QFETCH(bool, installed);
        QFETCH(int, exitCode);
        QFETCH(bool, hang);
        QFETCH(QString, domain);
        QFETCH(int, code);
        StandInTools tools;
        if (installed)
            tools.add(QStringLiteral("gsettings"), {{}, exitCode, hang});
        // The short timeout is used only for the hanging row, so the others are not cut off on a
        // slow machine.
        use(Kind::GnomeScreenshot, hang ? kHangTimeoutMs : kTimeoutMs);

        QElapsedTimer clock;
        clock.start();
        const auto error = DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(QStringLiteral("/tmp/shots")));
        QVERIFY(clock.elapsed() < 10'000);
        QVERIFY(error);
        QCOMPARE(error->domain, domain);
        QCOMPARE(error->code, code);
        if (domain == QLatin1String("MacOSScreenshot"))
            QCOMPARE(error->localizedDescription, QStringLiteral("the screenshot settings could not be written"));
        else
            QVERIFY(!error->localizedDescription.isEmpty());
        // One run, no follow-up, and nothing kept on the side in our own defaults.
        QCOMPARE(tools.calls(QStringLiteral("gsettings")).size(), installed ? 1 : 0);
        // A failed write must not fall back to storing the folder in our own defaults.
        QVERIFY(!defaults->contains(QString::fromLatin1(ScreenshotSettings::kLocationKey)));
    }

    void hungReadTimesOut()
    {
        StandInTools tools;
        // The output is never printed, because the script execs sleep before it gets there;
        // nullopt has to come from the timeout.
        tools.add(QStringLiteral("gsettings"), {"'/never'\n", 0, true});
        use(Kind::GnomeScreenshot, kHangTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(DesktopScreenshotTool::currentLocation(), std::nullopt);
        QVERIFY(clock.elapsed() < 10'000);
    }

    // Flameshot's own file, as Flameshot writes it: the folder sits in the
    // "[General]" section, next to settings of its own.
    void flameshotReadsAndWritesItsGeneralSection()
    {
        const QString path = FlameshotSettings::configPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Besides savePath, the file has another General key and a second section. The write must
        // keep both and keep the header as [General], not the "%General" form QSettings uses for a
        // group of that name.
        file.write("[General]\nsavePath=/home/someone/Pictures\nuiColor=#740096\n\n[Shortcuts]\nTYPE_COPY=Ctrl+C\n");
        file.close();
        use(Kind::Flameshot);
        QCOMPARE(DesktopScreenshotTool::currentLocation(), QStringLiteral("/home/someone/Pictures"));

        QCOMPARE(DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(kNastyPath)), std::nullopt);
        QCOMPARE(DesktopScreenshotTool::currentLocation(), kNastyPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.startsWith(QStringLiteral("[General]\n")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("%General")));
        QVERIFY(text.contains(QStringLiteral("uiColor=#740096")));
        QVERIFY(text.contains(QStringLiteral("[Shortcuts]\nTYPE_COPY=Ctrl+C")));
        // With the Flameshot back end the desktop tool can be pointed.
        QVERIFY(DesktopScreenshotTool::canPointDesktopTool());
    }

    void nullBackEndKeepsLocationInOurDefaults()
    {
        use(Kind::Null);
        // Remembered, but the desktop's tool does not follow: callers must say so.
        QVERIFY(!DesktopScreenshotTool::canPointDesktopTool());
        QCOMPARE(DesktopScreenshotTool::currentLocation(), std::nullopt);
        // The null back end accepts the write; rereading the file below shows the value reached
        // the disk under kLocationKey.
        QCOMPARE(DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(kNastyPath)), std::nullopt);
        UserDefaults reread(defaults->filePath());
        QCOMPARE(reread.string(QString::fromLatin1(ScreenshotSettings::kLocationKey)), kNastyPath);
        QCOMPARE(DesktopScreenshotTool::currentLocation(), kNastyPath);
    }

    // From GNOME Shell 42 on, the screenshot key opens the Shell's own tool,
    // which ignores gnome-screenshot's folder: there the key is not pointed.
    void gnomeShellToolIsNotPointed_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QByteArray>("shellSays"); // empty: no gnome-shell installed
        QTest::addColumn<bool>("points");
        // Only a desktop whose name contains GNOME, with a gnome-shell reporting version 42 or
        // later, stops the pointing. A missing gnome-shell or an answer with no version number
        // keeps pointing allowed.
        QTest::newRow("GNOME 41") << "GNOME" << QByteArray("GNOME Shell 41.9\n") << true;
        QTest::newRow("GNOME 42") << "GNOME" << QByteArray("GNOME Shell 42.0\n") << false;
        QTest::newRow("Ubuntu's GNOME 46") << "ubuntu:GNOME" << QByteArray("GNOME Shell 46.beta\n") << false;
        QTest::newRow("a Shell installed under openbox") << "openbox" << QByteArray("GNOME Shell 46.0\n") << true;
        QTest::newRow("GNOME without gnome-shell") << "GNOME" << QByteArray() << true;
        QTest::newRow("an answer that is no version") << "GNOME" << QByteArray("GNOME Shell\n") << true;
    }

    void gnomeShellToolIsNotPointed()
    {
        QFETCH(QString, desktop);
        QFETCH(QByteArray, shellSays);
        QFETCH(bool, points);
        StandInTools tools;
        tools.add(QStringLiteral("gsettings"));
        if (!shellSays.isEmpty())
            tools.add(QStringLiteral("gnome-shell"), {shellSays});
        // Saved so it can be put back afterwards; isNull tells an unset variable apart from an
        // empty one.
        const QByteArray previous = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
        use(Kind::GnomeScreenshot);
        const bool pointed = DesktopScreenshotTool::canPointDesktopTool();
        // The second answer must match the first without running gnome-shell again, as the run
        // count below checks.
        const bool again = DesktopScreenshotTool::canPointDesktopTool();
        // Restored before any QCOMPARE, which returns on failure and would otherwise leave the
        // desktop changed for later tests.
        if (previous.isNull())
            qunsetenv("XDG_CURRENT_DESKTOP");
        else
            qputenv("XDG_CURRENT_DESKTOP", previous);
        QCOMPARE(pointed, points);
        QCOMPARE(again, pointed);
        // Asked once per session, and only where the Shell is the desktop.
        QCOMPARE(tools.calls(QStringLiteral("gnome-shell")).size(),
                 desktop.contains(QLatin1String("GNOME")) && !shellSays.isEmpty() ? 1 : 0);
    }

    void floatingThumbnailSwitch()
    {
        StandInTools tools;
        tools.add(QStringLiteral("gsettings"));
        use(Kind::GnomeScreenshot);
        // True when nothing is stored under the key.
        QCOMPARE(DesktopScreenshotTool::showsFloatingThumbnail(), true);

        // The switch is kept only in our defaults; gsettings is never run for it.
        QVERIFY(DesktopScreenshotTool::setShowsFloatingThumbnail(false));
        QCOMPARE(DesktopScreenshotTool::showsFloatingThumbnail(), false);
        QCOMPARE(UserDefaults(defaults->filePath()).boolean(QString::fromLatin1(ScreenshotSettings::kShowThumbnailKey)), false);
        QVERIFY(tools.calls(QStringLiteral("gsettings")).isEmpty());

        // A value that is not a boolean reads as the default, true.
        defaults->setString(QString::fromLatin1(ScreenshotSettings::kShowThumbnailKey), QStringLiteral("no"));
        QCOMPARE(DesktopScreenshotTool::showsFloatingThumbnail(), true);
    }

    void unwritableThumbnailSwitchReportsFalse()
    {
        // The defaults file's folder is a plain file: nothing can be written.
        env->writeFile(QStringLiteral("blocked"), "x");
        // Its parent "blocked" is a plain file, so this defaults file cannot be created.
        UserDefaults blocked(env->path(QStringLiteral("blocked/defaults.json")));
        // Over unwritable defaults, the null back end refuses the thumbnail switch, returns a
        // "MacOSScreenshot" error for the location, and both reads stay at their defaults.
        DesktopScreenshotTool::setSettings(std::make_unique<NullScreenshotSettings>(blocked));

        QCOMPARE(DesktopScreenshotTool::setShowsFloatingThumbnail(false), false);
        QCOMPARE(DesktopScreenshotTool::showsFloatingThumbnail(), true);
        const auto error = DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(QStringLiteral("/tmp/shots")));
        QVERIFY(error);
        QCOMPARE(error->domain, QStringLiteral("MacOSScreenshot"));
        QCOMPARE(DesktopScreenshotTool::currentLocation(), std::nullopt);
    }

    void preferencesMirrorTheThumbnailSwitch()
    {
        // fillThumbnailHooks ties the preference to the fake, so the skip preference is the
        // inverse of showsThumbnail: stored false reads as skip true.
        auto fake = std::make_unique<FakeScreenshotSettings>(*defaults);
        fake->storedShowsThumbnail = false;
        FakeScreenshotSettings *settings = fake.get();
        DesktopScreenshotTool::setSettings(std::move(fake));
        PreferencesHooks hooks;
        DesktopScreenshotTool::fillThumbnailHooks(hooks);
        PreferencesService prefs(*defaults, hooks);

        QCOMPARE(prefs.skipDesktopToolPreview(), true);
        prefs.setSkipDesktopToolPreview(false);
        QCOMPARE(settings->storedShowsThumbnail, true);
        // Changing the preference made exactly one write to the fake.
        QCOMPARE(settings->writes, 1);

        // A refused write leaves the desktop as it was; the preference still moves.
        settings->nextWrite.exitCode = 1;
        prefs.setSkipDesktopToolPreview(true);
        QCOMPARE(settings->storedShowsThumbnail, true);
        QCOMPARE(prefs.skipDesktopToolPreview(), true);
    }

    void backEndFollowsDesktopAndTools_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("expected");
        // Rows: each back end needs its helpers as well, so gsettings alone or spectacle without
        // the KConfig tools gives Null. When both GNOME and KDE tools are installed, the desktop
        // name decides, and Flameshot is chosen on sway.
        const QStringList gnome{"gnome-screenshot", "gsettings"};
        const QStringList kde{"spectacle", "kwriteconfig5", "kreadconfig5"};
        QTest::newRow("nothing") << QStringList() << "GNOME" << int(Kind::Null);
        QTest::newRow("gnome-screenshot") << gnome << "GNOME" << int(Kind::GnomeScreenshot);
        QTest::newRow("both on Plasma") << gnome + kde << "KDE" << int(Kind::Spectacle);
        QTest::newRow("both on GNOME") << gnome + kde << "ubuntu:GNOME" << int(Kind::GnomeScreenshot);
        QTest::newRow("spectacle without KConfig tools") << QStringList{"spectacle"} << "KDE" << int(Kind::Null);
        QTest::newRow("flameshot") << QStringList{"flameshot", "gsettings"} << "sway" << int(Kind::Flameshot);
        QTest::newRow("gsettings alone") << QStringList{"gsettings"} << "GNOME" << int(Kind::Null);
    }

    void backEndFollowsDesktopAndTools()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, desktop);
        QFETCH(int, expected);
        StandInTools tools;
        for (const QString &name : installed)
            tools.add(name);
        QCOMPARE(int(ScreenshotSettings::detect(desktop)), expected);
    }

    void variantStringsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/home/u/Shots";
        QTest::newRow("quotes and backslashes") << kNastyPath;
        // Newline, tab, a control byte and DEL must all survive quoting.
        QTest::newRow("controls") << QStringLiteral("a\nb\tc\x01\x7f");
        QTest::newRow("unicode") << QStringLiteral("/tmp/📸 ünï");
        QTest::newRow("empty") << QString();
    }

    void variantStringsRoundTrip()
    {
        QFETCH(QString, text);
        QCOMPARE(GnomeScreenshotSettings::parseVariantString(GnomeScreenshotSettings::quoteVariantString(text)),
                 std::optional<QString>(text));
    }

    void malformedVariantStringsAreRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bare") << "/home/u";
        QTest::newRow("unclosed") << "'/home/u";
        QTest::newRow("dangling escape") << "'abc\\'";
        QTest::newRow("short unicode escape") << "'\\u12'";
        QTest::newRow("bad hex") << "'\\u12g4'";
    }

    void malformedVariantStringsAreRejected()
    {
        QFETCH(QString, text);
        QCOMPARE(GnomeScreenshotSettings::parseVariantString(text), std::nullopt);
    }
};

// Runs without a GUI, since the tests only start processes and touch files.
QTEST_GUILESS_MAIN(TestDesktopScreenshotTool)
#include "tst_DesktopScreenshotTool.moc"
