#pragma once

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

namespace brisolt {

// Labels a screenshot by what kind of screen it shows. No trained model is
// available here, so the labels come from rules over image statistics (colour
// count, flat areas, edges, dark share, rows that look like lines of text).
// The identifiers are words the heuristic tags understand.
class SceneClassifier {
public:
    struct Classification {
        QString identifier;
        float confidence = 0;
        bool operator==(const Classification &) const = default;
    };

    static constexpr qint64 maxFileSize = 20971520;
    static constexpr float minimumConfidence = 0.2f;
    static constexpr int maxLabels = 12;
    // A picture larger than a 4K screen is measured scaled down to this.
    static constexpr qint64 measuredPixels = qint64(3840) * 2160;
    // Pictures measured at once through classify(), across the program. A
    // measure holds its picture, decoded at measuredPixels at the most, and
    // a copy or two of it (turned upright, on white, in grey): about 9 bytes
    // a pixel, 75 MB for a page larger than a 4K screen.
    static constexpr int measuredAtOnce = 2;

    // Runs on the analysis pool, in turn (measuredAtOnce); never fails: an
    // empty list on any problem.
    static QCoro::Task<QList<Classification>> classify(QString imagePath);
    // The same, on the calling thread.
    static QList<Classification> classifyFile(const QString &imagePath);
    // Every rule's label for an image, best first, before the cut.
    static QList<Classification> scoreImage(const QImage &image);
    // Keeps, in the given order, the first labels strictly above the floor.
    static QList<Classification> selectLabels(const QList<Classification> &observations);
};

} // namespace brisolt
