#pragma once

#include "LoopbackPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace brisolt::test::messages {

// A reply of the model holding the given content blocks.
inline QByteArray reply(const QJsonArray &content, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("content"), content);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
inline QJsonObject text(const QString &text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}
inline QJsonObject toolUse(const QString &id, const QJsonObject &input)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("name"), QStringLiteral("propose_capsules")},
                       {QStringLiteral("input"), input}};
}

// The model's answer to a screenshot sent for classification.
inline QByteArray classification(const QString &summary, const QString &group, const QString &item, const QStringList &tags)
{
    const QJsonObject input{{QStringLiteral("summary"), summary},
                            {QStringLiteral("group_name"), group},
                            {QStringLiteral("item_name"), item},
                            {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    const QJsonObject call{{QStringLiteral("type"), QStringLiteral("tool_use")},
                           {QStringLiteral("name"), QStringLiteral("record_classification")},
                           {QStringLiteral("input"), input}};
    return reply(QJsonArray{call}, QJsonObject{{QStringLiteral("model"), QStringLiteral("m")}});
}

// The unanswered tool call of a conversation, or nothing when each is answered.
inline QString unansweredToolUse(const QJsonArray &messages)
{
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value(QStringLiteral("role")).toString() != u"assistant")
            continue;
        if (i + 1 >= messages.size())
            continue; // the model's own last turn needs no answer yet
        QStringList answered;
        for (const QJsonValue &block : messages.at(i + 1).toObject().value(QStringLiteral("content")).toArray()) {
            if (block.toObject().value(QStringLiteral("type")).toString() == u"tool_result")
                answered.append(block.toObject().value(QStringLiteral("tool_use_id")).toString());
        }
        for (const QJsonValue &block : message.value(QStringLiteral("content")).toArray()) {
            const QJsonObject b = block.toObject();
            if (b.value(QStringLiteral("type")).toString() == u"tool_use" && !answered.contains(b.value(QStringLiteral("id")).toString()))
                return b.value(QStringLiteral("id")).toString();
        }
    }
    return {};
}

// The picture a classification request carries, decoded from its base64.
inline QByteArray sentPicture(const QJsonObject &request)
{
    const QJsonArray content = request[u"messages"][0][u"content"].toArray();
    for (const QJsonValue &block : content) {
        if (block[u"type"].toString() == u"image")
            return QByteArray::fromBase64(block[u"source"][u"data"].toString().toLatin1());
    }
    return {};
}

// Makes the peer answer in JSON and, like the real Messages API, refuse with
// 400 a conversation in which a tool call of the model goes unanswered by the
// next user turn.
inline void actAsMessagesApi(LoopbackPeer &peer)
{
    peer.addHeader("Content-Type", "application/json");
    peer.refuseWith([](const LoopbackPeer::Request &request) -> std::optional<LoopbackPeer::Response> {
        if (unansweredToolUse(request.json().value(QStringLiteral("messages")).toArray()).isEmpty())
            return std::nullopt;
        return LoopbackPeer::Response{
            400,
            R"({"type":"error","error":{"type":"invalid_request_error","message":"tool_use ids were found without tool_result blocks"}})",
            {}};
    });
}

} // namespace brisolt::test::messages
