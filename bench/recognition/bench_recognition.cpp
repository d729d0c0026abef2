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
// words found and of table-row neighbours found on one line, and on pictures
// with no words, by the words invented.
//
// Real windows captured from an X display (capture.sh) are scored the same
// way, as the sets real-tune and real-holdout.
//
// Each picture is also read as users' copies of it reach the program
// (UserCopies.h): re-saved as a chat program re-sends it (scaled to 0.9,
// 0.85 and 0.75, JPEG quality 75, 65 and 60) and photographed off the
// screen, each form a set of its own beside its source's (tune/jpeg60-0.75,
// real-holdout/photo). To each set of tune or holdout, phone photos of signs
// (signs-tune) and pictures without text (no-text-tune) are added (Signs.h).
//
// Besides words, figures: a word holding a digit read as another like it
// ("0.125" as "6.325") is told as changed, which is worse than not read.
//
//   bench_recognition [--set tune|holdout|both] [--kind <name>]... [--per-kind N]
//                     [--forms <form>,...] [--captures <dir>] [--keep <dir>]
//                     [--no-plain] [--jobs N] [--save <file.tsv>]
//                     [--beside <label>=<file.tsv>]... [<picture.png>...]
//   --forms    which forms, by name (captured, jpeg75-0.9, jpeg65-0.85,
//              jpeg60-0.75, photo) or family (captured, resaved, photo,
//              signs, no-text); all of them unless told
//   --captures reads <dir>/tune and <dir>/holdout instead of drawing
//   --keep     leaves each picture there with its truth (.truth.json) and what
//              each reader read (.ours.txt, .plain.txt, .missed.txt)
//   --jobs N   reads N pictures at once, for a quicker tuning loop; processor
//              times are then not told. Unless told, pictures as captured are
//              read one at a time and the others (copies, photos) as many at
//              once as there are processors, to keep a whole run within the
//              hour
//   --save     writes each picture's scores, to put beside a later run's
//   --beside   shows the scores another run saved (another revision's
//              reading: beside.sh) next to these, picture by picture
//   pictures   scores only these, each with <name>.truth.json beside it
#include "analysis/AnalysisPool.h"
#include "analysis/OCRService.h"

#include "DrawnScreens.h"
#include "Photo.h"
#include "RecognitionScore.h"
#include "Signs.h"
#include "UserCopies.h"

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
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace brisolt;
using namespace brisolt::bench;
using namespace brisolt::test;

namespace {

constexpr double kMeanGoal = 0.95;
// No picture more than this under the plain program's share.
constexpr double kPlainMargin = 0.05;
// Words invented on pictures without text, at most this times the plain
// program's.
constexpr double kInventedRatioGoal = 2.0;
constexpr double kCpuRatioGoal = 1.2;
constexpr double kPictureCpuRatioGoal = 2.0;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QStringList allForms()
{
    return {QStringLiteral("captured"), QStringLiteral("resaved"), QStringLiteral("photo"), QStringLiteral("signs"),
            QStringLiteral("no-text")};
}

struct Options {
    QStringList sets = {QStringLiteral("tune"), QStringLiteral("holdout")};
    QList<ScreenKind> kinds = allScreenKinds();
    int perKind = 4;
    QString keep;
    bool plain = true;
    // 0: pictures as captured one at a time, so that their processor time is
    // told, and the others as many at once as there are processors.
    int jobs = 0;

    int jobsFor(const QString &family) const
    {
        if (jobs > 0)
            return jobs;
        return family == QLatin1String("captured") ? 1 : std::max(1, QThread::idealThreadCount());
    }
    QStringList files;
    QString captures;
    QString save;
    // Forms and families of forms (UserCopies.h), and signs and no-text for
    // the photos of signs and the pictures without text.
    QStringList forms = allForms();
    // Other runs' saved scores: label and file.
    QList<std::pair<QString, QString>> beside;
};

// What one reader scored on one picture, as --save writes it.
struct Scores {
    double share = 1;
    double rows = 1;
    int invented = 0;
    std::optional<double> cpu;
    // Figures read as other figures; not told by runs saved before it was.
    std::optional<int> changed;
};

// A picture made for the run: its truth and image, or its file.
struct Made {
    DrawnScreen screen;
    // The file when it is not the image as a PNG.
    QByteArray bytes;
    QString suffix = QStringLiteral("png");
    // Words left out of the truth for their size.
    int dropped = 0;

