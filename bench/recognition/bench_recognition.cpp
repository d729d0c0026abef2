// How much of a screenshot's text recognition reads, and at what processor
// cost, beside the plain `tesseract` program on the same pictures. Never
// fails.
//
// Everyday screenshots are drawn with known words (tests/support/
// DrawnScreens.h): a TUNE set (seeds 1..N of every kind, and the fixed
// pictures of the known hard cases) to tune against, and a HOLDOUT set (seeds
// 1001..1000+N) to report on. Each is saved as a PNG and read as the program
// reads a new screenshot, one at a time, so the processor time the process
// spent is that picture's; then `tesseract <file> stdout` reads it with one
// thread and default settings. Both texts are scored by the share of drawn
// words found and of table-row neighbours found on one line.
//
//   bench_recognition [--set tune|holdout|both] [--kind <name>]... [--per-kind N]
//                     [--keep <dir>] [--no-plain] [--jobs N] [<picture.png>...]
//   --keep     leaves each picture there with its truth (.truth.json) and what
//              each reader read (.ours.txt, .plain.txt, .missed.txt)
//   --jobs N   reads N pictures at once, for a quicker tuning loop; processor
//              times are then not told
//   pictures   scores only these, each with <name>.truth.json beside it
#include "analysis/AnalysisPool.h"
#include "analysis/OCRService.h"

#include "DrawnScreens.h"
#include "RecognitionScore.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <sys/resource.h>

using namespace brisolt;
using namespace brisolt::test;

namespace {

constexpr double kMeanGoal = 0.95;
constexpr double kFloorGoal = 0.80;
constexpr double kCpuRatioGoal = 1.5;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Options {
    QStringList sets = {QStringLiteral("tune"), QStringLiteral("holdout")};
    QList<ScreenKind> kinds = allScreenKinds();
    int perKind = 4;
    QString keep;
    bool plain = true;
    int jobs = 1;
    QStringList files;
};

// One picture to score: where it comes from, and once read, what was found.
struct Picture {
    QString set;
    QString name;
    std::function<DrawnScreen()> draw;
    DrawnScreen screen;
    QString path;

    struct Read {
        QString text;
        double seconds = 0; // wall
        std::optional<double> cpu;
        bool cut = false;
        bool ran = false;
        WordScore words;
        RowScore rows;
    };
    Read ours;
    Read plain;

    static Picture drawn(QString set, QString name, std::function<DrawnScreen()> draw)
    {
        Picture p;
        p.set = std::move(set);
        p.name = std::move(name);
        p.draw = std::move(draw);
        return p;
    }
};

std::optional<Options> parse(const QStringList &args)
{
    Options o;
    bool kindsGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args.at(++i);
        };
        if (a == QLatin1String("--set")) {
            const auto v = value();
            if (!v || !QStringList{"tune", "holdout", "both"}.contains(*v))
                return std::nullopt;
            o.sets = *v == QLatin1String("both") ? QStringList{"tune", "holdout"} : QStringList{*v};
        } else if (a == QLatin1String("--kind")) {
            const auto v = value();
            const auto kind = v ? screenKindNamed(*v) : std::nullopt;
            if (!kind) {
                std::fprintf(stderr, "unknown kind %s\n", v ? qPrintable(*v) : "");
                return std::nullopt;
            }
            if (!kindsGiven)
                o.kinds.clear();
            kindsGiven = true;
            o.kinds << *kind;
        } else if (a == QLatin1String("--per-kind") || a == QLatin1String("--jobs")) {
            const auto v = value();
            bool ok = false;
            const int n = v ? v->toInt(&ok) : 0;
            if (!ok || n < (a == QLatin1String("--jobs") ? 1 : 0))
                return std::nullopt;
            (a == QLatin1String("--jobs") ? o.jobs : o.perKind) = n;
        } else if (a == QLatin1String("--keep")) {
            const auto v = value();
            if (!v)
                return std::nullopt;
            o.keep = *v;
        } else if (a == QLatin1String("--no-plain")) {
            o.plain = false;
        } else if (a.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            o.files << a;
        }
    }
    return o;
}

