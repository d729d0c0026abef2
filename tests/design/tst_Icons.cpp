/*
 * Checks the icon table through its public calls: every listed name has an existing resource whose
 * tinted SVG parses and draws a visible glyph, names stored elsewhere in the app are known, the
 * tint colour reaches the pixels, and unknown or path-like names resolve to an existing fallback
 * resource rather than to a file built from the name. opaquePixels is the shared measure of
 * whether a rendered icon has any ink.
 */
#include "design/Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QSvgRenderer>
#include <QtTest>

using namespace brisolt;

namespace {

// Symbol names that can reach the table from outside the views: the icon
// picker, the composer's icon list (model output) and the starter catalogue.
const QStringList kStoredNames = {
    "tray.full",
    "folder",
    "square.stack",
    "rectangle.stack",
    "books.vertical",
    "bookmark",
    "star",
    "heart",
    "tag",
    "pencil.and.outline",
    "paintbrush",
    "photo",
    "photo.on.rectangle.angled",
    "rectangle.grid.2x2",
    "rectangle.on.rectangle",
    "globe",
    "person.2",
    "briefcase",
    "doc.text",
    "newspaper",
    "lightbulb",
    "sparkles",
    "wand.and.stars",
    "cart",
    "creditcard",
    "tag.fill",
    "house",
    "building.2",
    "lock",
    "key",
    "camera.fill",
    "mountain.2",
    "person.crop.square",
    "figure.walk",
    "house.fill",
    "megaphone",
    "bubble.left.and.bubble.right",
};

// Counts pixels with any coverage at all, so antialiased edges count as well as solid ones.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNameRendersAnSvg()
    {
        const QStringList names = Icons::names();
        // A floor on the table's size, so an empty or badly shrunk table fails instead of passing
        // the loop vacuously.
        QVERIFY(names.size() > 80);
        for (const QString &name : names) {
            const QString path = Icons::resourcePath(name);
            QVERIFY2(QFile::exists(path), qPrintable(name));
            QSvgRenderer renderer(Icons::tintedSvg(name, Qt::red));
            QVERIFY2(renderer.isValid(), qPrintable(name));
            const QImage image = Icons::pixmap(name, 24, Qt::red).toImage();
            // More than 10 inked pixels at 24 px rules out a blank or near-blank render of a valid
            // but empty SVG.
            QVERIFY2(opaquePixels(image) > 10, qPrintable(name));
        }
    }

    void storedNamesAreKnown()
    {
        for (const QString &name : kStoredNames)
            QVERIFY2(Icons::knows(name), qPrintable(name));
    }

    void tintColoursTheGlyph()
    {
        const QImage image = Icons::pixmap(QStringLiteral("xmark"), 32, QColor(0, 200, 0)).toImage();
        bool sawGreen = false;
        // The outer condition and the inner break together stop both loops at the first fully
        // opaque pixel.
        for (int y = 0; y < image.height() && !sawGreen; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only a fully opaque pixel is compared, so antialiased edge pixels with partial
                // alpha don't take part.
                if (c.alpha() == 255) {
                    QCOMPARE(c.rgb(), QColor(0, 200, 0).rgb());
                    sawGreen = true;
                    break;
                }
            }
        QVERIFY(sawGreen);
    }

    void unknownNamesGetTheFallback_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no.such.symbol";
        QTest::newRow("empty") << "";
        // Path-shaped names must not be resolved as files outside the icon resources.
        QTest::newRow("path") << "../../../../etc/passwd";
        QTest::newRow("style path") << "outline/x";
    }

    void unknownNamesGetTheFallback()
    {
        QFETCH(QString, name);
        QVERIFY(!Icons::knows(name));
        const QString fallback = Icons::resourcePath(name);
        QVERIFY(!fallback.isEmpty());
        QVERIFY(QFile::exists(fallback));
        // Any string contains the empty string, so an empty name is swapped for a control
        // character that no resource path holds.
        QVERIFY(!fallback.contains(name.isEmpty() ? QStringLiteral("\x01") : name));
        // sourceUrl is the fallback resource path with the qrc scheme put in front, the same file
        // in URL form for QML.
        QCOMPARE(Icons::sourceUrl(name), QUrl(QStringLiteral("qrc") + fallback));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_Icons.moc"
