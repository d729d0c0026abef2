// xterm showing files we wrote: a long listing, a log, source code and a
// manual page, in an Xft or a core bitmap font and in several colour pairs.
#include "Capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace brisolt::capture {

namespace {

// A terminal font. Either xft names a scalable family used at `points` size, or core names an X
// core font.
struct Face {
    QString xft; // empty: a core font
    int points = 0;
    QString core;
};

// A foreground and background colour pair. The name appears in the shot's variant label.
struct Colours {
    const char *name;
    QString fg, bg;
};

// Greedy word wrap by character count. Each output line starts with indent, and width includes the
// indent. Words are never split, so a word longer than the width gets a line of its own. Text with
// no words gives an empty list. For example, "aa bb cc" at width 5 gives ["aa bb", "cc"].
QStringList wrapChars(const QString &text, int width, const QString &indent = {})
{
    QStringList out;
    QString line = indent;
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The size check against the indent stops an indent-only line from being emitted when the
        // first word is already too long.
        if (line.size() > indent.size() && line.size() + 1 + w.size() > width) {
            out << line;
            line = indent;
        }
        line += (line.size() > indent.size() ? QStringLiteral(" ") : QString()) + w;
    }
    if (line.size() > indent.size())
        out << line;
    return out;
}

QString monthDay(const QDate &d)
{
    // Uses the C locale so the month is an English abbreviation on any system. The day is
    // right-aligned to two columns, as ls does: "Mar  5".
    return QLocale::c().toString(d, QStringLiteral("MMM")) + QStringLiteral(" %1").arg(d.day(), 2);
}

// Fakes an ls -l session. Its line count is n plus 3, which is at most rows minus 1, so the output
// never scrolls the window.
QStringList listing(Content &c, int cols, int rows)
{
    const QString user = c.firstName().toLower();
    const QString prompt =
        QStringLiteral("%1@%2:~/%3$ ")
            .arg(user, c.pick({"laptop", "devbox", "atlas", "nova"}), c.pick({"projects", "Documents", "work/reports", "src"}));
    QStringList out = {prompt + QStringLiteral("ls -l"), QStringLiteral("total %1").arg(c.between(20, 9000))};
    const int n = std::min(rows - 4, c.between(14, 40));
    for (int i = 0; i < n; ++i) {
        const bool dir = c.chance(0.2);
        const QDate d = c.date(2024, 2025);
        // A negative field width left-justifies the owner and group columns, and a positive width
        // right-aligns the link count, size and time-or-year columns.
        const QString line = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                                 .arg(dir ? "drwxr-xr-x" : c.pick({"-rw-r--r--", "-rwxr-xr-x", "-rw-------", "-rw-rw-r--"}))
                                 .arg(dir ? c.between(2, 9) : 1, 2)
                                 .arg(user, -8)
                                 .arg(c.pick({"staff", "users", user}), -8)
                                 .arg(dir ? 4096 : c.between(12, 9999999), 8)
                                 .arg(monthDay(d))
                                 .arg(c.chance(0.7) ? c.time() : QString::number(d.year()), 5)
                                 .arg(dir ? c.pick({"archive", "build", "docs", "scripts", "assets", "tests"}) : c.fileName());
        // Cutting each line to cols minus 1 keeps it from wrapping onto a second terminal row.
        out << line.left(cols - 1);
    }
    // The trailing prompt is trimmed so it ends at "$".
    out << prompt.trimmed();
    return out;
}