QList<Picture> planned(const Options &o)
{
    QList<Picture> out;
    const QList<std::tuple<QString, ScreenKind, DrawnScreen (*)()>> fixed = {
        {QStringLiteral("darkDialog1440"), ScreenKind::SettingsDialog, darkDialog1440},
        {QStringLiteral("narrowColumnSpreadsheet"), ScreenKind::Spreadsheet, narrowColumnSpreadsheet},
        {QStringLiteral("invoicePage"), ScreenKind::Invoice, invoicePage},
        {QStringLiteral("serifTwoColumns1080"), ScreenKind::TwoColumnArticle, serifTwoColumns1080},
        {QStringLiteral("lsListing"), ScreenKind::Terminal, lsListing},
    };
    for (const QString &set : o.sets) {
        if (set == QLatin1String("tune")) {
            for (const auto &[name, kind, draw] : fixed) {
                if (o.kinds.contains(kind))
                    out.append(Picture::drawn(set, name, draw));
            }
        }
        const quint32 first = set == QLatin1String("tune") ? 1 : 1001;
        for (const ScreenKind kind : o.kinds) {
            for (int i = 0; i < o.perKind; ++i) {
                const quint32 seed = first + quint32(i);
                out.append(Picture::drawn(set, QStringLiteral("%1-%2").arg(screenKindName(kind)).arg(seed),
                                          [kind, seed] { return drawScreen(kind, seed); }));
            }
        }
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QCoro::Task<OCRService::Reading> awaitReading(QFuture<OCRService::Reading> future)
{
    co_return co_await future;
}

// Our reading, as a new screenshot's route asks for it.
void readOurs(QList<Picture *> batch, bool timed)
{
    const OCRService ocr;
    if (timed) {
        Picture &p = *batch.first();
        const double before = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        const OCRService::Reading reading = QCoro::waitFor(ocr.read(p.path));
        p.ours.seconds = wall.nsecsElapsed() / 1e9;
        p.ours.cpu = cpuSeconds(RUSAGE_SELF) - before;
        p.ours.text = reading.text;
        p.ours.cut = reading.cut.has_value();
        p.ours.ran = true;
        return;
    }
    QElapsedTimer wall;
    wall.start();
    QList<QFuture<OCRService::Reading>> futures;
    for (Picture *p : batch)
        futures << ocr.readFuture(p->path);
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const OCRService::Reading reading = QCoro::waitFor(awaitReading(futures.at(i)));
        batch.at(i)->ours.seconds = wall.nsecsElapsed() / 1e9;
        batch.at(i)->ours.text = reading.text;
        batch.at(i)->ours.cut = reading.cut.has_value();
        batch.at(i)->ours.ran = true;
    }
}

// The plain program, one thread, default settings. False when it is not there.
bool readPlain(QList<Picture *> batch, bool timed)
{
    QList<QProcess *> running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    for (Picture *p : batch) {
        auto *process = new QProcess;
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral("tesseract"), {p->path, QStringLiteral("stdout")});
        running << process;
    }
    bool started = true;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        QProcess *process = running.at(i);
        if (!process->waitForStarted(-1)) {
            started = false;
            continue;
        }
        process->waitForFinished(-1);
        Picture &p = *batch.at(i);
        p.plain.text = QString::fromUtf8(process->readAllStandardOutput());
        p.plain.seconds = wall.nsecsElapsed() / 1e9;
        p.plain.ran = true;
    }
    if (timed && started)
        batch.first()->plain.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    qDeleteAll(running);
    return started;
}

QString missedSummary(const WordScore &score, int most)
{
    QMap<QString, int> counts;
    for (const DrawnWord &w : score.missed)
        ++counts[w.text];
    QList<std::pair<QString, int>> sorted(counts.keyValueBegin(), counts.keyValueEnd());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList out;
    for (qsizetype i = 0; i < sorted.size() && i < most; ++i)
        out << (sorted.at(i).second > 1 ? QStringLiteral("%1 x%2").arg(sorted.at(i).first).arg(sorted.at(i).second) : sorted.at(i).first);
    if (sorted.size() > most)
        out << QStringLiteral("... %1 more").arg(sorted.size() - most);
    return out.join(QStringLiteral(", "));
}

QString figure(const std::optional<double> &v, int precision = 2)
{
    return v ? QString::number(*v, 'f', precision) : QStringLiteral("-");
}

void printPicture(const Picture &p)
{
    const bool plain = p.plain.ran;
    std::printf("%-7s %-24s %-44s %5d  %5.3f %5s  %5.3f %5s  %6s %6s %6.1f%s\n", qPrintable(p.set), qPrintable(p.name),
                qPrintable(p.screen.variant), p.ours.words.drawn, p.ours.words.share,
                plain ? qPrintable(QString::number(p.plain.words.share, 'f', 3)) : "-", p.ours.rows.share,
                plain ? qPrintable(QString::number(p.plain.rows.share, 'f', 3)) : "-", qPrintable(figure(p.ours.cpu, 1)),
                qPrintable(figure(p.plain.cpu, 1)), p.ours.seconds, p.ours.cut ? "  CUT AT THE TIME LIMIT" : "");
    if (!p.ours.words.missed.isEmpty())
        std::printf("        missed: %s\n", qPrintable(missedSummary(p.ours.words, 10)));
    std::fflush(stdout);
}

