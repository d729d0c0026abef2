#include "platform/SingleInstance.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartRaisesTheFirst()
    {
        const QString name = QStringLiteral("brisolt-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        QVERIFY(!first.notifyRunningInstance(200)); // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(name);
        QVERIFY(second.notifyRunningInstance());
        QTRY_COMPARE(raised.count(), 1);
    }

    void staleSocketIsTakenOver()
    {
        const QString name = QStringLiteral("brisolt-stale-%1").arg(QCoreApplication::applicationPid());
        {
            SingleInstance crashed(name);
            QVERIFY(crashed.listen());
        }
        SingleInstance next(name);
        QVERIFY(!next.notifyRunningInstance(200));
        QVERIFY(next.listen());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