QStringList log(Content &c, int cols, int rows)
{
    QStringList out;
    // Log lines start at a seeded date and time. Each line adds between 3 ms and 40 s, so the
    // timestamps always rise.
    QDateTime t(c.date(2024, 2025), QTime(c.between(0, 22), c.between(0, 59), c.between(0, 59)));
    const int n = std::min(rows - 2, c.between(16, 44));
    for (int i = 0; i < n; ++i) {
        t = t.addMSecs(c.between(3, 40000));
        // INFO makes up three of the six entries.
        const QString level = c.pick({"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"});
        QString message;
        switch (c.between(0, 4)) {
        case 0:
            message = QStringLiteral("Request completed in %1 ms (GET /api/%2/%3)")
                          .arg(c.between(2, 900))
                          .arg(c.identifier().toLower())
                          .arg(c.between(1, 9999));
            break;
        case 1: message = QStringLiteral("%1: %2").arg(c.identifier(), c.sentence(4, 9).toLower()); break;
        case 2:
            message = QStringLiteral("Connected to %1:%2 after %3 retries").arg(c.domain()).arg(c.between(1024, 9999)).arg(c.between(0, 5));
            break;
        case 3: message = QStringLiteral("Wrote %1 to %2").arg(c.fileSize(), c.fileName()); break;
        default: message = QStringLiteral("Session %1 closed by %2").arg(c.hash(8), c.email(c.fullName()));
        }
        const QString line = QStringLiteral("%1 %2 [worker-%3] %4")
                                 .arg(t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), level.leftJustified(5))
                                 .arg(c.between(1, 8))
                                 .arg(message);
        // Only the first wrapped piece is kept, cutting the line at a word boundary. The line
        // always holds a timestamp, so first() never sees an empty list.
        out << wrapChars(line, cols - 1, {}).first();
    }
    return out;
}

QStringList source(Content &c, int cols, int rows)
{
    QStringList out = {QStringLiteral("#include <stdio.h>"), QStringLiteral("#include \"%1.h\"").arg(c.identifier().toLower()), QString()};
    // Appends blocks of a wrapped comment plus a small function until there are at least rows
    // minus 12 lines. The trims below then cut each line to cols minus 1 and drop any overshoot
    // past rows minus 1.
    while (out.size() < rows - 12) {
        const QString fn = c.identifier(), arg = c.identifier(), total = c.identifier(), item = c.identifier();
        for (const QString &l : wrapChars(c.sentence(6, 14), std::min(cols - 4, 76), QStringLiteral("// ")))
            out << l;
        out << QStringLiteral("static int %1(const struct %2 *%3, size_t count)").arg(fn, c.identifier().toLower(), arg)
            << QStringLiteral("{") << QStringLiteral("    int %1 = %2;").arg(total).arg(c.between(0, 9))
            << QStringLiteral("    for (size_t i = 0; i < count; ++i) {")
            << QStringLiteral("        if (%1[i].%2 > %3)").arg(arg, item).arg(c.between(1, 500))
            << QStringLiteral("            %1 += %2[i].%3;").arg(total, arg, item) << QStringLiteral("    }")
            << QStringLiteral("    return %1;").arg(total) << QStringLiteral("}") << QString();
    }
    for (QString &l : out)
        l = l.left(cols - 1);
    while (out.size() > rows - 1)
        out.removeLast();
    return out;
}

QStringList manual(Content &c, int cols, int rows)
{
    // Underscores are removed from the tool name, so the header title is one upper-case word
    // followed by "(1)".
    const QString tool = c.identifier().toLower().remove(QLatin1Char('_'));
    const QString title = tool.toUpper() + QStringLiteral("(1)");
    const QString middle = QStringLiteral("User Commands");
    // Centres "User Commands" between two copies of the title. With 80 cols and a 7-character
    // title, the gap is (79 − 14 − 13) / 2 = 26, so the header is exactly 79 characters. The gap
    // never drops below 1.
    const int gap = std::max(1, (cols - 1 - 2 * int(title.size()) - int(middle.size())) / 2);
    QStringList out = {title + QString(gap, QLatin1Char(' ')) + middle + QString(gap, QLatin1Char(' ')) + title,
                       QString(),
                       QStringLiteral("NAME"),
                       QStringLiteral("       %1 - %2").arg(tool, c.sentence(4, 7).toLower()),
                       QString(),
                       QStringLiteral("SYNOPSIS"),
                       QStringLiteral("       %1 [OPTION]... [FILE]...").arg(tool),
                       QString(),
                       QStringLiteral("DESCRIPTION")};
    // Body text is indented 7 spaces and option descriptions 14, as in a man page, and the whole
    // page is cut to rows minus 1.
    out << wrapChars(c.sentences(3), cols - 4, QStringLiteral("       "));
    out << QString() << QStringLiteral("OPTIONS");
    for (const char *option : {"-a, --all", "-l, --long", "-r, --reverse", "-s, --size", "-q, --quiet"}) {
        out << QStringLiteral("       ") + QString::fromLatin1(option);
        out << wrapChars(c.sentence(8, 16), cols - 4, QStringLiteral("              "));
    }
    while (out.size() > rows - 1)
        out.removeLast();
    return out;
}

