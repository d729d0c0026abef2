/*
 * Builds a synthetic library for benchmarks by writing Screenshot rows straight into the SQLite
 * store with prepared SQL, and optionally drawing an image file for each row. make works in
 * batches of 2,000: the rows of a batch are generated and their files drawn in parallel, then
 * inserted in a transaction of their own, and the progress callback gets the number of rows done.
 * Each row's text, subject and size come from makeRow, which is seeded from the seed and the row
 * index, so the same inputs rebuild the same library. Embeddings are computed once per subject and
 * shared. The row index decides whether a shot goes into one of two fixed capsules, one of two
 * fixed folders or the inbox. A trimmed list of migrations stands in for an older store whose long
 * values sit in the Screenshot row itself.
 */
#include "LibraryMaker.h"

#include "analysis/Embeddings.h"
#include "analysis/SentenceEmbedder.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/Date.h"
#include "platform/LibraryStore.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtConcurrent>
#include <cstdio>
#include <random>

#include "../support/BenchHome.h"
#include "ImageFixtures.h"

namespace brisolt::bench {

namespace {

// One kind of screen. Its description and tags feed the embedding and the stored values, and words
// is the vocabulary its recognised text is drawn from.
struct Subject {
    const char *name;
    const char *description;
    QStringList tags;
    QStringList words;
};

QStringList split(const char *words)
{
    // SkipEmptyParts means repeated spaces never produce empty words.
    return QString::fromLatin1(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QList<Subject> &subjects()
{
    // A function-local static is built once on first use, and C++ makes that initialisation
    // thread-safe, which matters because makeRow runs on QtConcurrent worker threads.
    static const QList<Subject> list{
        {"receipt",
         "A purchase receipt from an online shop with an order summary and the total paid",
         {"receipt", "shopping", "order"},
         split("order total subtotal tax shipping paid visa card receipt invoice item quantity price discount coupon "
               "delivery address billing thank you for your purchase refund returns checkout cart")},
        {"invoice",
         "An invoice from a supplier listing services, amounts due and the payment terms",
         {"invoice", "finance", "billing"},
         split("invoice number due date amount payable bank transfer iban vat net gross consulting hours rate "
               "client account balance remittance terms net30 overdue statement")},
        {"terminal",
         "A terminal window with build output and compiler messages",
         {"terminal", "code", "log"},
         split("make build error warning linking cmake ninja gcc undefined reference segmentation fault core dumped "
               "npm install failed exit status stack trace thread main debug release sudo apt")},
        {"chat",
         "A chat conversation between friends planning a weekend",
         {"chat", "messages", "social"},
         split("hey are you coming tonight lol sounds good see you at dinner saturday brunch weekend plans bring "
               "snacks movie tickets running late sorry love it haha")},
        {"code",
         "Source code in an editor with a function being refactored",
         {"code", "editor", "programming"},
         split("function return const auto class struct public private template include namespace void int string "
               "vector lambda async await promise import export def self")},
        {"map",
         "A map with directions and travel time to a destination",
         {"map", "travel", "directions"},
         split("route directions turn left right continue straight miles km minutes traffic highway exit street "
               "avenue destination arrive parking station bridge")},
        {"flight",
         "A boarding pass and flight itinerary with gate and seat",
         {"flight", "travel", "boarding pass"},
         split("flight boarding gate seat departure arrival terminal passenger baggage economy business airline "
               "check-in confirmation itinerary layover delayed on time")},
        {"slides",
         "A presentation slide with quarterly results and a chart",
         {"slides", "work", "presentation"},
         split("quarterly revenue growth roadmap strategy goals milestones team okr kpi slide agenda summary "
               "next steps customers market share pipeline forecast")},
        {"dashboard",
         "An analytics dashboard with charts of daily active users",
         {"dashboard", "analytics", "chart"},
         split("users sessions retention churn conversion funnel events daily weekly monthly active signups "
               "latency p95 errors uptime requests throughput cohort")},
        {"weather",
         "A weather forecast showing the week's temperatures and rain",
         {"weather", "forecast"},
         split("forecast sunny cloudy rain showers wind humidity temperature high low celsius fahrenheit "
               "tomorrow week storm uv index sunrise sunset")},
        {"recipe",
         "A recipe page with ingredients and cooking steps",
         {"recipe", "food", "cooking"},
         split("ingredients cups tablespoon teaspoon flour sugar butter eggs bake oven preheat minutes stir "
               "simmer serve salt pepper garlic onion olive oil")},
        {"calendar",
         "A calendar week with meetings and reminders",
         {"calendar", "schedule", "meeting"},
         split("monday tuesday wednesday thursday friday meeting standup review one-on-one lunch call reminder "
               "invite accepted declined room zoom agenda notes deadline")},
    };
    return list;
}

// Filler words shared by all subjects, drawn for four in ten words of the recognised text.
const QStringList common = split("the a and of to in for on with at by from this that is are was be your you our new "
                                 "more view all settings help home search account menu open close save share");

// One generated row. width and height start as the screen size, but a drawn JPEG replaces them
// with the file's stored size.
struct Made {
    QString ocr;
    QString description;
    QStringList tags;
    QByteArray embedding;
    int subject;
    int width;
    int height;
};

Made makeRow(int i, unsigned seed, const QList<QByteArray> &subjectVectors)
{
    // Each (seed, row) pair gets its own generator stream; seed 1 and row 5 give 1,000,008.
    // Unsigned overflow wraps, which is defined behaviour.
    std::mt19937 rng(seed * 1000003u + unsigned(i));
    const int s = int(rng() % unsigned(subjects().size()));
    const Subject &subject = subjects()[s];
    // OCR of a real screen runs to a few hundred words; vary it.
    const int words = 60 + int(rng() % 240);
    QString ocr;
    ocr.reserve(words * 8);
    for (int w = 0; w < words; ++w) {
        // There is no separator before the first word, a newline before every twelfth word (w =
        // 12, 24, ...) and a space before all the others.
        if (w)
            ocr += (w % 12 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        // Half the words come from the subject, four in ten from the common list and one in ten is
        // a number from 0 to 9999.
        const unsigned pick = rng() % 10;
        if (pick < 5)
            ocr += subject.words[int(rng() % unsigned(subject.words.size()))];
        else if (pick < 9)
            ocr += common[int(rng() % unsigned(common.size()))];
        else
            ocr += QString::number(rng() % 10000);
    }
    Made m;
    m.ocr = ocr;
    m.description = QString::fromLatin1(subject.description);
    m.tags = subject.tags;
    m.subject = s;
    // Every row of a subject carries the same embedding bytes.
    m.embedding = subjectVectors[s];
    static const QList<QSize> sizes{{1440, 900}, {1280, 800}, {900, 1400}, {3000, 1000}, {1200, 1200}, {1920, 1080}, {800, 2400}};
    const QSize size = sizes[int(rng() % unsigned(sizes.size()))];
    m.width = size.width();
    m.height = size.height();
    return m;
}

QString tagsJson(const QStringList &tags)
{
    // Returns a compact JSON array, such as ["receipt","shopping","order"], which is the form the
    // tag columns are written in.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

} // namespace

QString LibraryMaker::capsuleA()
{
    // These ids are fixed, so every library this makes files its shots under the same capsules and
    // folders.
    return QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001");
}
QString LibraryMaker::capsuleB()
{
    return QStringLiteral("B2B2B2B2-0000-4000-8000-000000000002");
}
QString LibraryMaker::folderA()
{
    return QStringLiteral("F1F1F1F1-0000-4000-8000-000000000003");
}
QString LibraryMaker::folderB()
{
    return QStringLiteral("F2F2F2F2-0000-4000-8000-000000000004");
}

QString LibraryMaker::useHome(const char *home)
{
    // The path is made absolute and created, and HOME and the XDG directories are pointed into it,
    // so the settings and data written afterwards land under this home.
    const QString absolute = QDir(QString::fromLocal8Bit(home)).absolutePath();
    QDir().mkpath(absolute);
    qputenv("HOME", absolute.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (absolute + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (absolute + QStringLiteral("/.local/share")).toLocal8Bit());
    // Drawing the files needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return absolute;
}

QString LibraryMaker::watchFolderIn(const QString &home)
{
    // Creates the Brisolt folder under home, marks onboarding complete and sets the folder as the
    // watched one in the shared preferences.
    const QString shots = home + QStringLiteral("/Brisolt");
    QDir().mkpath(shots);
    PreferencesService &prefs = PreferencesService::shared();
    prefs.setHasCompletedOnboarding(true);
    prefs.setWatchedFolder(QUrl::fromLocalFile(shots));
    return shots;
}

bool LibraryMaker::make() const
{
    // A library an earlier version left: its long values still in the shot's own row.
    StoreSchema schema = Library::schema();
    // A schemaVersion from 3 up to one less than the number of migrations keeps only that many
    // migrations; any other value keeps the full schema. With 10 migrations, for example,
    // schemaVersion 5 keeps the first five.
    if (schemaVersion >= 3 && schemaVersion < schema.migrations.size())
        schema.migrations = schema.migrations.mid(0, schemaVersion);
    // With fewer than 8 migrations, the insert puts the text, description and embedding in the
    // Screenshot row instead of in ScreenshotContent.
    const bool older = schema.migrations.size() < 8;
    LibraryStore store(databasePath, schema);
    // If the store cannot be opened, the error is printed and nothing is written.
    if (!store.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(databasePath), qPrintable(store.error()));
        return false;
    }
    // With no shots folder, no files are drawn and the rows point at /nonexistent/Brisolt.
    if (!shotsFolder.isEmpty())
        QDir().mkpath(shotsFolder);
    const SentenceEmbedder &embedder = SentenceEmbedder::shared();
    const QString embedderId = embedder.id();
    // A shot's vector is made of its description and tags, which a subject's
    // shots share; their recognised text differs but is not embedded.
    QList<QByteArray> subjectVectors;
    // The encoder runs once per subject, 12 times in all however many rows are made.
    for (const Subject &subject : subjects()) {
        subjectVectors.append(embeddingData(embedder.embedScreenshot(QString::fromLatin1(subject.description), QString(), subject.tags)));
    }
    QSqlDatabase db = store.database();
    // Row i is captured 60 * i seconds before now, so row 0 is the newest; row 2,000 is 120,000 s
    // (about 33 h) older.
    const double newest = Date::now().secondsSinceReferenceDate;

    constexpr int batch = 2000;
    // For count = 4,500 the batches are 0–1,999, 2,000–3,999 and 4,000–4,499.
    for (int from = 0; from < count; from += batch) {
        const int to = std::min(count, from + batch);
        QList<int> indices;
        for (int i = from; i < to; ++i)
            indices.append(i);
        // Drawing the files is most of the work; spread it over the cores.
        const QList<Made> made = QtConcurrent::blockingMapped(indices, [this, &subjectVectors](int i) {
            Made m = makeRow(i, seed, subjectVectors);
            // There are three file modes: a JPEG for every row when jpegFiles is set, a full-size
            // PNG for rows below fullSizeFiles, and a PNG at a twentieth of the size for the rest.
            if (!shotsFolder.isEmpty() && jpegFiles) {
                // Each side is a twentieth: 1440×900 becomes 72×45.
                const QSize seen(m.width / 20, m.height / 20);
                // Every tenth non-square image is stored with its sides swapped and written with
                // orientation 6 instead of 1.
                const bool turned = i % 10 == 0 && seen.width() != seen.height();
                QImage image(turned ? seen.transposed() : seen, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((m.subject * 30 + i) % 360, 70, 235));
                // The index is zero-padded to six digits: 42 becomes "Screenshot 000042.jpg".
                QFile file(QStringLiteral("%1/Screenshot %2.jpg").arg(shotsFolder).arg(i, 6, 10, QLatin1Char('0')));
                // A file that cannot be opened is skipped without notice, and its row is still
                // inserted.
                if (file.open(QIODevice::WriteOnly))
                    file.write(test::jpegWithOrientation(image, turned ? 6 : 1));
                // The row records the stored JPEG's size, such as 45×72 for a turned 1440×900
                // screen, not the screen size.
                m.width = image.width();
                m.height = image.height();
            } else if (!shotsFolder.isEmpty() && i < fullSizeFiles) {
                QFile file(QStringLiteral("%1/Screenshot %2.png").arg(shotsFolder).arg(i, 6, 10, QLatin1Char('0')));
                if (file.open(QIODevice::WriteOnly))
                    file.write(screenshotPng(m.width, m.height, i));
            } else if (!shotsFolder.isEmpty()) {
                QImage image(m.width / 20, m.height / 20, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((m.subject * 30 + i) % 360, 70, 235));
                QPainter p(&image);
                // A darker band covers the top eighth of the image.
                p.fillRect(0, 0, image.width(), image.height() / 8, QColor::fromHsv(m.subject * 30, 120, 140));
                p.end();
                image.save(QStringLiteral("%1/Screenshot %2.png").arg(shotsFolder).arg(i, 6, 10, QLatin1Char('0')));
            }
            return m;
        });
        // Each batch has its own transaction, so a failure rolls back only that batch; the batches
        // committed before it remain.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(older ? QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "intentRaw", "manualTags", "autoTags",
            "sceneCategories", "capsuleID", "folderID", "groupName", "itemName", "pixelWidth", "pixelHeight", "embedderId",
            "ocrText", "aiDescription", "embeddingData") VALUES (?, ?, ?, 'keep', ?, ?, '[]', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))")
                        : QStringLiteral(R"(INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "intentRaw", "manualTags", "autoTags",
            "sceneCategories", "capsuleID", "folderID", "groupName", "itemName", "pixelWidth", "pixelHeight", "embedderId")
            VALUES (?, ?, ?, 'keep', ?, ?, '[]', ?, ?, ?, ?, ?, ?, ?))"));
        // The long values live in a table of their own, under the shot's key.
        QSqlQuery content(db);
        // Content rows are keyed by the Screenshot row's insert id, which is bound as pk.
        content.prepare(QStringLiteral(R"(INSERT INTO "ScreenshotContent" (pk, "ocrText", "aiDescription", "embeddingData")
            VALUES (?, ?, ?, ?))"));
        for (int k = 0; k < made.size(); ++k) {
            const int i = from + k;
            const Made &m = made[k];
            const QString folder = shotsFolder.isEmpty() ? QStringLiteral("/nonexistent/Brisolt") : shotsFolder;
            const QString path = QStringLiteral("%1/Screenshot %2.%3")
                                     .arg(folder)
                                     .arg(i, 6, 10, QLatin1Char('0'))
                                     .arg(QLatin1String(jpegFiles && !shotsFolder.isEmpty() ? "jpg" : "png"));
            QVariant capsule, folderId, group, item;
            // Placement follows i % 10: 0 to 2 go to capsule A under Work (3 in 10), 3 goes to
            // capsule B under Code, 4 and 5 go to the two folders, and 6 to 9 stay in the inbox (4
            // in 10). The item alternates in blocks of ten rows: i = 0, 1, 2 get Invoices and i =
            // 10, 11, 12 get Slides.
            switch (i % 10) {
            case 0:
            case 1:
            case 2:
                capsule = capsuleA();
                group = QStringLiteral("Work");
                item = (i % 20 < 10) ? QStringLiteral("Invoices") : QStringLiteral("Slides");
                break;
            case 3:
                capsule = capsuleB();
                group = QStringLiteral("Code");
                item = QStringLiteral("Errors");
                break;
            case 4: folderId = folderA(); break;
            case 5: folderId = folderB(); break;
            default: break; // inbox
            }
            // The id ends in the row index as twelve decimal digits, so i = 42 gives
            // 00000000-0000-4000-8000-000000000042 and the ids are the same on every run.
            q.addBindValue(uuidString(QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')))));
            // The URL is stored percent-encoded, so the space in "Screenshot 000042" is written as
            // %20.
            q.addBindValue(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
            q.addBindValue(newest - 60.0 * i);
            // Every fiftieth row gets the manual tag "keep"; all the others get an empty array.
            q.addBindValue(i % 50 == 0 ? tagsJson({QStringLiteral("keep")}) : QStringLiteral("[]"));
            q.addBindValue(tagsJson(m.tags));
            // An empty QVariant typed as QString binds SQL NULL for rows that have no capsule,
            // folder, group or item.
            q.addBindValue(capsule.isNull() ? QVariant(QMetaType::fromType<QString>()) : capsule);
            q.addBindValue(folderId.isNull() ? QVariant(QMetaType::fromType<QString>()) : folderId);
            q.addBindValue(group.isNull() ? QVariant(QMetaType::fromType<QString>()) : group);
            q.addBindValue(item.isNull() ? QVariant(QMetaType::fromType<QString>()) : item);
            q.addBindValue(m.width);
            q.addBindValue(m.height);
            q.addBindValue(embedderId);
            if (older) {
                q.addBindValue(m.ocr);
                q.addBindValue(m.description);
                q.addBindValue(m.embedding);
            }
            bool inserted = q.exec();
            if (inserted && !older) {
                content.addBindValue(q.lastInsertId());
                content.addBindValue(m.ocr);
                content.addBindValue(m.description);
                content.addBindValue(m.embedding);
                inserted = content.exec();
            }
            // On failure both queries' errors are printed and the batch is rolled back.
            if (!inserted) {
                std::fprintf(stderr, "insert failed: %s %s\n", qPrintable(q.lastError().text()), qPrintable(content.lastError().text()));
                db.rollback();
                return false;
            }
        }
        // A failed commit also ends make with false.
        if (!db.commit()) {
            std::fprintf(stderr, "commit failed: %s\n", qPrintable(db.lastError().text()));
            return false;
        }
        // Receives the number of rows done so far: 2,000, 4,000 and then 4,500 for 4,500 rows.
        if (progress)
            progress(to);
    }
    return true;
}

} // namespace brisolt::bench