struct Tally {
    int pictures = 0;
    double share = 0, minShare = 1, rows = 0;
    double plainShare = 0, plainMin = 1, plainRows = 0;
    int plainPictures = 0;
    int under = 0;
    double cpu = 0, plainCpu = 0;
    bool timed = true;

    void add(const Picture &p)
    {
        ++pictures;
        share += p.ours.words.share;
        minShare = std::min(minShare, p.ours.words.share);
        rows += p.ours.rows.share;
        under += p.ours.words.share < kFloorGoal ? 1 : 0;
        if (p.plain.ran) {
            ++plainPictures;
            plainShare += p.plain.words.share;
            plainMin = std::min(plainMin, p.plain.words.share);
            plainRows += p.plain.rows.share;
        }
        if (p.ours.cpu && p.plain.cpu) {
            cpu += *p.ours.cpu;
            plainCpu += *p.plain.cpu;
        } else {
            timed = false;
        }
    }
    void print(const QString &label) const
    {
        const auto mean = [](double sum, int n) { return n ? sum / n : 0.0; };
        QString line = QStringLiteral("%1 %2 pictures  share mean %3 min %4  rows %5")
                           .arg(label, -32)
                           .arg(pictures, 3)
                           .arg(mean(share, pictures), 0, 'f', 3)
                           .arg(minShare, 0, 'f', 3)
                           .arg(mean(rows, pictures), 0, 'f', 3);
        if (plainPictures)
            line += QStringLiteral("  | plain mean %1 min %2 rows %3")
                        .arg(mean(plainShare, plainPictures), 0, 'f', 3)
                        .arg(plainMin, 0, 'f', 3)
                        .arg(mean(plainRows, plainPictures), 0, 'f', 3);
        if (timed && plainCpu > 0)
            line += QStringLiteral("  | cpu %1 s / %2 s = %3").arg(cpu, 0, 'f', 1).arg(plainCpu, 0, 'f', 1).arg(cpu / plainCpu, 0, 'f', 2);
        std::printf("%s\n", qPrintable(line));
    }
    void printGoals(const QString &label) const
    {
        const double mean = pictures ? share / pictures : 0;
        std::printf("%s: mean share %.3f (goal >= %.2f) %s; pictures under %.2f: %d (goal 0) %s", qPrintable(label), mean, kMeanGoal,
                    mean >= kMeanGoal ? "met" : "NOT MET", kFloorGoal, under, under == 0 ? "met" : "NOT MET");
        if (timed && plainCpu > 0)
            std::printf("; cpu ratio %.2f (goal <= %.1f) %s\n", cpu / plainCpu, kCpuRatioGoal,
                        cpu / plainCpu <= kCpuRatioGoal ? "met" : "NOT MET");
        else
            std::printf("; cpu ratio not measured\n");
    }
};

