/*
 * Covers the welcome step's sound, which plays once per step, how WelcomeSound picks a player from
 * PATH and copies its bundled sound into the cache, and how the try-it step notices a new
 * screenshot. The try-it step takes a baseline count when its page first appears and celebrates
 * once the count rises above it, and then it stays celebrating. Counts come either from a settable
 * fake or from a source backed by the library store that sees only saved rows.
 */
#include "app/Library.h"
#include "app/Screenshot.h"
#include "onboarding/ShotCountSource.h"
#include "onboarding/TryItStep.h"
#include "onboarding/WelcomeSound.h"
#include "onboarding/WelcomeStep.h"
#include "platform/UserDefaults.h"

#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;

class TestWelcomeAndTryIt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The sound plays once per step instance, and a new instance plays it again.
    void welcomeSoundPlaysOncePerStep()
    {
        int played = 0;
        WelcomeStep step([&] { ++played; });
        QCOMPARE(WelcomeStep::signInLabel(), QStringLiteral("Continue"));
        step.playWelcomeSound();
        step.playWelcomeSound();
        QCOMPARE(played, 1);
        QVERIFY(step.hasPlayedSound());
        WelcomeStep rerun([&] { ++played; });
        rerun.playWelcomeSound();
        QCOMPARE(played, 2);
    }

    void welcomeSoundFindsAPlayerOrStaysSilent()
    {
        test::TestEnvironment env;
        // PATH is narrowed to an empty bin folder so that no player is found, then players are
        // added one by one; the old PATH is put back at the end.
        const QByteArray oldPath = qgetenv("PATH");
        const QString bin = env.path("bin");
        QDir().mkpath(bin);
        qputenv("PATH", bin.toLocal8Bit());
        QCOMPARE(WelcomeSound::playerCommand("/tmp/a.wav"), std::nullopt);

        const QString aplay = env.writeFile("bin/aplay", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(aplay, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // With only aplay present, it is run quietly with the whole path as one argument, space
        // included.
        QCOMPARE(WelcomeSound::playerCommand("/tmp/a b.wav"), std::optional(WelcomeSound::Command{aplay, {"-q", "/tmp/a b.wav"}}));
        const QString paplay = env.writeFile("bin/paplay", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(paplay, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Once paplay is present too, it is chosen over aplay and gets no extra flags.
        QCOMPARE(WelcomeSound::playerCommand("/tmp/a.wav"), std::optional(WelcomeSound::Command{paplay, {"/tmp/a.wav"}}));
        // The bundled sound reaches the cache as a file a player can open.
        QVERIFY(WelcomeSound::play());
        // The copy lands under the temporary home, and its first four bytes are a WAV file's RIFF
        // header.
        QFile cached(env.home() + "/.cache/brisolt/Glass.wav");
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QVERIFY(cached.read(4) == "RIFF");
        qputenv("PATH", oldPath);
    }

    void tryItCelebratesTheFirstNewShot()
    {
        FakeShotCount shots;
        shots.setCount(3);
        TryItStep step(shots);
        QSignalSpy celebrating(&step, &TryItStep::celebratingChanged);
        // Before the page shows, changes do not count.
        shots.setCount(4);
        // The baseline is the count at this moment, 4, not the 3 the step was built with.
        step.snapshotBaseline();
        QCOMPARE(step.baseline(), 4);
        shots.setCount(9);
        step.snapshotBaseline(); // a second appearance keeps the first baseline
        QCOMPARE(step.baseline(), 4);
        // 9 is above the baseline of 4, so the step celebrates.
        QVERIFY(step.celebrating());
        QCOMPARE(step.primaryTitle(), QStringLiteral("Open library"));
        // Dropping to 2 and rising to 10 neither ends the celebration nor emits a second change.
        shots.setCount(2);
        shots.setCount(10);
        QVERIFY(step.celebrating());
        QCOMPARE(celebrating.count(), 1);
    }

    void tryItIgnoresRemovals()
    {
        FakeShotCount shots;
        shots.setCount(5);
        TryItStep step(shots);
        step.snapshotBaseline();
        // The title shown while nothing new has arrived.
        QCOMPARE(step.primaryTitle(), QStringLiteral("Take it later"));
        // Going from 5 to 3 and back to 5 is no new shot; only 6 passes the baseline of 5.
        shots.setCount(3);
        shots.setCount(5);
        QVERIFY(!step.celebrating());
        shots.setCount(6);
        QVERIFY(step.celebrating());
    }

    void storedScreenshotsCount()
    {
        test::TestEnvironment env;
        LibraryStore store(env.path("library.sqlite"), Library::schema());
        QVERIFY(store.open());
        ModelContext &context = store.mainContext();
        context.insert(new Screenshot(QUrl::fromLocalFile(env.path("a.png")), Date::now()));
        QVERIFY(context.save());

        // Counts the saved rows of the store's main context.
        StoreShotCount shots(context);
        QCOMPARE(shots.count(), 1);
        TryItStep step(shots);
        step.snapshotBaseline();
        QCOMPARE(step.baseline(), 1);
        // Unsaved rows are not in yet.
        auto *next = new Screenshot(QUrl::fromLocalFile(env.path("b.png")), Date::now());
        context.insert(next);
        // An inserted but unsaved row is not counted, so the count stays at the baseline of 1
        // until the save.
        QVERIFY(!step.celebrating());
        QVERIFY(context.save());
        QCOMPARE(shots.count(), 2);
        QVERIFY(step.celebrating());
    }
};

QTEST_GUILESS_MAIN(TestWelcomeAndTryIt)
#include "tst_WelcomeAndTryIt.moc"
