/*
 * Tests CapsuleComposerViewModel against a loopback peer that acts as the messages API, with usage
 * rows stored in a fresh LibraryStore for each test function. sheet() wires the view model's
 * transport, engine factory and usage recorder so that every request reaches the peer and every
 * usage row reaches the store. Turns are driven through setDraft and send, then awaited until the
 * stage leaves Thinking. The cases cover the greeting, draft trimming, engine reuse and usage
 * rows, failed and key-less turns, saving proposals, closing mid-reply, markdown escaping, and the
 * drawn QML sheet.
 */
#include "app/Library.h"
#include "app/UsageLog.h"
#include "authoring/CapsuleComposerViewModel.h"
#include "authoring/InlineMarkdown.h"
#include "platform/LibraryStore.h"

#include "DrawnTexts.h"
#include "EventTurns.h"
#include "MessagesApi.h"
#include "TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Statically linked QML modules must be imported this way so that "import Brisolt.Authoring" in
// showSheet resolves.
Q_IMPORT_QML_PLUGIN(Brisolt_AuthoringPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)

using namespace brisolt;
using brisolt::test::LoopbackPeer;
namespace messages = brisolt::test::messages;
using Stage = CapsuleComposerViewModel::Stage;

namespace {

// One capsule per name, each with the same three groups holding 2, 1 and 0 items; withIcon adds
// "icon": "photo", which reaches the saved capsule as systemImage.
QJsonObject proposalInput(const QStringList &names, bool withIcon = true)
{
    QJsonArray capsules;
    for (const QString &name : names) {
        QJsonObject capsule{
            {"name", name},
            {"rationale", "Split by where the idea came from."},
            {"groups",
             QJsonArray{
                 QJsonObject{{"name", "Urban"}, {"items", QJsonArray{"Subway tile", "Street textures"}}, {"descriptor", "City looks."}},
                 QJsonObject{{"name", "Coastal"}, {"items", QJsonArray{"Tidepools"}}, {"descriptor", "By the sea."}},
                 QJsonObject{{"name", "Forest"}, {"items", QJsonArray()}, {"descriptor", "Under trees."}}}}};
        if (withIcon)
            capsule.insert("icon", "photo");
        capsules.append(capsule);
    }
    return QJsonObject{{"capsules", capsules}};
}

// A reply carrying a model name and 1200 input and 80 output tokens, the numbers checked in the
// usage rows.
QByteArray withUsage(const QJsonArray &content)
{
    return messages::reply(
        content, QJsonObject{{"model", "claude-haiku-4-5"}, {"usage", QJsonObject{{"input_tokens", 1200}, {"output_tokens", 80}}}});
}

} // namespace

class CapsuleComposerSheetTest : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Recreated in init for every test function, so usage counts start at zero.
    std::unique_ptr<LibraryStore> store;
    // Owned here: created in init and deleted in cleanup.
    LoopbackPeer *peer = nullptr;

    // A sheet whose engine talks to the peer and whose usage rows go to the test store.
    std::unique_ptr<CapsuleComposerViewModel> sheet(std::optional<QString> key = QStringLiteral("sk-test"))
    {
        auto model = std::make_unique<CapsuleComposerViewModel>();
        // With no key the resolver yields no transport, which is what makes the sheet offer
        // sign-in.
        model->setTransportResolver([key]() -> std::optional<TaxonomyComposer::Transport> {
            if (!key)
                return std::nullopt;
            return TaxonomyComposer::Transport::direct(*key);
        });
        model->setKeyLookup([] { return std::nullopt; });
        const QUrl base = peer->baseUrl();
        // Every engine the sheet makes talks to the loopback peer instead of a real endpoint.
        model->setEngineFactory([base](TaxonomyComposer::Transport transport, std::optional<QString> context) {
            auto engine = std::make_shared<TaxonomyComposer>(std::move(transport), std::move(context));
            engine->setMessagesBaseURL(base);
            return engine;
        });
        // Usage rows go through the test store's main context, where usageRows counts them.
        model->setUsageRecorder(CapsuleComposerViewModel::contextRecorder(&store->mainContext()));
        return model;
    }

    int usageRows(const QString &kind = QStringLiteral("composer"))
    {
        // Returns -1 when the fetch fails, so a failed fetch never passes as zero rows.
        return store->mainContext().fetchCount<UsageLog>(FetchDescriptor(Field("kind") == kind)).value_or(-1);
    }

    // Every item drawn under root, whoever created it.
    static QList<QQuickItem *> items(QQuickItem *root)
    {
        // Depth first: each child, then all of its descendants.
        QList<QQuickItem *> all;
        for (QQuickItem *child : root->childItems())
            all += QList<QQuickItem *>{child} + items(child);
        return all;
    }

    static void say(CapsuleComposerViewModel &model, const QString &text)
    {
        model.setDraft(text);
        model.send();
        // Waits until the turn finishes, whether it ends in Collecting or in Error.
        QTRY_VERIFY(model.stage() != Stage::Thinking);
    }