// The window's place and size in screen pixels, once it is shown.
std::optional<QRect> windowNamed(const QString &title)
{
    QProcess info;
    // Gives up when xwininfo does not finish within 5 s, exits non-zero, or reports a window that
    // is not yet viewable. A label missing from its output is read as 0.
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    if (!info.waitForFinished(5000) || info.exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto number = [&](const char *label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(text).captured(1).toInt();
    };
    if (!text.contains(QLatin1String("IsViewable")))
        return std::nullopt;
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// Writes the seeded text to a file and shows it with cat in an xterm placed on screen. It then
// finds the window and records a box for each word, computed from the character grid.
Shot terminal(const Stage &stage, QList<QObject *> &keep, int what)
{
    Content c(stage.seed, 300 + quint32(what));
    static const QList<Face> xft = {
        {"DejaVu Sans Mono", 9, {}}, {"DejaVu Sans Mono", 11, {}}, {"DejaVu Sans Mono", 14, {}}, {"Liberation Mono", 11, {}}};
    static const QList<Face> core = {{{}, 0, "fixed"}, {{}, 0, "9x15"}, {{}, 0, "8x13"}, {{}, 0, "10x20"}};
    static const QList<Colours> colours = {{"white on black", "#e5e5e5", "#000000"},
                                           {"green on black", "#33ff66", "#000000"},
                                           {"black on white", "#000000", "#ffffff"},
                                           {"solarized dark", "#839496", "#002b36"},
                                           {"solarized light", "#586e75", "#fdf6e3"}};
    // The parity of seed plus what chooses between core and Xft fonts, so for one seed the four
    // scenes alternate between the two.
    const Face face = (stage.seed + quint32(what)) % 2 ? c.pickOf(core) : c.pickOf(xft);
    const Colours pair = c.pickOf(colours);
    keep << desktop(stage, c);
    // About the cell of each face at 96 dpi, to choose a size that fits.
    const QSize cellGuess = face.xft.isEmpty() ? QSize(face.core == QLatin1String("fixed") ? 6 : face.core.section('x', 0, 0).toInt(),
                                                       face.core == QLatin1String("fixed") ? 13 : face.core.section('x', 1, 1).toInt())
                                               : QSize(face.points * 96 / 72 * 6 / 10 + 1, face.points * 96 / 72 * 12 / 10 + 1);
    // The random size is capped so the grid fits the screen less 40 px. For example, a 1920 px
    // wide screen and 9 px cells allow 208 columns.
    const int cols = std::min(c.between(80, 130), (stage.screen.width() - 40) / cellGuess.width());
    const int rows = std::min(c.between(24, 50), (stage.screen.height() - 40) / cellGuess.height());
    QStringList lines;
    switch (what) {
    case 0: lines = listing(c, cols, rows); break;
    case 1: lines = log(c, cols, rows); break;
    case 2: lines = source(c, cols, rows); break;
    default: lines = manual(c, cols, rows);
    }
    // The file name carries what and seed, so different scenes and seeds never write to the same
    // file.
    const QString file = QDir(stage.workDir).filePath(QStringLiteral("terminal-%1-%2.txt").arg(what).arg(stage.seed));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file));
    f.close();
    const int border = 4;
    // Picks a random position that keeps the estimated window, including its borders and a 10 px
    // margin, on screen, and falls back to 0 when the window is too large.
    const QPoint at(c.between(0, std::max(0, stage.screen.width() - cols * cellGuess.width() - 2 * border - 10)),
                    c.between(0, std::max(0, stage.screen.height() - rows * cellGuess.height() - 2 * border - 10)));
    const QString title = QStringLiteral("bench-terminal-%1-%2").arg(what).arg(stage.seed);
    // The -T title is how windowNamed finds the window later. +sb removes the scrollbar, and a
    // cursor colour equal to the background keeps the cursor from showing.
    QStringList args = {QStringLiteral("-T"),
                        title,
                        QStringLiteral("-geometry"),
                        QStringLiteral("%1x%2+%3+%4").arg(cols).arg(rows).arg(at.x()).arg(at.y()),
                        QStringLiteral("+sb"),
                        QStringLiteral("-b"),
                        QString::number(border),
                        QStringLiteral("-fg"),
                        pair.fg,
                        QStringLiteral("-bg"),
                        pair.bg,
                        QStringLiteral("-cr"),
                        pair.bg};
    if (face.xft.isEmpty())
        args << QStringLiteral("-fn") << face.core;
    else
        args << QStringLiteral("-fa") << face.xft << QStringLiteral("-fs") << QString::number(face.points);
    // The file, then no cursor, then nothing more.
    args << QStringLiteral("-e") << QStringLiteral("sh") << QStringLiteral("-c")
         << QStringLiteral("cat \"$0\"; printf '\\033[?25l'; exec sleep 600") << file;
    auto *xterm = new QProcess;
    keep << xterm;
    // xterm's error output goes to this process's stderr. The QProcess is held in keep so the
    // terminal stays open after this call returns.
    xterm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xterm->start(QStringLiteral("xterm"), args);
    if (!xterm->waitForStarted(5000))
        qFatal("xterm did not start: is it installed (tools/debian-packages.txt)?");
    std::optional<QRect> shown;
    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms, for up to 15 s, until the titled window is mapped and viewable.
    while (!(shown = windowNamed(title)) && waited.elapsed() < 15000)
        QThread::msleep(100);
    if (!shown)
        qFatal("the terminal window did not show");
    // The cell size is measured from the real window, not from the guess, by dividing the area
    // inside the border by cols and rows.
    const QSizeF cell((shown->width() - 2.0 * border) / cols, (shown->height() - 2.0 * border) / rows);
    const QPointF origin = QPointF(shown->topLeft()) / stage.scale + QPointF(border, border);
    static const QRegularExpression word(QStringLiteral("\\S+"));
    for (int i = 0; i < lines.size(); ++i) {
        QList<DrawnWord> words;
        for (auto it = word.globalMatch(lines.at(i)); it.hasNext();) {
            const auto m = it.next();
            words.append({m.captured(),
                          QRectF(origin.x() + m.capturedStart() * cell.width(), origin.y() + i * cell.height(),
                                 m.capturedLength() * cell.width(), cell.height())
                              .toAlignedRect(),
                          -1});
        }
        // The words are added one line at a time, each with the window's region.
        Truth::instance().addWords(title, words, QRegion(*shown));
    }
    const QString font = face.xft.isEmpty() ? face.core : QStringLiteral("%1 %2pt").arg(face.xft).arg(face.points);
    return {QStringLiteral("Xterm"),
            QStringLiteral("%1x%2 xterm %3x%4, %5, %6").arg(shown->width()).arg(shown->height()).arg(cols).arg(rows).arg(font, pair.name)};
}

} // namespace

QList<SceneEntry> terminalScenes()
{
    QList<SceneEntry> out;
    const QStringList names = {"xterm-listing", "xterm-log", "xterm-source", "xterm-manual"};
    // The position of a name in this list is the what value passed to terminal, so the order must
    // follow terminal's switch: 0 listing, 1 log, 2 source, and anything else manual.
    for (int what = 0; what < names.size(); ++what) {
        out.append(
            {names.at(what), [what](const Stage &s, QList<QObject *> &keep) { return terminal(s, keep, what); }, {1}, false, false, 2});
    }
    return out;
}

} // namespace brisolt::capture
