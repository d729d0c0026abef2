#pragma once

#include "analysis/SceneClassifier.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace brisolt {

// Automatic tags from two cheap signals: the scene labels and keywords in the
// recognised text. No language model is involved.
class ScreenshotTagger {
public:
    struct SceneRow {
        const char *keyword;
        const char *tag;
    };
    struct TextRow {
        const char *tag;
        QList<const char *> keywords;
    };

    static const QList<SceneRow> &sceneTable();
    static const QList<TextRow> &textTable();

    static std::optional<QString> sceneTag(const QString &identifier);
    // Distinct tags in ascending order.
    static QStringList tags(const QList<SceneClassifier::Classification> &scenes, const QString &ocrText);
};

} // namespace brisolt
