// Fills a home with 120 screenshots for looking at the library window: PNG
// files drawn here, rows in its library.sqlite, two capsules (one showing its
// items), two folders, onboarding done and the folder watched.
#include "LibraryMaker.h"

#include "app/CapsuleTaxonomy.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

using namespace brisolt;

namespace {

// Row i takes words[i % 15], so the labels repeat every 15 shots.
const QStringList words{"invoice", "boarding pass", "error log", "recipe", "flight",    "slides", "receipt", "calendar",
                        "chat",    "terminal",      "weather",   "map",    "dashboard", "ticket", "tweet"};

// Hue is (i * 47) % 360, so neighbouring shots differ in colour: i = 1 gives 47 and i = 8 gives
// 16. The image has a darker band across the top tenth, four lighter bars of varying width and the
// label in the bottom band.
QImage draw(int i, int w, int h, const QString &text)
{
    QImage image(w, h, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv((i * 47) % 360, 90, 235);
    image.fill(base);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, w, h / 10, base.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(base.lighter(115));
    for (int k = 0; k < 4; ++k)
        p.drawRoundedRect(QRectF(w * 0.06, h * (0.18 + k * 0.18), w * (0.5 + (k % 3) * 0.14), h * 0.12), 12, 12);
    p.setPen(Qt::black);
    QFont f;
    // Font height is h / 14, but never below 14 px: h = 450 gives 32 px.
    f.setPixelSize(std::max(14, h / 14));
    p.setFont(f);
    p.drawText(QRectF(w * 0.08, h * 0.8, w * 0.9, h * 0.15), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a home directory the program prints its usage and exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: library-fixture <home>\n");
        return 2;
    }
    // This runs before QGuiApplication is built, so the environment that useHome sets, including
    // the offscreen platform, is in place when the application reads it.
    const QString home = bench::LibraryMaker::useHome(argv[1]);
    QGuiApplication app(argc, argv);

    const QString shots = home + QStringLiteral("/Brisolt");
    QDir().mkpath(shots);

    CapsuleGroup work{QUuid::createUuid(), QStringLiteral("Work"), {QStringLiteral("Slides"), QStringLiteral("Invoices")}};
    CapsuleGroup travel{QUuid::createUuid(), QStringLiteral("Travel"), {QStringLiteral("Flights"), QStringLiteral("Maps")}};
    CapsuleGroup code{QUuid::createUuid(), QStringLiteral("Code"), {QStringLiteral("Errors"), QStringLiteral("Terminal")}};
    Capsule life{QUuid::createUuid(), QStringLiteral("Life & Work"),   {},  QStringLiteral("briefcase"),
                 Date::now(),         CapsuleTaxonomy{{work, travel}}, true};
    Capsule dev{QUuid::createUuid(), QStringLiteral("Developer"), {}, {}, Date::now(), CapsuleTaxonomy{{code}}, false};
    Folder receipts{QUuid::createUuid(), QStringLiteral("Receipts"), Date::now()};
    Folder later{QUuid::createUuid(), QStringLiteral("Read later"), Date::now()};

    PreferencesService &prefs = PreferencesService::shared();
    prefs.setCapsules({life, dev});
    prefs.setFolders({receipts, later});
    prefs.setWatchedFolder(QUrl::fromLocalFile(shots));
    prefs.setHasCompletedOnboarding(true);

    ModelContext &context = Library::context();
    const QList<QSize> sizes{{1440, 900}, {1280, 800}, {900, 1400}, {3000, 1000}, {800, 3200}, {1200, 1200}, {1700, 1000}};
    // Shots are spaced one hour apart, starting 120 hours ago, so the newest is one hour old.
    const double start = Date::now().secondsSinceReferenceDate - 120 * 3600;
    for (int i = 0; i < 120; ++i) {
        const QSize size = sizes[i % sizes.size()];
        const QString word = words[i % words.size()];
        const QString text = QStringLiteral("%1 #%2").arg(word).arg(i);
        // The index is zero-padded to three digits: 7 becomes "Screenshot 007.png".
        const QString path = shots + QStringLiteral("/Screenshot %1.png").arg(i, 3, 10, QLatin1Char('0'));
        // Files are drawn at half size, while the rows record the full size from sizes.
        draw(i, size.width() / 2, size.height() / 2, text).save(path);
        auto *s = new Screenshot(QUrl::fromLocalFile(path), Date{start + i * 3600});
        s->setPixelWidth(size.width());
        s->setPixelHeight(size.height());
        s->setOcrText(text + QStringLiteral(" sample text of the screen"));
        // Every fourth shot carries six tags; the rest carry only their word.
        s->setAutoTags(i % 4 == 0 ? QStringList{word, "screen", "ui", "text", "light", "sample"} : QStringList{word});
        // Shots 0 to 23 go into "Life & Work": odd shots into Work and even shots into Travel. The
        // item is items[(i / 2) % 2], so i = 0 gets Flights, i = 2 gets Maps, i = 1 gets Slides
        // and i = 3 gets Invoices.
        if (i < 24) {
            s->setCapsuleID(life.id);
            const CapsuleGroup &g = i % 2 ? work : travel;
            s->setGroupName(g.name);
            s->setItemName(g.items[(i / 2) % 2]);
        } else if (i < 36) {
            s->setCapsuleID(dev.id);
            s->setGroupName(i % 3 ? QStringLiteral("Code") : QStringLiteral("code")); // one spelled differently
        } else if (i < 56) {
            s->setFolderID(i % 2 ? receipts.id : later.id);
        } else if (i == 56) {
            s->setCapsuleID(life.id);
            s->setFolderID(receipts.id); // filed twice: counts for both, not for the inbox
        }
        context.insert(s);
    }
    // All 120 rows are written by one save; if it fails, the program prints the context's error
    // and exits with 1.
    if (!context.save()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(context.lastError()));
        return 1;
    }
    std::printf("120 screenshots under %s\n", qPrintable(home));
    return 0;
}
