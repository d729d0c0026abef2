// The program for bench/filing/run.sh.
//   filing-program                      the program, as its main() runs it,
//                                       with a user at its card who files each
//                                       screenshot into the first capsule as it
//                                       comes and closes the card for the next
//                                       while the route runs, as one files a
//                                       burst at once ("bench filed <n>" on
//                                       stderr for each)
//   filing-program --make <home>        a home with an empty library,
//                                       onboarding done, one capsule and the
//                                       folder "Brisolt" watched
//   filing-program --pictures <folder>  the pictures filed, made once:
//     pages/   22 pages of text of 4,096 x 8,192 as LZW TIFFs, every other
//              one stored on its side and turned by its orientation tag
//     photo/   a 108-megapixel photo, a baseline JPEG of 12,000 x 9,000
//     noise/   an 8,000 x 8,000 grey noise texture as a PNG
#include "LibraryMaker.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "platform/LibraryStore.h"
#include "shell/BrisoltApp.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace brisolt;

namespace {

const QUuid kCapsule = QUuid::fromString(QStringLiteral("{5B0E1A2C-0000-4000-8000-0000000000F1}"));

constexpr int kPages = 22;
constexpr char kMarker[] = "zanzibar";

// Files each card into the first capsule once the card can take it, then
// closes it: the route goes on while the next card comes.
void fileEveryCard()
{
    auto *poll = new QTimer(QCoreApplication::instance());
    auto *filed = new int(0);
    QObject::connect(poll, &QTimer::timeout, poll, [filed] {
        CaptureHUDController &hud = CaptureHUDController::shared();
        CaptureHUDViewModel *view = hud.view();
        if (!hud.currentShot() || !view || view->isRouting() || hud.isExiting() || view->capsuleRows().isEmpty())
            return;
        view->routeTapped(view->capsuleRows().first().toMap().value(QStringLiteral("id")).toString());
        if (!view->isRouting())
            return;
        view->dismissTapped();
        std::fprintf(stderr, "bench filed %d\n", ++*filed);
    });
    poll->start(20);
}

int makeHome(const char *homeArgument)
{
    const QString home = bench::LibraryMaker::useHome(homeArgument);
    int argc = 1;
    char name[] = "filing-program";
    char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    bench::LibraryMaker::watchFolderIn(home);
    Capsule capsule;
    capsule.id = kCapsule;
    capsule.name = QStringLiteral("Papers");
    PreferencesService::shared().setCapsules({capsule});
    // Made empty here, so that a copy of the home can be pointed at itself.
    LibraryStore store(LibraryStore::standardPath(), Library::schema());
    return store.open() ? 0 : 1;
}

// A page of a report in 32 px type: lines of ordinary words all the way
// down, a gap between paragraphs, and the marker word on its last line.
QImage page(int number)
{
    QImage image(4096, 8192, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    QRandomGenerator rng(static_cast<quint32>(number));
    const QStringList words{QStringLiteral("harbour"),    QStringLiteral("council"),  QStringLiteral("ledger"),
                            QStringLiteral("timetable"),  QStringLiteral("festival"), QStringLiteral("quarterly"),
                            QStringLiteral("reconciled"), QStringLiteral("museum"),   QStringLiteral("railway"),
                            QStringLiteral("garden"),     QStringLiteral("minutes"),  QStringLiteral("programme")};
    int y = 120;
    for (int line = 1; y < image.height() - 240; ++line, y += 64) {
        QStringList text{QStringLiteral("Page %1 line %2").arg(number).arg(line)};
        for (int w = 0; w < 14; ++w)
            text << words[int(rng.bounded(words.size()))];
        p.drawText(120, y, text.join(QLatin1Char(' ')));
        if (line % 24 == 0)
            y += 128;
    }
    p.drawText(120, image.height() - 160, QStringLiteral("The last word of page %1 is %2").arg(number).arg(QLatin1String(kMarker)));
    return image;
}

bool writePage(const QString &path, int number)
{
    QImageWriter writer(path, "tiff");
    writer.setCompression(1); // LZW
    QImage image = page(number);
    if (number % 2 == 0) {
        // Stored on its side, as a scanner or a phone held sideways stores
        // it, its tag saying to turn it a quarter.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        image = image.transformed(QTransform().rotate(-90));
    }
    return writer.write(image);
}

// A photo's worth of smooth colour, and a word in large type near its foot.
QImage photo()
{
    QImage image(12000, 9000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = ((x / 23) * (y / 19)) % 61;
            row[x] = qRgb((x / 50 + v) & 255, (y / 40 + v / 2) & 255, ((x + y) / 90) & 255);
        }
    }
    return image;
}

// Grey noise in four levels, in blocks of two pixels: edges everywhere and
// no letter, in a file under the size cap.
QImage noise()
{
    QImage image(8000, 8000, QImage::Format_Grayscale8);
    QRandomGenerator rng(5);
    for (int y = 0; y < image.height(); y += 2) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); x += 2)
            row[x] = row[x + 1] = uchar(40 + 60 * rng.bounded(4));
        std::memcpy(image.scanLine(y + 1), row, size_t(image.width()));
    }
    return image;
}

int makePictures(const char *folderArgument)
{
    int argc = 1;
    char name[] = "filing-program";
    char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(folderArgument));
    for (const char *kind : {"pages", "photo", "noise"})
        folder.mkpath(QLatin1String(kind));
    bool made = true;
    for (int number = 1; number <= kPages; ++number) {
        const QString path = folder.filePath(QStringLiteral("pages/page %1.tiff").arg(number, 2, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path))
            made = writePage(path, number) && made;
    }
    if (const QString path = folder.filePath(QStringLiteral("photo/photo.jpg")); !QFileInfo::exists(path)) {
        QImageWriter writer(path, "jpeg");
        writer.setQuality(85);
        made = writer.write(photo()) && made;
    }
    if (const QString path = folder.filePath(QStringLiteral("noise/noise.png")); !QFileInfo::exists(path))
        made = noise().save(path) && made;
    if (!made)
        std::fprintf(stderr, "filing-program: a picture could not be written in %s\n", folderArgument);
    return made ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--make") == 0)
        return makeHome(argv[2]);
    if (argc > 2 && std::strcmp(argv[1], "--pictures") == 0)
        return makePictures(argv[2]);
    qAddPreRoutine(&fileEveryCard);
    return BrisoltApp::run(1, argv);
}
