/*
 * Tests PromptsSettingsModel, which lets the user pick a capsule and previews the prompts the two
 * classifiers would build from it. capsule() makes a capsule with a fresh id, a name and optional
 * taxonomy groups. The tests check four things: the picker is empty when there are no capsules,
 * the preview sections match the CloudVisionAnalyzer and Analysis builders, prompt lengths count
 * characters as the user sees them, and the selection falls back to the first capsule when nothing
 * is picked or the pick is deleted. Copying goes through RecordingDesktopServices, whose
 * copiedTexts list shows what was copied.
 */
#include "settings/PromptsSettingsModel.h"

#include "RecordingDesktopServices.h"
#include "SettingsFixture.h"
#include "analysis/Analysis.h"
#include "analysis/CloudVisionAnalyzer.h"
#include "platform/Uuid.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

Capsule capsule(const QString &name, const QList<CapsuleGroup> &groups = {})
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.taxonomy.groups = groups;
    return c;
}

} // namespace

class TestPromptsSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noCapsulesNoPicker()
    {
        test::SettingsFixture f;
        test::RecordingDesktopServices desktop;
        // With no capsules the picker index is -1 and there are no sections, and copying section 0
        // copies nothing.
        PromptsSettingsModel prompts(f.prefs, desktop);
        QVERIFY(!prompts.hasCapsules());
        QCOMPARE(prompts.pickerIndex(), -1);
        QVERIFY(prompts.sections().isEmpty());
        prompts.copySystemPrompt(0);
        QVERIFY(desktop.copiedTexts.isEmpty());
    }

    void previewsComeFromTheAnalysisBuilders()
    {
        // The name holds an apostrophe and double quotes, so the expected texts show how quoting
        // passes through unchanged.
        const Capsule travel = capsule(QStringLiteral("Bob's \"Trips\""),
                                       {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Flights"), {QStringLiteral("Boarding pass")}}});
        // promptSections is static and needs only a capsule: the cloud section comes first, the
        // on-device fallback second.
        const QList<PromptsSettingsModel::Section> sections = PromptsSettingsModel::promptSections(travel);
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[0].title, QStringLiteral("Cloud vision classifier"));
        QCOMPARE(sections[0].systemPrompt, CloudVisionAnalyzer::systemPrompt(travel));
        QCOMPARE(sections[0].when,
                 QStringLiteral("Per-shot, runs only when you route a shot to 'Bob's \"Trips\"' AND you have an Anthropic API "
                                "key set. Claude Haiku sees the actual image; the prompt below is built from this capsule's taxonomy."));
        QCOMPARE(sections[0].userPromptTemplate,
                 QStringLiteral("The user message is the image + text \"Classify this screenshot for the \\\"Bob's \"Trips\"\\\" "
                                "capsule. Filename: <name>\".\n\nClaude is forced (via tool_choice) to call record_classification "
                                "with: summary, group_name, item_name, tags."));
        QCOMPARE(sections[1].title, QStringLiteral("On-device fallback classifier"));
        QCOMPARE(sections[1].systemPrompt, Analysis::instructions(travel));
        // The fallback template is Analysis::prompt fed bracketed placeholders; the scene labels
        // come out joined with ", ".
        QCOMPARE(sections[1].userPromptTemplate,
                 Analysis::prompt(QStringLiteral("[ocr text from the screenshot]"),
                                  {QStringLiteral("[scene_label_1]"), QStringLiteral("[scene_label_2]")},
                                  QStringLiteral("[filename.png]")));
        QVERIFY(sections[1].userPromptTemplate.contains(QStringLiteral("[scene_label_1], [scene_label_2]")));
    }

    void countsWhatTheUserSeesAsCharacters()
    {
        test::SettingsFixture f;
        test::RecordingDesktopServices desktop;
        const Capsule plain = capsule(QStringLiteral("Cafe"));
        // Same base name, plus an accented letter and a family emoji built from several joined
        // code points.
        const Capsule fancy = capsule(QStringLiteral("Café 👩‍👩‍👧"));
        f.prefs.setCapsules({plain, fancy});
        PromptsSettingsModel prompts(f.prefs, desktop);
        prompts.pick(1);
        // sections() yields variant maps; systemPromptLength is read from the first, cloud,
        // section.
        const qlonglong fancyCount = prompts.sections().first().toMap().value("systemPromptLength").toLongLong();
        prompts.pick(0);
        const qlonglong plainCount = prompts.sections().first().toMap().value("systemPromptLength").toLongLong();
        // The accented letter and the family emoji are one character each, so
        // the two prompts differ by exactly the two added characters per mention.
        const int mentions = int(CloudVisionAnalyzer::systemPrompt(plain).count(QStringLiteral("Cafe")));
        QVERIFY(mentions > 0);
        QCOMPARE(fancyCount - plainCount, 2 * mentions);
    }

    void pickFallsBackToTheFirstCapsule()
    {
        test::SettingsFixture f;
        test::RecordingDesktopServices desktop;
        const Capsule a = capsule(QStringLiteral("Alpha"));
        const Capsule b = capsule(QStringLiteral("Beta"));
        f.prefs.setCapsules({a, b});
        PromptsSettingsModel prompts(f.prefs, desktop);
        // Nothing picked yet: selectedCapsuleID is empty, yet the picker shows row 0 and
        // selectedCapsule is the first capsule.
        QCOMPARE(prompts.pickerIndex(), 0);
        QVERIFY(!prompts.selectedCapsuleID());
        QCOMPARE(prompts.selectedCapsule()->id, a.id);

        prompts.pick(1);
        QCOMPARE(prompts.selectedCapsule()->id, b.id);
        // Index 1 is the on-device section, so the copy is the Analysis instructions for the
        // picked capsule.
        prompts.copySystemPrompt(1);
        QCOMPARE(desktop.copiedTexts, QStringList{Analysis::instructions(b)});

        // Deleted while the tab lives: the pick stays, no row matches, the previews show the first.
        QSignalSpy changed(&prompts, &PromptsSettingsModel::changed);
        f.prefs.setCapsules({a});
        // Replacing the capsule list emits changed once.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(prompts.selectedCapsuleID(), std::optional<QUuid>(b.id));
        QCOMPARE(prompts.pickerIndex(), -1);
        QCOMPARE(prompts.selectedCapsule()->id, a.id);
        QCOMPARE(prompts.sections().first().toMap().value("systemPrompt").toString(), CloudVisionAnalyzer::systemPrompt(a));
    }
};

QTEST_GUILESS_MAIN(TestPromptsSettings)
#include "tst_PromptsSettings.moc"