    static Made of(DrawnScreen screen, QByteArray bytes = {}, QString suffix = QStringLiteral("png"), int dropped = 0)
    {
        Made m;
        m.screen = std::move(screen);
        m.bytes = std::move(bytes);
        m.suffix = std::move(suffix);
        m.dropped = dropped;
        return m;
    }
};

// One picture to score: where it comes from, and once read, what was found.
struct Picture {
    QString set;
    QString name;
    // captured, resaved, photo, signs or no-text.
    QString family = QStringLiteral("captured");
    // Makes it; none for a picture already in a file at `path`.
    std::function<Made()> make;
    DrawnScreen screen;
    QString path;
    // What the plain program reads when it cannot read `path` (a HEIC): the
    // same pixels as a PNG.
    QString plainPath;
    int dropped = 0;

    struct Read {
        QString text;
        double seconds = 0; // wall
        std::optional<double> cpu;
        bool cut = false;
        bool ran = false;
        WordScore words;
        RowScore rows;
        FigureScore figures;
        // Tokens read on a picture with no words.
        int invented = 0;

        Scores scores() const { return {words.share, rows.share, invented, cpu, figures.changed}; }
    };
    Read ours;
    Read plain;
    // Scores saved by other runs, one for each --beside.
    QList<std::optional<Scores>> beside;

    // No words drawn at all; not a copy whose words were all too small.
    bool textless() const { return ours.words.drawn == 0 && dropped == 0; }
    bool underPlain() const { return plain.ran && !textless() && ours.words.share < plain.words.share - kPlainMargin; }
    std::optional<double> cpuRatio() const
    {
        if (ours.cpu && plain.cpu && *plain.cpu > 0)
            return *ours.cpu / *plain.cpu;
        return std::nullopt;
    }

    static Picture drawn(QString set, QString name, std::function<DrawnScreen()> draw)
    {
        Picture p;
        p.set = std::move(set);
        p.name = std::move(name);
        if (draw)
            p.make = [draw = std::move(draw)] { return Made::of(draw()); };
        return p;
    }
    // Its files' names, without the suffix.
    QString stem() const { return QString(set + QLatin1Char('-') + name).replace(QLatin1Char('/'), QLatin1Char('_')); }
};

// Each picture in each form asked for: as it is in the form "captured", and
// in the others as a copy made from it, in a set of its own (tune/photo).
QList<Picture> inForms(const QList<Picture> &pictures, const QList<Form> &forms)
{
    QList<Picture> out;
    for (const Form &form : forms) {
        for (const Picture &p : pictures) {
            if (form.family == QLatin1String("captured")) {
                out << p;
                continue;
            }
            Picture copy = p;
            copy.set = p.set + QLatin1Char('/') + form.name;
            copy.family = form.family;
            copy.make = [source = p.make, path = p.path, truth = p.screen, form, seed = seedOf(copy.set + copy.name)] {
                Made from = source ? source() : Made::of(truth);
                if (!source)
                    from.screen.image = QImage(path);
                const Copy c = copyOf(from.screen, form, seed);
                return Made::of(c.screen, c.bytes, c.suffix, c.dropped);
            };
            copy.path.clear();
            out << copy;
        }
    }
    return out;
}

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
        } else if (a == QLatin1String("--captures") || a == QLatin1String("--save")) {
            const auto v = value();
            if (!v)
                return std::nullopt;
            (a == QLatin1String("--save") ? o.save : o.captures) = *v;
        } else if (a == QLatin1String("--beside")) {
            const auto v = value();
            if (!v || !v->contains(QLatin1Char('=')))
                return std::nullopt;
            o.beside.append({v->section(QLatin1Char('='), 0, 0), v->section(QLatin1Char('='), 1)});
        } else if (a == QLatin1String("--forms")) {
            const auto v = value();
            if (!v)
                return std::nullopt;
            o.forms = v->split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &f : std::as_const(o.forms)) {
                const bool known = allForms().contains(f)
                    || std::any_of(userForms().cbegin(), userForms().cend(), [&](const Form &form) { return form.name == f; });
                if (!known) {
                    std::fprintf(stderr, "unknown form %s\n", qPrintable(f));
                    return std::nullopt;
                }
            }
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