void keepReadings(const QString &dir, const Picture &p)
{
    const QString base = QDir(dir).filePath(p.set + QLatin1Char('-') + p.name);
    writeFile(base + QStringLiteral(".ours.txt"), p.ours.text.toUtf8());
    if (p.plain.ran)
        writeFile(base + QStringLiteral(".plain.txt"), p.plain.text.toUtf8());
    QByteArray missed;
    for (const DrawnWord &w : p.ours.words.missed)
        missed +=
            QStringLiteral("%1\t%2,%3 %4x%5\n").arg(w.text).arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height()).toUtf8();
    writeFile(base + QStringLiteral(".missed.txt"), missed);
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Each reading logs its start and end; the figures are what is wanted here.
    QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.*.info=false"));
    const std::optional<Options> parsed = parse(app.arguments());
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: bench_recognition [--set tune|holdout|both] [--kind <name>]... [--per-kind N] [--keep <dir>] [--no-plain] "
                     "[--jobs N] [<picture.png>...]\nkinds:");
        for (const ScreenKind kind : allScreenKinds())
            std::fprintf(stderr, " %s", qPrintable(screenKindName(kind)));
        std::fprintf(stderr, "\n");
        return 2;
    }
    Options options = *parsed;
    QTemporaryDir scratch;
    const QString dir = options.keep.isEmpty() ? scratch.path() : options.keep;
    QDir().mkpath(dir);

    QList<Picture> pictures;
    if (!options.files.isEmpty()) {
        for (const QString &file : std::as_const(options.files)) {
            const QFileInfo info(file);
            QFile truth(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".truth.json"));
            std::optional<DrawnScreen> screen =
                truth.open(QIODevice::ReadOnly) ? DrawnScreen::fromTruthJson(truth.readAll()) : std::nullopt;
            if (!screen) {
                std::printf("%s: no readable truth at %s, skipped\n", qPrintable(file), qPrintable(truth.fileName()));
                continue;
            }
            Picture p = Picture::drawn(QStringLiteral("files"), info.completeBaseName(), {});
            p.screen = *screen;
            p.path = info.absoluteFilePath();
            pictures << p;
        }
    } else {
        pictures = planned(options);
    }

    std::printf("recognition of drawn screenshots: %lld pictures, read %s, %s\n", (long long)pictures.size(),
                options.jobs > 1 ? qPrintable(QStringLiteral("%1 at once (processor times not told)").arg(options.jobs)) : "one at a time",
                options.plain ? "beside `tesseract <file> stdout` (OMP_THREAD_LIMIT=1)" : "without the plain program");
    std::printf("%-7s %-24s %-44s %5s  %-11s  %-11s  %-13s %6s\n", "", "", "", "", "words read", "rows read", "cpu s", "");
    std::printf("%-7s %-24s %-44s %5s  %-5s %5s  %-5s %5s  %6s %6s %6s\n", "set", "picture", "variant", "words", "ours", "plain", "ours",
                "plain", "ours", "plain", "wall s");
    const bool timed = options.jobs == 1;
    QElapsedTimer total;
    total.start();
    for (qsizetype start = 0; start < pictures.size(); start += options.jobs) {
        QList<Picture *> batch;
        for (qsizetype i = start; i < std::min(pictures.size(), start + options.jobs); ++i) {
            Picture &p = pictures[i];
            if (p.draw) {
                p.screen = p.draw();
                p.path = QDir(dir).filePath(p.set + QLatin1Char('-') + p.name + QStringLiteral(".png"));
                if (!p.screen.image.save(p.path)) {
                    std::printf("%s: cannot write %s\n", qPrintable(p.name), qPrintable(p.path));
                    continue;
                }
                if (!options.keep.isEmpty())
                    writeFile(QDir(dir).filePath(p.set + QLatin1Char('-') + p.name + QStringLiteral(".truth.json")), p.screen.truthJson());
            }
            batch << &p;
        }
        if (batch.isEmpty())
            continue;
        readOurs(batch, timed);
        if (options.plain && !readPlain(batch, timed)) {
            std::printf("the plain program did not start: is tesseract-ocr installed? Going on without it.\n");
            options.plain = false;
        }
        for (Picture *p : batch) {
            p->ours.words = scoreWords(p->screen, p->ours.text);
            p->ours.rows = scoreRows(p->screen, p->ours.text);
            if (p->plain.ran) {
                p->plain.words = scoreWords(p->screen, p->plain.text);
                p->plain.rows = scoreRows(p->screen, p->plain.text);
            }
            printPicture(*p);
            if (!options.keep.isEmpty())
                keepReadings(dir, *p);
            // The picture is read; only its truth and scores are needed now.
            p->screen.image = QImage();
        }
    }

    std::printf("\nper kind (share of drawn words read; rows: neighbouring table cells read on one line)\n");
    QMap<QString, Tally> bySet;
    QStringList sets;
    for (const Picture &p : std::as_const(pictures)) {
        if (!sets.contains(p.set))
            sets << p.set;
    }
    for (const QString &set : std::as_const(sets)) {
        QMap<QString, Tally> byKind;
        for (const Picture &p : std::as_const(pictures)) {
            if (p.set == set && p.ours.ran) {
                byKind[p.screen.kind].add(p);
                bySet[set].add(p);
            }
        }
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            it.value().print(set + QLatin1Char(' ') + it.key());
    }
    std::printf("\nper set\n");
    for (const QString &set : std::as_const(sets))
        bySet[set].print(set);
    std::printf("\ngoals\n");
    for (const QString &set : std::as_const(sets))
        bySet[set].printGoals(set);
    std::printf("\nwhole run %.0f s%s\n", total.nsecsElapsed() / 1e9,
                options.keep.isEmpty() ? "" : qPrintable(QStringLiteral("; pictures, truths and readings in ") + dir));
    AnalysisPool::stop();
    return 0;
}
