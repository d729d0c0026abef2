#include "capture/CapsuleDeletion.h"

#include "PipelineFixture.h"
#include "app/PreferencesService.h"
#include "platform/UserDefaults.h"

using namespace brisolt;
using test::StoreFixture;

namespace {

Capsule capsuleNamed(const QString &name)
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices")}}};
    return c;
}

struct Fixture : StoreFixture {
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, {}};
    Capsule doomed = capsuleNamed(QStringLiteral("Doomed"));
    Capsule kept = capsuleNamed(QStringLiteral("Kept"));
    QList<Screenshot *> filed;
    Screenshot *other = nullptr;
    Screenshot *inFolder = nullptr;

    Fixture()
    {
        prefs.setCapsules({doomed, kept});
        for (int i = 0; i < 12; ++i) {
            Screenshot *shot = addShot(file(QStringLiteral("s%1.png").arg(i)));
            shot->setCapsuleID(doomed.id);
            shot->setGroupName(QStringLiteral("Billing"));
            shot->setItemName(QStringLiteral("Invoices"));
            shot->setOcrText(QStringLiteral("text %1").arg(i));
            filed.append(shot);
        }
        other = addShot(file(QStringLiteral("other.png")));
        other->setCapsuleID(kept.id);
        other->setGroupName(QStringLiteral("Billing"));
        inFolder = addShot(file(QStringLiteral("folder.png")));
        inFolder->setFolderID(QUuid::createUuid());
        if (!context().save())
            qFatal("save: %s", qPrintable(context().lastError()));
    }

    int inboxOnDisk()
    {
        QSqlQuery q(store.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM Screenshot WHERE capsuleID IS NULL AND folderID IS NULL "
                              "AND groupName IS NULL AND itemName IS NULL"));
        return q.next() ? q.value(0).toInt() : -1;
    }
    QList<Capsule> storedCapsules() const
    {
        UserDefaults reread(defaults.filePath());
        return decodeCapsules(reread.data("brisolt.capsules").value_or(QByteArray())).value_or(QList<Capsule>());
    }
};

} // namespace

class TestCapsuleDeletion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filedShotsGoToTheInboxAndTheCapsuleLeaves()
    {
        Fixture f;
        QCOMPARE(f.inboxOnDisk(), 0);

        QCOMPARE(deleteCapsule(f.context(), f.prefs, f.doomed.id), std::optional<qsizetype>(12));

        QCOMPARE(f.inboxOnDisk(), 12);
        for (Screenshot *shot : f.filed) {
            QVERIFY(!shot->capsuleID() && !shot->groupName() && !shot->itemName());
            QVERIFY(shot->ocrText().startsWith("text ")); // content stays
        }
        QCOMPARE(f.other->capsuleID(), std::optional<QUuid>(f.kept.id));
        QVERIFY(f.inFolder->folderID());
        QCOMPARE(f.storedCapsules(), QList<Capsule>({f.kept}));
        QCOMPARE(f.prefs.capsules(), QList<Capsule>({f.kept}));
    }

    void aFailingStoreStopsTheDelete()
    {
        Fixture f;
        f.failWrites("UPDATE");

        QCOMPARE(deleteCapsule(f.context(), f.prefs, f.doomed.id), std::nullopt);

        QCOMPARE(f.inboxOnDisk(), 0);
        for (Screenshot *shot : f.filed)
            QCOMPARE(shot->capsuleID(), std::optional<QUuid>(f.doomed.id));
        QVERIFY(!f.context().hasChanges());
        QCOMPARE(f.storedCapsules(), QList<Capsule>({f.doomed, f.kept}));
        QCOMPARE(f.prefs.capsules().size(), 2);
    }

    void aCapsuleWithoutShotsIsRemovedWithoutTouchingTheStore()
    {
        Fixture f;
        f.failWrites("UPDATE");
        QCOMPARE(deleteCapsule(f.context(), f.prefs, QUuid::createUuid()), std::optional<qsizetype>(0));
        QCOMPARE(f.prefs.capsules().size(), 2);
        // A capsule with nothing filed needs no save, so a stuck store does not keep it.
        Capsule empty = capsuleNamed(QStringLiteral("Empty"));
        f.prefs.mutateCapsules([&](QList<Capsule> &l) { l.append(empty); });
        QCOMPARE(deleteCapsule(f.context(), f.prefs, empty.id), std::optional<qsizetype>(0));
        QCOMPARE(f.storedCapsules(), QList<Capsule>({f.doomed, f.kept}));
    }
};

QTEST_GUILESS_MAIN(TestCapsuleDeletion)
#include "tst_CapsuleDeletion.moc"