private Q_SLOTS:
    void init()
    {
        // A unique file name per test keeps stores from sharing rows.
        store = std::make_unique<LibraryStore>(
            env.path(QStringLiteral("library-%1.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128))), Library::schema());
        QVERIFY(store->open());
        peer = new LoopbackPeer;
        messages::actAsMessagesApi(*peer);
    }
    void cleanup()
    {
        delete peer;
        store.reset();
    }

    void greeting()
    {
        auto plain = sheet();
        plain->seedGreeting();
        // Seeding a second time adds no second greeting.
        plain->seedGreeting();
        QCOMPARE(plain->transcript()->rowCount(), 1);
        QCOMPARE(
            plain->transcript()->turns().first().text,
            QStringLiteral(
                "What kinds of things would you save here? Tell me what you'd put in this capsule — be specific about scope and how you'd want to find things later."));

        auto themed = sheet();
        // The category name appears lowercased in the themed greeting.
        themed->setCategoryName(QStringLiteral("Photography"));
        themed->seedGreeting();
        QCOMPARE(
            themed->transcript()->turns().first().text,
            QStringLiteral(
                "You're building a photography capsule. What specifically do you want to collect — and how do you usually think about organizing it?"));
    }

    void draftRules_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        // Only spaces and tabs: canSend is false and nothing is sent.
        QTest::newRow("spaces and tabs") << " \t  "
                                         << "";
        // Spaces and tabs around the text are trimmed before sending.
        QTest::newRow("surrounding spaces") << "  recipes\t"
                                            << "recipes";
        // Line breaks are not trimmed, so a draft of two newlines is sent as it stands.
        QTest::newRow("line breaks only") << "\n\n"
                                          << "\n\n";
    }
    void draftRules()
    {
        QFETCH(QString, draft);
        QFETCH(QString, sent);
        peer->respondAnyPath(200, messages::reply({messages::text("Noted.")}));
        auto model = sheet();
        model->setDraft(draft);
        QCOMPARE(model->canSend(), !sent.isEmpty());
        model->send();
        if (sent.isEmpty()) {
            // A refused send keeps the draft and the stage, and creates no engine.
            QCOMPARE(model->draft(), draft);
            QCOMPARE(model->stage(), Stage::Collecting);
            QVERIFY(!model->composer());
            return;
        }
        // An accepted send switches to Thinking at once, clears the draft and adds the user turn
        // before any reply arrives.
        QCOMPARE(model->stage(), Stage::Thinking);
        QCOMPARE(model->placeholder(), QStringLiteral("Brisolt is thinking…"));
        QVERIFY(!model->canSend());
        QVERIFY(model->draft().isEmpty());
        QCOMPARE(model->transcript()->turns().last().text, sent);
        QTRY_COMPARE(model->stage(), Stage::Collecting);
        // The sent text is the content of the first message in the request.
        QCOMPARE(peer->requests.first().json().value("messages").toArray().first().toObject().value("content").toString(), sent);
    }

    void turnsShareOneEngineAndRecordUsage()
    {
        peer->scriptAnyPath(
            {{200, withUsage({messages::text("What's in scope?")})}, {200, messages::reply({messages::text("And how granular?")})}});
        auto model = sheet();
        model->setCategoryContext(QStringLiteral("They shoot film."));
        model->seedGreeting();
        say(*model, QStringLiteral("Photo references"));
        // Kept so the second turn can be shown to reuse this engine.
        const auto engine = model->composer();
        QCOMPARE(model->stage(), Stage::Collecting);
        QCOMPARE(model->transcript()->turns().last().text, QStringLiteral("What's in scope?"));
        QCOMPARE(usageRows(), 1);
        const auto rows = store->mainContext().fetch<UsageLog>();
        QCOMPARE(rows->first()->inputTokens(), 1200);
        QCOMPARE(rows->first()->outputTokens(), 80);
        QVERIFY(!rows->first()->screenshotID());

        // A reply without usage records nothing, even though the last one had some.
        say(*model, QStringLiteral("Locations"));
        QCOMPARE(model->composer(), engine);
        QCOMPARE(usageRows(), 1);
        // The greeting stays in the sheet: the model's history starts with the user.
        const QJsonObject body = peer->requests.last().json();
        // Three messages: the first user turn, the first reply and the second user turn.
        QCOMPARE(body.value("messages").toArray().size(), 3);
        // The setCategoryContext text opens the system prompt under a fixed heading.
        QVERIFY(body.value("system").toString().startsWith(QStringLiteral("CONTEXT FOR THIS CONVERSATION:\nThey shoot film.\n\n")));
    }

    void failedTurnShowsItsError()
    {
        peer->respondAnyPath(401, R"({"error":"bad key"})");
        auto model = sheet();
        model->seedGreeting();
        say(*model, QStringLiteral("Recipes"));
        QCOMPARE(model->stage(), Stage::Error);
        // The HTTP status from the peer appears in the message.
        QCOMPARE(model->errorMessage(), QStringLiteral("Claude API returned 401. Try again?"));
        QCOMPARE(model->placeholder(), QStringLiteral("Reply…"));
        // The greeting plus the user's turn; the failed reply adds no row and records no usage.
        QCOMPARE(model->transcript()->rowCount(), 2);
        QCOMPARE(usageRows(), 0);
        model->dismissError();
        QCOMPARE(model->stage(), Stage::Collecting);
    }

    void noRoadShowsSignInAndFailsWithoutKey()
    {
        auto model = sheet(std::nullopt);
        // No key means no transport: sign-in shows, and the greeting is still seeded.
        model->refreshTransport();
        model->seedGreeting();
        QVERIFY(model->showsSignIn());
        QCOMPARE(model->transcript()->rowCount(), 1);
        say(*model, QStringLiteral("hello"));
        // The send fails before reaching the network, so the peer sees no request.
        QCOMPARE(model->errorMessage(), QStringLiteral("No Anthropic API key set. Add one in Settings → Integrations."));
        QVERIFY(peer->requests.isEmpty());
    }

    void proposalsAreSavedOnce()
    {
        // The first reply is text plus a one-capsule proposal without an icon; the second proposes
        // three capsules with the icon.
        peer->scriptAnyPath({{200, withUsage({messages::text("Here."), messages::toolUse("tu_1", proposalInput({"Locations"}, false))})},
                             {200, messages::reply({messages::toolUse("tu_2", proposalInput({"Urban", "Nature", "Studio"}))})}});
        auto model = sheet();
        QCOMPARE(model->saveButtonTitle(), QStringLiteral("Save"));
        QCOMPARE(model->saveTooltip(), QStringLiteral("Once a proposal lands you can save it here"));
        // With no proposal yet, saving is off and the labels say why.
        QVERIFY(!model->canSave());

        say(*model, QStringLiteral("Go for it"));
        QCOMPARE(model->saveButtonTitle(), QStringLiteral("Save capsule"));
        QCOMPARE(model->saveTooltip(), QStringLiteral("Save the proposed capsule(s)"));
        QCOMPARE(model->transcript()->turns().last().kind, ComposerTranscriptModel::Turn::Kind::proposal);

        QSignalSpy saved(model.get(), &CapsuleComposerViewModel::saved);
        model->saveProposal();
        // The second call does nothing: each proposal is saved once.
        model->saveProposal();
        QCOMPARE(saved.count(), 1);
        const auto first = saved.first().first().value<QList<Capsule>>();
        QCOMPARE(first.size(), 1);
        QCOMPARE(first.first().name, QStringLiteral("Locations"));
        QVERIFY(!first.first().systemImage);
        // Saved capsules get ids of their own, not the proposal's ids.
        QVERIFY(first.first().id != model->latestProposal()->first().id);
        QCOMPARE(first.first().taxonomy.groups.size(), 3);
        QCOMPARE(first.first().taxonomy.groups.first().items, (QStringList{"Subway tile", "Street textures"}));
        QVERIFY(!first.first().showsItemsInSidebar);

        // A newer proposal can be saved in its turn; the earlier card stays.
        say(*model, QStringLiteral("Split it"));
        QVERIFY2(model->stage() == Stage::Collecting, qPrintable(model->errorMessage()));
        // The title counts the capsules of the latest proposal.
        QCOMPARE(model->saveButtonTitle(), QStringLiteral("Save 3 capsules"));
        model->saveProposal();
        QCOMPARE(saved.count(), 2);
        const auto second = saved.last().first().value<QList<Capsule>>();
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.first().systemImage, std::optional<QString>(QStringLiteral("photo")));
        // Capsules saved together do not share group ids, even though their groups have the same
        // names.
        QVERIFY(second.at(0).taxonomy.groups.first().id != second.at(1).taxonomy.groups.first().id);
        // Four rows: two user turns and two replies.
        QCOMPARE(model->transcript()->rowCount(), 4);
    }

    // The sheet goes away while the model is still answering: the answer must
    // not reach the dead sheet, and its usage is still recorded.
    void closingMidReply()
    {
        // The peer holds responses until release, so the reply is still pending when the model is
        // destroyed.
        peer->setHolding(true);
        peer->respondAnyPath(200, withUsage({messages::text("Late answer.")}));
        auto model = sheet();
        model->setDraft(QStringLiteral("Recipes"));
        model->send();
        QTRY_COMPARE(peer->heldCount(), 1);
        model.reset();
        peer->release();
        QTRY_COMPARE(usageRows(), 1);
        // The count is checked again after queued work is done, so a second, late record would
        // show.
        QVERIFY(test::queuedWorkDone());
        QCOMPARE(usageRows(), 1);
    }

    void markdownIsEscapedFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        // HTML is escaped before inline markup is applied, so tags show as text.
        QTest::newRow("image tag") << R"(<img src="x.png" onerror=alert(1)>)"
                                   << R"(&lt;img src=&quot;x.png&quot; onerror=alert(1)&gt;)";
        // Block markup stays as typed, and each newline becomes <br>.
        QTest::newRow("blocks as typed") << "# Heading\n- item\n> quote"
                                         << "# Heading<br>- item<br>&gt; quote";
        // Bold, italic, code and links are converted; markup inside code is escaped, and the & in
        // the link is written &amp;.
        QTest::newRow("inline") << "**bold**, *it*, `a<b>`, [site](https://x.org/?a=1&b=2)"
                                << R"(<b>bold</b>, <i>it</i>, <code>a&lt;b&gt;</code>, <a href="https://x.org/?a=1&amp;b=2">site</a>)";
        // A javascript: target is not turned into a link.
        QTest::newRow("script link stays text") << "[x](javascript:alert(1))"
                                                << "[x](javascript:alert(1))";
        // Underscores inside a word do not start italics.
        QTest::newRow("snake_case stays") << "file_name_here"
                                          << "file_name_here";
    }
    void markdownIsEscapedFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        // Every row expects its HTML wrapped in a pre-wrap span, which keeps spacing as typed.
        QCOMPARE(InlineMarkdown::toHtml(text), QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>"));
    }

    std::unique_ptr<QObject> showSheet(QQmlEngine &engine, QQuickWindow &window, CapsuleComposerViewModel *model)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Inline QML with an empty URL; the module resolves through the imported plugins and the
        // qrc import path.
        component.setData("import Brisolt.Authoring\nCapsuleComposerView {}", QUrl());
        // The view model is passed as an initial property, so it is set before the component
        // finishes creating.
        std::unique_ptr<QObject> created(component.createWithInitialProperties({{"viewModel", QVariant::fromValue(model)}}));
        if (!created)
            qWarning() << component.errorString();
        auto *root = qobject_cast<QQuickItem *>(created.get());
        window.resize(560, 680);
        // Parented to the window's content item so that it is drawn.
        root->setParentItem(window.contentItem());
        window.show();
        return created;
    }

    void signInPanelReplacesChat()
    {
        // Any warning from a QML file fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:")));
        auto model = sheet(std::nullopt);
        QQmlEngine engine;
        QQuickWindow window;
        auto created = showSheet(engine, window, model.get());
        QVERIFY(created);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *root = qobject_cast<QQuickItem *>(created.get());
        QVERIFY(root->findChild<QQuickItem *>("signInPanel")->isVisible());
        QVERIFY(!root->findChild<QQuickItem *>("chat")->isVisible());
        // The view seeds the greeting itself, since this test never calls seedGreeting.
        QCOMPARE(model->transcript()->rowCount(), 1);
    }

    // The sheet drawn: model text shows literally, the proposal cards are
    // there, and with a failed turn under them every text reads in light
    // and in dark.
    void sheetDrawsTheConversation()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("\\.qml:")));
        // Text that would become an image, a heading and a list if it were rendered as markup.
        const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\">\n# Not a heading\n- not a list");
        peer->scriptAnyPath({{200, messages::reply({messages::text(hostile)})},
                             {200, messages::reply({messages::toolUse("tu_1", proposalInput({"Locations", "Moods"}))})},
                             {401, R"({"error":"bad key"})"}});
        auto model = sheet();
        model->setCategoryName(QStringLiteral("Design"));
        QQmlEngine engine;
        QQuickWindow window;
        auto created = showSheet(engine, window, model.get());
        QVERIFY(created);
        auto *root = qobject_cast<QQuickItem *>(created.get());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!root->findChild<QQuickItem *>("signInPanel")->isVisible());

        say(*model, QStringLiteral("Moodboard stuff"));
        say(*model, QStringLiteral("Yes please"));
        // Five rows: the greeting, two user turns, the text reply and the proposal.
        QCOMPARE(model->transcript()->rowCount(), 5);
        // Waits for delegates to be created before searching the items.
        QTRY_VERIFY(items(root).size() > 20);

        QObject *bubble = nullptr;
        for (QQuickItem *edit : items(root)) {
            // Only text edits are checked, matched by class-name prefix.
            if (!QByteArray(edit->metaObject()->className()).startsWith("QQuickTextEdit"))
                continue;
            QString plain;
            // getText returns the plain text of the whole edit, from 0 to its length.
            QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                      Q_ARG(int, edit->property("length").toInt()));
            if (plain.startsWith(QStringLiteral("<img")))
                bubble = edit;
            if (bubble == edit) {
                // Kept line breaks read back as line separators.
                QCOMPARE(plain.replace(QChar::LineSeparator, u'\n'), hostile);
                break;
            }
        }
        QVERIFY2(bubble, "the model's text is not shown as typed");

        // The third scripted reply is a 401, which leaves the sheet in Error with a dismiss
        // button.
        say(*model, QStringLiteral("Smaller"));
        QCOMPARE(model->stage(), Stage::Error);
        QTRY_VERIFY(root->findChild<QQuickItem *>("dismissButton"));
        // With the error showing, every text is checked for legibility in both light and dark.
        const QStringList illegible = test::illegibleTextsInLightAndDark(&window);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join("\n")));
        test::saveGalleryShots(&window, QStringLiteral("composer"), [] {});
    }
};

// Needs a full GUI application, since these tests open windows.
QTEST_MAIN(CapsuleComposerSheetTest)
#include "tst_CapsuleComposerSheet.moc"