QList<Form> chosenForms(const Options &o)
{
    QList<Form> out;
    for (const Form &form : userForms()) {
        if (o.forms.contains(form.name) || o.forms.contains(form.family))
            out << form;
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
        process->start(QStringLiteral("tesseract"), {p->plainPath.isEmpty() ? p->path : p->plainPath, QStringLiteral("stdout")});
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

// "0.125→6.325, 2024→2021"
QString changesSummary(const FigureScore &score)
{
    QStringList out;
    for (const auto &[drawn, read] : score.changes)
        out << drawn + QStringLiteral("→") + read;
    return out.join(QStringLiteral(", "));
}

QString figure(const std::optional<double> &v, int precision = 2)
{
    return v ? QString::number(*v, 'f', precision) : QStringLiteral("-");
}

// Other runs' scores beside ours: what --beside names, by set and picture.
struct Beside {
    QString label;
    QHash<QString, Scores> scores;
};

QString tsvKey(const QString &set, const QString &name)
{
    return set + QLatin1Char('\t') + name;
}

std::optional<Beside> loadBeside(const QString &label, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList head = lines.first().split(QLatin1Char('\t'));
    const auto column = [&](const char *name) { return head.indexOf(QLatin1String(name)); };
    const qsizetype set = column("set"), picture = column("picture"), share = column("share"), rows = column("rows"),
                    invented = column("invented"), cpu = column("cpu"), changed = column("changed");
    if (set < 0 || picture < 0 || share < 0 || rows < 0 || invented < 0 || cpu < 0)
        return std::nullopt;
    Beside b{label, {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(QLatin1Char('\t'));
        if (f.size() < head.size())
            continue;
        bool timed = false;
        const double seconds = f.at(cpu).toDouble(&timed);
        b.scores.insert(tsvKey(f.at(set), f.at(picture)),
                        {f.at(share).toDouble(), f.at(rows).toDouble(), f.at(invented).toInt(),
                         timed ? std::optional<double>(seconds) : std::nullopt,
                         changed >= 0 ? std::optional<int>(f.at(changed).toInt()) : std::nullopt});
    }
    return b;
}

QByteArray savedScores(const QList<Picture> &pictures)
{
    QByteArray out = "set\tpicture\tkind\twords\tshare\trows\tinvented\tcpu\tplain_share\tplain_rows\tplain_invented\tplain_cpu\tfigures\t"
                     "changed\tplain_changed\n";
    for (const Picture &p : pictures) {
        if (!p.ours.ran)
            continue;
        QStringList f = {p.set,
                         p.name,
                         p.screen.kind,
                         QString::number(p.ours.words.drawn),
                         QString::number(p.ours.words.share, 'f', 4),
                         QString::number(p.ours.rows.share, 'f', 4),
                         QString::number(p.ours.invented),
                         figure(p.ours.cpu, 3)};
        if (p.plain.ran)
            f << QString::number(p.plain.words.share, 'f', 4) << QString::number(p.plain.rows.share, 'f', 4)
              << QString::number(p.plain.invented) << figure(p.plain.cpu, 3);
        else
            f << "-"
              << "-"
              << "-"
              << "-";
        f << QString::number(p.ours.figures.figures) << QString::number(p.ours.figures.changed)
          << (p.plain.ran ? QString::number(p.plain.figures.changed) : QStringLiteral("-"));
        out += f.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

// One reader's column of a picture's line: "0.973" or "12 inv".
QString scoreCell(const Picture &p, const std::optional<Scores> &s)
{
    if (!s)
        return QStringLiteral("-");
    return p.textless() ? QStringLiteral("%1 inv").arg(s->invented) : QString::number(s->share, 'f', 3);
}

void printPicture(const Picture &p)
{
    QString line = QStringLiteral("%1 %2 %3  %4 %5")
                       .arg(p.set, -26)
                       .arg(p.name, -34)
                       .arg(p.ours.words.drawn, 5)
                       .arg(scoreCell(p, p.ours.scores()), 7)
                       .arg(scoreCell(p, p.plain.ran ? std::optional<Scores>(p.plain.scores()) : std::nullopt), 7);
    for (const std::optional<Scores> &b : p.beside)
        line += QStringLiteral(" %1").arg(scoreCell(p, b), 7);
    line +=
        QStringLiteral("  %1 %2").arg(p.ours.rows.share, 5, 'f', 3).arg(p.plain.ran ? QString::number(p.plain.rows.share, 'f', 3) : "-", 5);
    for (const std::optional<Scores> &b : p.beside)
        line += QStringLiteral(" %1").arg(b ? QString::number(b->rows, 'f', 3) : QStringLiteral("-"), 5);
    line += QStringLiteral("  %1 %2 %3")
                .arg(p.ours.figures.figures, 4)
                .arg(p.ours.figures.changed, 3)
                .arg(p.plain.ran ? QString::number(p.plain.figures.changed) : "-", 5);
    for (const std::optional<Scores> &b : p.beside)
        line += QStringLiteral(" %1").arg(b && b->changed ? QString::number(*b->changed) : QStringLiteral("-"), 5);
    line += QStringLiteral("  %1 %2 %3").arg(figure(p.ours.cpu, 1), 6).arg(figure(p.plain.cpu, 1), 6).arg(figure(p.cpuRatio(), 2), 5);
    for (const std::optional<Scores> &b : p.beside)
        line += QStringLiteral(" %1").arg(figure(b ? b->cpu : std::nullopt, 1), 6);
    line += QStringLiteral("  %1").arg(p.ours.seconds, 6, 'f', 1);
    if (p.underPlain())
        line += QStringLiteral("  UNDER PLAIN");
    if (p.cpuRatio() && *p.cpuRatio() > kPictureCpuRatioGoal)
        line += QStringLiteral("  SLOW");
    if (p.ours.cut)
        line += QStringLiteral("  CUT AT THE TIME LIMIT");
    std::printf("%s  %s\n", qPrintable(line), qPrintable(p.screen.variant));
    if (!p.ours.words.missed.isEmpty())
        std::printf("        missed: %s\n", qPrintable(missedSummary(p.ours.words, 10)));
    if (!p.ours.figures.changes.isEmpty())
        std::printf("        figures changed: %s\n", qPrintable(changesSummary(p.ours.figures)));
    if (!p.plain.figures.changes.isEmpty())
        std::printf("        plain changed: %s\n", qPrintable(changesSummary(p.plain.figures)));
    if (p.textless() && p.ours.invented > 0)
        std::printf("        read: %s\n", qPrintable(p.ours.text.simplified().left(160)));
    std::fflush(stdout);
}

// One reader's figures over several pictures.
struct Column {
    int pictures = 0; // with words
    double share = 0, minShare = 1, rows = 0;
    int textless = 0, invented = 0;
    // Figures changed, where the run told them.
    std::optional<int> changed;
    double cpu = 0;
    bool timed = true;

    void add(bool textlessPicture, const Scores &s)
    {
        if (s.changed)
            changed = changed.value_or(0) + *s.changed;
        if (textlessPicture) {
            ++textless;
            invented += s.invented;
        } else {
            ++pictures;
            share += s.share;
            minShare = std::min(minShare, s.share);
            rows += s.rows;
        }
        if (s.cpu)
            cpu += *s.cpu;
        else
            timed = false;
    }
    double mean() const { return pictures ? share / pictures : 0.0; }
    QString text() const
    {
        if (pictures + textless == 0)
            return QStringLiteral("-");
        QString out = pictures
            ? QStringLiteral("mean %1 min %2 rows %3").arg(mean(), 0, 'f', 3).arg(minShare, 0, 'f', 3).arg(rows / pictures, 0, 'f', 3)
            : QString();
        if (pictures && changed)
            out += QStringLiteral(" figures changed %1").arg(*changed);
        if (textless)
            out += QStringLiteral("%1invented %2").arg(out.isEmpty() ? "" : " ").arg(invented);
        if (timed)
            out += QStringLiteral(" cpu %1 s").arg(cpu, 0, 'f', 1);
        return out;
    }
};

struct Tally {
    Column ours, plain;
    QList<Column> beside;
    int pictures = 0, textless = 0, figures = 0;
    int underPlain = 0;
    double maxCpuRatio = 0;
    QString slowest;

    void add(const Picture &p)
    {
        ++pictures;
        textless += p.textless() ? 1 : 0;
        figures += p.ours.figures.figures;
        ours.add(p.textless(), p.ours.scores());
        if (p.plain.ran)
            plain.add(p.textless(), p.plain.scores());
        beside.resize(p.beside.size());
        for (qsizetype i = 0; i < p.beside.size(); ++i) {
            if (p.beside.at(i))
                beside[i].add(p.textless(), *p.beside.at(i));
        }
        underPlain += p.underPlain() ? 1 : 0;
        if (p.cpuRatio() && *p.cpuRatio() > maxCpuRatio) {
            maxCpuRatio = *p.cpuRatio();
            slowest = p.name;
        }
    }
    bool timed() const { return ours.timed && plain.timed && plain.cpu > 0 && ours.pictures + ours.textless > 0; }
    void print(const QString &label, const QStringList &besideLabels) const
    {
        std::printf("%-30s %3d pictures (%d without text), %d figures\n", qPrintable(label), pictures, textless, figures);
        std::printf("    %-12s %s\n", "ours", qPrintable(ours.text()));
        if (plain.pictures + plain.textless)
            std::printf("    %-12s %s\n", "plain", qPrintable(plain.text()));
        for (qsizetype i = 0; i < beside.size() && i < besideLabels.size(); ++i)
            std::printf("    %-12s %s\n", qPrintable(besideLabels.at(i)), qPrintable(beside.at(i).text()));
        if (timed())
            std::printf("    cpu ours/plain %.2f over the pictures, %.2f at most (%s)\n", ours.cpu / plain.cpu, maxCpuRatio,
                        qPrintable(slowest));
    }
    void printGoals(const QString &label) const
    {
        const auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
        std::printf("%s:\n", qPrintable(label));
        if (ours.pictures)
            std::printf("    mean share %.3f (goal >= %.2f) %s\n", ours.mean(), kMeanGoal, verdict(ours.mean() >= kMeanGoal));
        if (plain.pictures)
            std::printf("    pictures more than %.2f under the plain program's share: %d (goal 0) %s\n", kPlainMargin, underPlain,
                        verdict(underPlain == 0));
        if (ours.textless && plain.textless)
            std::printf("    words invented on %d pictures without text: %d, plain %d (goal <= %.0fx) %s\n", ours.textless, ours.invented,
                        plain.invented, kInventedRatioGoal, verdict(ours.invented <= kInventedRatioGoal * plain.invented));
        if (timed())
            std::printf("    cpu ratio %.2f over the set (goal <= %.1f) %s; %.2f at most on a picture (goal <= %.1f) %s\n",
                        ours.cpu / plain.cpu, kCpuRatioGoal, verdict(ours.cpu / plain.cpu <= kCpuRatioGoal), maxCpuRatio,
                        kPictureCpuRatioGoal, verdict(maxCpuRatio <= kPictureCpuRatioGoal));
        else
            std::printf("    cpu ratio not measured\n");
    }
};

// One line of the summary: pictures; mean share of words read, ours, the
// plain program's and each run beside; figures changed, the same; words
// invented on pictures without text, ours and plain; processor time, ours
// over plain.
void printSummaryLine(const QString &form, const QString &kind, const Tally &t, int besides)
{
    const auto share = [](const Column &c) { return c.pictures ? QString::number(c.mean(), 'f', 3) : QStringLiteral("-"); };
    const auto changed = [](const Column &c) { return c.pictures && c.changed ? QString::number(*c.changed) : QStringLiteral("-"); };
    const auto invented = [](const Column &c) { return c.textless ? QString::number(c.invented) : QStringLiteral("-"); };
    QString line =
        QStringLiteral("%1 %2 %3  %4 %5").arg(form, -9).arg(kind, -22).arg(t.pictures, 4).arg(share(t.ours), 6).arg(share(t.plain), 6);
    for (int i = 0; i < besides; ++i)
        line += QStringLiteral(" %1").arg(i < t.beside.size() ? share(t.beside.at(i)) : QStringLiteral("-"), 6);
    line += QStringLiteral("  %1 %2 %3").arg(t.figures, 5).arg(changed(t.ours), 4).arg(changed(t.plain), 5);
    for (int i = 0; i < besides; ++i)
        line += QStringLiteral(" %1").arg(i < t.beside.size() ? changed(t.beside.at(i)) : QStringLiteral("-"), 5);
    line += QStringLiteral("  %1 %2").arg(invented(t.ours), 4).arg(invented(t.plain), 5);
    line += QStringLiteral("  %1").arg(t.timed() ? QString::number(t.ours.cpu / t.plain.cpu, 'f', 2) : QStringLiteral("-"), 5);
    std::printf("%s\n", qPrintable(line));
}

// Every form (as captured, re-saved, photographed, signs, no text) whole and
// kind by kind, then the pictures read worse than by the plain program or a
// run beside.
void printSummary(const QList<Picture> &pictures, const QStringList &besideLabels)
{
    std::printf("\nsummary per form and kind (words: mean share read; figures: drawn, changed; invented: words on pictures without "
                "text; cpu: ours/plain)\n");
    QString head = QStringLiteral("%1 %2 %3  %4 %5").arg("form", -9).arg("kind", -22).arg("pics", 4).arg("words", 6).arg("plain", 6);
    for (const QString &l : besideLabels)
        head += QStringLiteral(" %1").arg(l.left(6), 6);
    head += QStringLiteral("  %1 %2 %3").arg("figs", 5).arg("chg", 4).arg("plain", 5);
    for (const QString &l : besideLabels)
        head += QStringLiteral(" %1").arg(l.left(5), 5);
    head += QStringLiteral("  %1 %2  %3").arg("inv", 4).arg("plain", 5).arg("cpu", 5);
    std::printf("%s\n", qPrintable(head));
    const int besides = int(besideLabels.size());
    for (const QString &form : allForms()) {
        Tally whole;
        QMap<QString, Tally> byKind;
        for (const Picture &p : pictures) {
            if (p.family == form && p.ours.ran) {
                whole.add(p);
                byKind[p.screen.kind].add(p);
            }
        }
        if (whole.pictures == 0)
            continue;
        printSummaryLine(form, QStringLiteral("(all)"), whole, besides);
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            printSummaryLine(QString(), it.key(), it.value(), besides);
    }
    std::printf("\npictures more than %.2f under the plain program or a run beside\n", kPlainMargin);
    int under = 0;
    for (const Picture &p : pictures) {
        if (!p.ours.ran || p.textless())
            continue;
        QStringList over;
        if (p.underPlain())
            over << QStringLiteral("plain %1").arg(p.plain.words.share, 0, 'f', 3);
        for (qsizetype i = 0; i < p.beside.size() && i < besideLabels.size(); ++i) {
            if (p.beside.at(i) && p.ours.words.share < p.beside.at(i)->share - kPlainMargin)
                over << QStringLiteral("%1 %2").arg(besideLabels.at(i)).arg(p.beside.at(i)->share, 0, 'f', 3);
        }
        if (over.isEmpty())
            continue;
        ++under;
        std::printf("    %-26s %-34s ours %.3f  %s\n", qPrintable(p.set), qPrintable(p.name), p.ours.words.share,
                    qPrintable(over.join(", ")));
    }
    if (under == 0)
        std::printf("    none\n");
}

// Makes the picture and writes it (and, to keep, its truth) into `dir`.
bool makeFile(Picture &p, const QString &dir, bool keep)
{
    Made made = p.make();
    const QString base = QDir(dir).filePath(p.stem());
    p.path = base + QLatin1Char('.') + made.suffix;
    bool written = made.bytes.isEmpty() ? !made.screen.image.isNull() && made.screen.image.save(p.path) : writeFile(p.path, made.bytes);
    if (written && made.suffix == QLatin1String("heic")) {
        p.plainPath = base + QStringLiteral(".plain.png");
        written = heicImage(made.bytes).save(p.plainPath);
    }
    if (!written) {
        std::printf("%s: cannot make or write %s\n", qPrintable(p.name), qPrintable(p.path));
        return false;
    }
    p.dropped = made.dropped;
    p.screen = std::move(made.screen);
    // What was read is scored against the truth alone.
    p.screen.image = QImage();
    if (keep)
        writeFile(base + QStringLiteral(".truth.json"), p.screen.truthJson());
    return true;
}

void keepReadings(const QString &dir, const Picture &p)
{
    const QString base = QDir(dir).filePath(p.stem());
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
                     "usage: bench_recognition [--set tune|holdout|both] [--kind <name>]... [--per-kind N] [--forms <form>,...] "
                     "[--captures <dir>] "
                     "[--keep <dir>] [--no-plain] [--jobs N] [--save <file.tsv>] [--beside <label>=<file.tsv>]... [<picture.png>...]\n"
                     "kinds:");
        for (const ScreenKind kind : allScreenKinds())
            std::fprintf(stderr, " %s", qPrintable(screenKindName(kind)));
        std::fprintf(stderr, "\n");
        return 2;
    }
    Options options = *parsed;
    QTemporaryDir scratch;
    const QString dir = options.keep.isEmpty() ? scratch.path() : options.keep;
    QDir().mkpath(dir);

    QList<Beside> beside;
    for (const auto &[label, file] : std::as_const(options.beside)) {
        const std::optional<Beside> b = loadBeside(label, file);
        if (!b) {
            std::fprintf(stderr, "no scores to put beside in %s\n", qPrintable(file));
            return 2;
        }
        beside << *b;
    }

    QList<Picture> pictures;
    QList<std::pair<QString, QString>> files; // set, file
    for (const QString &file : std::as_const(options.files))
        files.append({QStringLiteral("files"), file});
    if (!options.captures.isEmpty()) {
        for (const QString &part : std::as_const(options.sets)) {
            const QDir dir(QDir(options.captures).filePath(part));
            if (!dir.exists()) {
                std::fprintf(stderr, "no captures in %s: run capture.sh first\n", qPrintable(dir.path()));
                return 2;
            }
            for (const QString &png : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
                files.append({QStringLiteral("real-") + part, dir.filePath(png)});
        }
    }
    if (!files.isEmpty()) {
        for (const auto &[set, file] : std::as_const(files)) {
            const QFileInfo info(file);
            QFile truth(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".truth.json"));
            std::optional<DrawnScreen> screen =
                truth.open(QIODevice::ReadOnly) ? DrawnScreen::fromTruthJson(truth.readAll()) : std::nullopt;
            if (!screen) {
                std::printf("%s: no readable truth at %s, skipped\n", qPrintable(file), qPrintable(truth.fileName()));
                continue;
            }
            Picture p = Picture::drawn(set, info.completeBaseName(), {});
            p.screen = *screen;
            p.path = info.absoluteFilePath();
            pictures << p;
        }
    } else {
        pictures = planned(options);
    }
    pictures = inForms(pictures, chosenForms(options));
    if (options.files.isEmpty()) {
        for (const QString &part : std::as_const(options.sets)) {
            const bool holdout = part == QLatin1String("holdout");
            const QList<std::pair<QString, QList<PlannedPhoto>>> photos = {{QStringLiteral("signs"), signPhotos(holdout)},
                                                                           {QStringLiteral("no-text"), textlessPhotos(holdout)}};
            for (const auto &[family, planned] : photos) {
                if (!options.forms.contains(family))
                    continue;
                for (const PlannedPhoto &photo : planned) {
                    Picture p = Picture::drawn(family + QLatin1Char('-') + part, photo.name, {});
                    p.family = family;
                    p.make = [make = photo.make] {
                        PhotoFile file = make();
                        return Made::of(file.screen, file.bytes, file.suffix);
                    };
                    pictures << p;
                }
            }
        }
    }

    std::printf("recognition of %s screenshots: %lld pictures, read %s, %s\n", options.captures.isEmpty() ? "drawn" : "captured",
                (long long)pictures.size(),
                options.jobs > 1   ? qPrintable(QStringLiteral("%1 at once (processor times not told)").arg(options.jobs))
                    : options.jobs ? "one at a time"
                                   : qPrintable(QStringLiteral("as captured one at a time, copies and photos %1 at once (their "
                                                               "processor times not told)")
                                                    .arg(options.jobsFor({}))),
                options.plain ? "beside `tesseract <file> stdout` (OMP_THREAD_LIMIT=1)" : "without the plain program");
    // Words read (share of those drawn, or words invented where none is),
    // table rows read, processor seconds: ours, the plain program's, then
    // each run put beside.
    QStringList besideLabels;
    for (const Beside &b : std::as_const(beside))
        besideLabels << b.label;
    QString head = QStringLiteral("%1 %2 %3  %4 %5").arg("set", -26).arg("picture", -34).arg("words", 5).arg("ours", 7).arg("plain", 7);
    for (const QString &l : std::as_const(besideLabels))
        head += QStringLiteral(" %1").arg(l.left(7), 7);
    head += QStringLiteral("  %1 %2").arg("rows", 5).arg("plain", 5);
    for (const QString &l : std::as_const(besideLabels))
        head += QStringLiteral(" %1").arg(l.left(5), 5);
    head += QStringLiteral("  %1 %2 %3").arg("figs", 4).arg("chg", 3).arg("plain", 5);
    for (const QString &l : std::as_const(besideLabels))
        head += QStringLiteral(" %1").arg(l.left(5), 5);
    head += QStringLiteral("  %1 %2 %3").arg("cpu s", 6).arg("plain", 6).arg("ratio", 5);
    for (const QString &l : std::as_const(besideLabels))
        head += QStringLiteral(" %1").arg(l.left(6), 6);
    std::printf("%s  %6s  variant\n", qPrintable(head), "wall s");
    QElapsedTimer total;
    total.start();
    for (qsizetype start = 0, end = 0; start < pictures.size(); start = end) {
        // A batch of one family; its pictures are made at once, as they are
        // read.
        const int jobs = options.jobsFor(pictures.at(start).family);
        const bool timed = jobs == 1;
        for (end = start; end < pictures.size() && end - start < jobs && pictures.at(end).family == pictures.at(start).family;)
            ++end;
        std::vector<char> made(size_t(end - start), 1);
        std::vector<std::thread> makers;
        for (qsizetype i = start; i < end; ++i) {
            if (pictures[i].make)
                makers.emplace_back([&, i] { made[size_t(i - start)] = makeFile(pictures[i], dir, !options.keep.isEmpty()); });
        }
        for (std::thread &t : makers)
            t.join();
        QList<Picture *> batch;
        for (qsizetype i = start; i < end; ++i) {
            if (made[size_t(i - start)])
                batch << &pictures[i];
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
            p->ours.figures = scoreFigures(p->screen, p->ours.text);
            p->ours.invented = p->ours.words.drawn == 0 ? inventedWords(p->ours.text) : 0;
            if (p->plain.ran) {
                p->plain.words = scoreWords(p->screen, p->plain.text);
                p->plain.rows = scoreRows(p->screen, p->plain.text);
                p->plain.figures = scoreFigures(p->screen, p->plain.text);
                p->plain.invented = p->ours.words.drawn == 0 ? inventedWords(p->plain.text) : 0;
            }
            for (const Beside &b : std::as_const(beside)) {
                const auto it = b.scores.constFind(tsvKey(p->set, p->name));
                p->beside << (it == b.scores.cend() ? std::nullopt : std::optional<Scores>(*it));
            }
            printPicture(*p);
            if (!options.keep.isEmpty())
                keepReadings(dir, *p);
            // The picture is read; only its truth and scores are needed now.
            p->screen.image = QImage();
            if (options.keep.isEmpty() && p->make) {
                QFile::remove(p->path);
                if (!p->plainPath.isEmpty())
                    QFile::remove(p->plainPath);
            }
        }
    }

    std::printf("\nper kind (share of drawn words read; rows: neighbouring table cells read on one line; invented: words read on "
                "pictures without text)\n");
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
            it.value().print(set + QLatin1Char(' ') + it.key(), besideLabels);
    }
    std::printf("\nper set\n");
    for (const QString &set : std::as_const(sets))
        bySet[set].print(set, besideLabels);
    printSummary(pictures, besideLabels);
    std::printf("\ngoals\n");
    for (const QString &set : std::as_const(sets))
        bySet[set].printGoals(set);
    if (!options.save.isEmpty()) {
        if (writeFile(options.save, savedScores(pictures)))
            std::printf("\nscores saved in %s\n", qPrintable(options.save));
        else
            std::printf("\ncannot write %s\n", qPrintable(options.save));
    }
    std::printf("\nwhole run %.0f s%s\n", total.nsecsElapsed() / 1e9,
                options.keep.isEmpty() ? "" : qPrintable(QStringLiteral("; pictures, truths and readings in ") + dir));
    AnalysisPool::stop();
    return 0;
}
