// Application windows: settings, terminals, an editor, chat, a browser, files
// and mail.
#include "ScreenKinds.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainterPath>

namespace brisolt::test::screens {

namespace {

// A sidebar of labels, one picked out; returns its width.
qreal paintSidebar(Scene &scene, const QRectF &bar, const QStringList &items, int selected, const QFont &font, qreal top, qreal step)
{
    const Palette &p = scene.colors();
    scene.canvas.fill(bar, p.sidebar);
    qreal y = bar.top() + top;
    // Rows stop either when the items run out or when the next one would cross the bar's bottom,
    // so a long list is cut off. A `selected` of -1 or past the end picks out no row.
    for (int i = 0; i < items.size() && y + step < bar.bottom(); ++i) {
        const QRectF row(bar.left() + 8, y, bar.width() - 16, step - 4);
        if (i == selected)
            scene.canvas.fill(row, p.selection, 6);
        // Each row gets a dot 16 px in from its left, with the label starting 32 px in, past the
        // dot.
        scene.canvas.circle(QPointF(row.left() + 16, row.center().y()), 6, p.muted);
        scene.canvas.text(items.at(i), font, p.text, row.adjusted(32, 0, 0, 0));
        y += step;
    }
    return bar.width();
}

void paintSwitch(Scene &scene, QPointF at, bool on)
{
    const Palette &p = scene.colors();
    // The 11 px corner radius on a 22 px tall track turns it into a pill. The knob sits 11 px from
    // the end that matches `on`, at the centre of that rounded end.
    const QRectF track(at, QSizeF(40, 22));
    scene.canvas.fill(track, on ? p.accent : p.border, 11);
    scene.canvas.circle(QPointF(on ? track.right() - 11 : track.left() + 11, track.center().y()), 8, Qt::white);
}

// A drop-down showing `value`, right-aligned at `right`; its left edge.
qreal paintDropDown(Scene &scene, qreal right, qreal centreY, const QString &value, const QFont &font)
{
    const Palette &p = scene.colors();
    // The extra 46 px is 12 px of left padding plus room for the chevron, which runs from 22 to 12
    // px inside the right edge.
    const qreal width = advance(value, font) + 46;
    const QRectF box(right - width, centreY - 15, width, 30);
    scene.canvas.fill(box, p.raised, 6);
    scene.canvas.outline(box, p.border, 6);
    scene.canvas.text(value, font, p.text, box.adjusted(12, 0, 0, 0));
    QPainterPath chevron;
    chevron.moveTo(box.right() - 22, centreY - 2);
    chevron.lineTo(box.right() - 17, centreY + 3);
    chevron.lineTo(box.right() - 12, centreY - 2);
    // The chevron is stroked straight on the painter with no brush, so only its V-shaped line is
    // drawn.
    scene.canvas.painter().setPen(QPen(p.secondary, 1.6));
    scene.canvas.painter().setBrush(Qt::NoBrush);
    scene.canvas.painter().drawPath(chevron);
    // Returns the left edge so the caller can end the row's label before the box.
    return box.left();
}

} // namespace

void paintSettingsDialog(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    // 0: a small quiet dialog of tabs, its text straight on its ground and
    // nothing bright around it; 1: a window with a sidebar of sections, flat;
    // 2: the same with its rows on lighter cards.
    const int style = scene.arrangement >= 0 ? scene.arrangement : c.pickOf(QList<int>{0, 1, 1, 2, 2, 2});
    // A non-negative arrangement forces the style. Otherwise it is picked from a list that holds 1
    // twice and 2 three times. Only style 2 draws cards.
    const bool compact = style == 0, flat = style < 2;
    const QRectF area = paintDesktop(scene, !compact);
    const QSizeF wanted = compact ? QSizeF(c.between(620, 720), c.between(500, 560)) : QSizeF(c.between(900, 1040), c.between(620, 720));
    // The wanted size is clamped so the window keeps at least 60 px across and 50 px down inside
    // the desktop area.
    const QSizeF size(std::min(area.width() - 60, wanted.width()), std::min(area.height() - 50, wanted.height()));
    // The offset range shrinks as the window grows. With an area 1280 wide and a window 1000 wide,
    // x is 30 to 250 px in; when the width was clamped to area - 60, the range is just 30.
    const QRectF frame(area.left() + c.between(30, int(area.width() - size.width()) - 30),
                       area.top() + c.between(20, int(area.height() - size.height()) - 20), size.width(), size.height());
    // Six translucent rounded layers, widest first (-12, -4, +12, +18 at i = 6), stack up darkest
    // near the frame. They reach further down than up, so the shadow falls below the window.
    for (int i = 6; i > 0; --i)
        canvas.fill(frame.adjusted(-i * 2, -i + 2, i * 2, i * 3), QColor(0, 0, 0, 16), 10 + i);
    const QString app = c.pick({"Settings", "Preferences", "System Settings"});
    const QRectF in = paintWindow(scene, frame, app);
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), bold = scene.sans(px, QFont::DemiBold), title = scene.sans(px + 6, QFont::Bold);
    const QFont small = scene.sans(std::max(12, px - 1));

    const QStringList sections = {"General",  "Appearance", "Notifications", "Privacy & Security",
                                  "Accounts", "Keyboard",   "Displays",      "Sound",
                                  "Network",  "Storage",    "Updates",       "About"};
    // Only the first seven of the twelve sections are chosen, so the tab or title always shows one
    // of them.
    const int current = c.between(0, 6);
    qreal sideWidth = 0;
    for (const QString &s : sections)
        sideWidth = std::max(sideWidth, advance(s, body));
    // The widest label plus 72 px leaves room for the sidebar's 40 px text inset and a margin. A
    // compact dialog has no sidebar, so its content starts at the window's edge.
    sideWidth = compact ? 0 : sideWidth + 72;
    Look look = scene.look;
    // Flat styles give the sidebar and cards the window colour, so they blend into the ground.
    // paintWindow already ran with the scene's own look; only the helpers below, given `inside`,
    // see the flattened colours.
    if (flat)
        look.colors.sidebar = look.colors.raised = look.colors.window;
    Scene inside{canvas, look, c, scene.arrangement};
    const Palette &p = inside.colors();
    // 70 px at the bottom is kept for the Apply/Cancel buttons, which are placed 52 px above the
    // window's bottom.
    QRectF main = in.adjusted(sideWidth + 28, 20, -28, -70);
    if (compact) {
        // A compact dialog shows two tabs, the current section and "Advanced". Only the first is
        // highlighted, and the settings list starts 52 px down, below the 32 px tab strip.
        const QStringList tabs = {sections.at(current), QStringLiteral("Advanced")};
        qreal tx = main.left();
        for (int i = 0; i < tabs.size(); ++i) {
            const qreal w = advance(tabs.at(i), bold) + 28;
            if (i == 0)
                canvas.fill(QRectF(tx, main.top(), w, 32), p.selection, 6);
            canvas.text(tabs.at(i), bold, p.text, QRectF(tx, main.top(), w, 32), Qt::AlignHCenter);
            tx += w + 6;
        }
        main.setTop(main.top() + 52);
    } else {
        const QRectF bar(in.left(), in.top(), sideWidth, in.height());
        canvas.fill(bar, p.sidebar);
        const QRectF search(bar.left() + 10, bar.top() + 12, bar.width() - 20, 30);
        if (flat)
            canvas.outline(search, p.border, 6);
        else
            canvas.fill(search, p.raised, 6);
        canvas.text(QStringLiteral("Search settings"), body, p.muted, search.adjusted(12, 0, 0, 0));
        // The section list starts 50 px down, under the 30 px search field placed 12 px from the
        // top.
        paintSidebar(inside, bar.adjusted(0, 50, 0, 0), sections, current, body, 6, lineHeight(body) + 16);
        canvas.line(bar.topRight(), bar.bottomRight(), p.border);
        canvas.text(sections.at(current), title, p.text, main.topLeft());
        main.setTop(main.top() + lineHeight(title, 1.8));
    }
    qreal y = main.top();
    struct Setting {
        QString label;
        QString help;
        // Each setting's value is chosen while the pool is built, whether or not its row ends up
        // shown.
        int control; // 0 switch, 1 drop-down, 2 button
        QString value;
    };
    const QList<Setting> pool = {
        {"Show notification previews", "Display message text on the lock screen", 0, {}},
        {"Automatic updates", "Download and install updates overnight", 0, {}},
        {"Theme", "Choose how windows and menus look", 1, c.pick({"Dark", "Light", "Automatic"})},
        {"Accent colour", {}, 1, c.pick({"Blue", "Purple", "Green", "Orange"})},
        {"Text size", "Applies to menus and window titles", 1, c.pick({"Default", "Large", "Larger"})},
        {"Start at login", {}, 0, {}},
        {"Language", {}, 1, c.pick({"English (United States)", "English (UK)", "Deutsch", "Nederlands"})},
        {"Do not disturb", "Silence calls and alerts until tomorrow", 0, {}},
        {"Default browser", {}, 1, c.pick({"Firefox", "Chromium", "Epiphany"})},
        {"Backup location", c.pick({"/home/", "/media/backup/"}) + c.firstName().toLower(), 2, QStringLiteral("Change...")},
        {"Clear cached data", QStringLiteral("%1 used by cached files").arg(c.fileSize()), 2, QStringLiteral("Clear")},
        {"Lock screen after", {}, 1, c.pick({"5 minutes", "15 minutes", "1 hour", "Never"})},
        {"Share usage statistics", "Helps improve this system", 0, {}},
        {"Time zone", {}, 1, c.pick({"Europe/Amsterdam", "America/Chicago", "Asia/Tokyo"})},
    };
    QList<int> order;
    // Each index goes in at a position from 0 to the list's length, building a shuffled order that
    // still holds every setting once. Example: 0 gives [0], then 1 gives [1, 0] or [0, 1].
    for (int i = 0; i < pool.size(); ++i)
        order.insert(c.between(0, int(order.size())), i);
    int groupsLeft = 3;
    for (int k = 0; k < order.size(); ++k) {
        // A group heading comes before rows 0, 4 and 8 of the order, three at most. If a heading
        // and 60 px more will not fit, the list stops there.
        if (groupsLeft > 0 && k % 4 == 0) {
            if (y + lineHeight(small, 1.9) + 60 > main.bottom())
                break;
            canvas.text(c.pick({"Behaviour", "Display", "Privacy", "Startup", "Advanced", "Files", "Region"}), small, p.muted,
                        QPointF(main.left(), y + 6));
            y += lineHeight(small, 1.9);
            --groupsLeft;
        }
        const Setting &s = pool.at(order.at(k));
        // Compact dialogs leave out switches. This comes after the heading check, so a heading can
        // stand over fewer rows.
        if (compact && s.control == 0)
            continue;
        // Rows without help are 44 px tall. Rows with help hold a body line, a small line and 26
        // px of padding.
        const qreal rowHeight = s.help.isEmpty() ? 44 : lineHeight(body) + lineHeight(small) + 26;
        // The list ends at the first row that does not fit; shorter rows further on are not tried.
        if (y + rowHeight > main.bottom())
            break;
        const QRectF row(main.left(), y, main.width(), rowHeight);
        // On carded styles only the first row of each group of four gets rounded corners.
        if (!flat)
            canvas.fill(row, p.raised, k % 4 == 0 ? 8 : 0);
        qreal controlLeft = row.right() - 16;
        if (s.control == 0) {
            // The 40 px track starts 56 px from the row's right edge, so it ends 16 px in. The
            // label may then run up to 60 px from the right.
            paintSwitch(inside, QPointF(row.right() - 56, row.center().y() - 11), c.chance(0.6));
            controlLeft = row.right() - 60;
        } else if (s.control == 1) {
            controlLeft = paintDropDown(inside, row.right() - 14, row.center().y(), s.value, body);
        } else {
            // The button's x subtracts the label's advance plus 28, the same allowance okWidth
            // uses below, to end it about 16 px from the row's right edge.
            controlLeft =
                paintButton(inside, QPointF(row.right() - 16 - advance(s.value, body) - 28, row.center().y() - lineHeight(body) / 2 - 7),
                            s.value, false, body)
                    .left();
        }
        // The label stops 40 px before the control: 16 px of left inset plus a 24 px gap.
        const qreal labelWidth = controlLeft - row.left() - 40;
        if (s.help.isEmpty()) {
            canvas.text(fitting(s.label, body, labelWidth), body, p.text, row.adjusted(16, 0, 0, 0));
        } else {
            canvas.text(fitting(s.label, body, labelWidth), body, p.text, QPointF(row.left() + 16, row.top() + 11));
            canvas.text(fitting(s.help, small, labelWidth), small, p.secondary,
                        QPointF(row.left() + 16, row.top() + 13 + lineHeight(body)));
        }
        // The row separator uses the window colour, so on carded styles it shows as a thin gap
        // between cards.
        canvas.line(QPointF(row.left() + 16, row.bottom()), QPointF(row.right() - 16, row.bottom()), p.window);
        y += rowHeight + 1;
    }
    const QFont buttonFont = scene.sans(px, QFont::DemiBold);
    const QString ok = c.pick({"Apply", "Save", "Done"});
    const qreal okWidth = advance(ok, buttonFont) + 28;
    // The confirming button sits 24 px from the right edge and is the highlighted one except in
    // compact dialogs. Cancel goes 12 px to its left, at the same height.
    const QRectF done = paintButton(inside, QPointF(in.right() - 24 - okWidth, in.bottom() - 52), ok, !compact, buttonFont);
    paintButton(inside, QPointF(done.left() - 12 - advance(QStringLiteral("Cancel"), buttonFont) - 28, done.top()),
                QStringLiteral("Cancel"), false, buttonFont);
}

void paintTerminal(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const QRectF area = paintDesktop(scene);
    // Arrangement 0 draws one long listing. Arrangements 1 and 2 mix several commands, and 2
    // splits the screen into two windows only when the area is wider than 1100 px.
    const int arrangement = scene.arrangement >= 0 ? scene.arrangement : c.between(0, 2);
    const bool dark = scene.look.dark;
    static const QList<QColor> darkGrounds = {QColor(0x1e1e1e), QColor(0x300a24), QColor(0x0c0c0c), QColor(0x282c34), QColor(0x002b36)};
    const QColor ground = dark ? c.pickOf(darkGrounds) : QColor(c.chance(0.5) ? 0xffffff : 0xfdf6e3);
    const QColor ink = dark ? QColor::fromHsl(0, 0, c.between(200, 240)) : QColor::fromHsl(0, 0, c.between(20, 60));
    const QColor prompt = dark ? QColor(0x8ae234) : QColor(0x26734d);
    const QColor path = dark ? QColor(0x729fcf) : QColor(0x1f5fa8);
    const QColor folder = dark ? QColor(0x6aa8ff) : QColor(0x1f5fa8);
    const QColor error = dark ? QColor(0xff6b6b) : QColor(0xb3261e);
    const QFont mono = scene.mono(scene.look.textPx), monoBold = scene.mono(scene.look.textPx, QFont::Bold);
    // Rounding up puts each row on a whole pixel at 1.0, 1.1 or 1.2 times the font's line height.
    const qreal step = std::ceil(lineHeight(mono) * c.pickOf(QList<double>{1.0, 1.1, 1.2}));

    const QString user = c.firstName().toLower();
    const QString host = c.pick({"atlas", "pinecrest", "devbox", "thinkpad", "nimbus", "workstation"});
    // The user appears three times among the five owners, so most listed files belong to them.
    const QStringList owners = {user, user, user, QStringLiteral("root"), QStringLiteral("www-data")};
    const QString group = c.pick({"staff", "users", user});

    // A terminal's text box and the y of its next row. Each helper below checks the space left and
    // moves y on only when it draws.
    struct Session {
        QRectF box;
        qreal y;
    };
    const auto promptLine = [&](Session &s, const QString &dir, const QString &command) {
        // No room means nothing is drawn. Callers that ignore the result simply carry on with rows
        // that will also find no room.
        if (s.y + step > s.box.bottom())
            return false;
        canvas.beginRow(false);
        const QString who = user + QLatin1Char('@') + host + QLatin1Char(':');
        qreal x = s.box.left();
        // canvas.text returns the width it drew, which moves x along so the user@host part, the
        // directory and the command sit side by side.
        x += canvas.text(who, monoBold, prompt, QPointF(x, s.y));
        x += canvas.text(dir + QStringLiteral("$"), monoBold, path, QPointF(x, s.y));
        canvas.text(QLatin1Char(' ') + command, mono, ink, QPointF(x, s.y));
        canvas.endRow();
        s.y += step;
        return true;
    };
    const auto plain = [&](Session &s, const QString &line, const QColor &color) {
        // A line wider than the box is left out, not clipped.
        if (s.y + step > s.box.bottom() || advance(line, mono) > s.box.width())
            return false;
        canvas.text(line, mono, color, QPointF(s.box.left(), s.y));
        s.y += step;
        return true;
    };
    // Columns of a listing as one row each, placed where the padded line puts them.
    const auto columns = [&](Session &s, const QStringList &cells, const QList<int> &widths, const QList<bool> &right,
                             const QColor &lastColor) {
        QString line;
        QList<int> starts;
        for (int i = 0; i < cells.size(); ++i) {
            QString cell = cells.at(i);
            if (i < widths.size())
                cell = right.value(i) ? cell.rightJustified(widths.at(i)) : cell.leftJustified(widths.at(i));
            if (i > 0)
                line += QLatin1Char(' ');
            // A right-aligned cell's start skips its padding spaces. Example: widths {4} and cell
            // "42" pad to "  42", so the text starts at column 2. Left-aligned cells pad at the
            // end, so their start needs no shift.
            starts << int(line.size() + (cell.size() - cell.trimmed().size()) * (right.value(i) ? 1 : 0));
            line += cell;
        }
        if (s.y + step > s.box.bottom() || advance(line, mono) > s.box.width())
            return false;
        canvas.beginRow();
        for (int i = 0; i < cells.size(); ++i)
            canvas.text(cells.at(i), i == cells.size() - 1 && lastColor != ink ? monoBold : mono, i == cells.size() - 1 ? lastColor : ink,
                        QPointF(s.box.left() + advance(line.left(starts.at(i)), mono), s.y));
        canvas.endRow();
        s.y += step;
        return true;
    };
    const QString dir = QStringLiteral("~/") + c.pick({"projects/atlas", "work/reports", "src/ledger", "Documents", "code/harbor-api"});
    const auto listing = [&](Session &s, int count) {
        const QString command = c.pick({"ls -l", "ls -la", "ls -lh"});
        // The "-h" form, the only command ending in h, prints sizes such as "4.0K" instead of byte
        // counts.
        const bool human = command.endsWith(QLatin1Char('h'));
        promptLine(s, dir, command);
        plain(s, QStringLiteral("total %1").arg(c.between(40, 9000)), ink);
        QList<QStringList> rows;
        for (int i = 0; i < count; ++i) {
            const bool isDir = c.chance(0.25);
            const bool exec = !isDir && c.chance(0.15);
            const QString perms = isDir ? QStringLiteral("drwxr-xr-x")
                : exec                  ? QStringLiteral("-rwxr-xr-x")
                                        : c.pick({"-rw-r--r--", "-rw-rw-r--", "-rw-------"});
            const QDate when = c.date(2023, 2025);
            QString name =
                isDir ? c.pick({"build", "docs", "scripts", "assets", "tests", "vendor", "migrations", "config", "public"}) : c.fileName();
            if (exec)
                name = c.pick({"deploy.sh", "run-tests", "backup.sh", "configure", "install.sh"});
            // Each row holds the nine shown fields plus a tenth marker, "d" or "x", which only
            // chooses the name's colour.
            rows << QStringList{perms,
                                QString::number(isDir ? c.between(2, 9) : 1),
                                c.pick(owners),
                                group,
                                isDir ? (human ? QStringLiteral("4.0K") : QStringLiteral("4096"))
                                    : human
                                    ? QStringLiteral("%1.%2%3").arg(c.between(1, 9)).arg(c.between(0, 9)).arg(c.pick({"K", "M", "G"}))
                                    : QString::number(c.between(12, 9999999)),
                                QLocale::c().monthName(when.month(), QLocale::ShortFormat),
                                QString::number(when.day()),
                                c.chance(0.7) ? c.time() : QString::number(when.year()),
                                name,
                                isDir      ? QStringLiteral("d")
                                    : exec ? QStringLiteral("x")
                                           : QString()};
        }
        // The first eight columns are padded to their widest entry. The name column keeps width 0,
        // so it is not padded.
        QList<int> widths(9, 0);
        for (const QStringList &r : rows)
            for (int i = 0; i < 8; ++i)
                widths[i] = std::max(widths.at(i), int(r.at(i).size()));
        for (const QStringList &r : rows) {
            const QColor nameColor = r.at(9) == QLatin1String("d") ? folder : r.at(9) == QLatin1String("x") ? prompt : ink;
            // Link counts, sizes, days and times are right-aligned. The listing stops at the first
            // row that does not fit.
            if (!columns(s, r.mid(0, 9), widths, {false, true, false, false, true, false, true, true, false}, nameColor))
                break;
        }
    };
    const auto gitLog = [&](Session &s) {
        promptLine(s, dir, QStringLiteral("git log --oneline -n 8"));
        for (int i = 0; i < 8; ++i) {
            const QString message = c.pick({"Fix", "Add", "Update", "Remove", "Refactor", "Handle"}) + QLatin1Char(' ') + c.identifier()
                + QLatin1Char(' ')
                + c.pick({"when the cache is empty", "for large uploads", "in the invoice export", "before retrying", "on startup"});
            canvas.beginRow(false);
            // The fit test measures "1234567 " with the message, the width of a seven-character
            // hash and its space in a monospace font. endRow is called before returning so the
            // opened row is closed, and the return ends the whole log.
            if (s.y + step > s.box.bottom() || advance(QStringLiteral("1234567 ") + message, mono) > s.box.width()) {
                canvas.endRow();
                return;
            }
            const qreal w = canvas.text(c.hash(7), mono, dark ? QColor(0xe5c07b) : QColor(0x8a6d00), QPointF(s.box.left(), s.y));
            canvas.text(message, mono, ink, QPointF(s.box.left() + w + advance(QStringLiteral(" "), mono), s.y));
            canvas.endRow();
            s.y += step;
        }
    };
    const auto processes = [&](Session &s) {
        promptLine(s, dir, QStringLiteral("ps aux --sort=-%cpu | head"));
        // A width of 0 leaves the command column unpadded.
        const QList<int> widths = {8, 6, 4, 4, 5, 0};
        const QList<bool> right = {false, true, true, true, false, false};
        columns(s, {"USER", "PID", "%CPU", "%MEM", "TIME", "COMMAND"}, widths, right, ink);
        for (int i = 0; i < 7; ++i) {
            // The column results are ignored. A row too wide for the box is skipped on its own, so
            // a shorter one after it can still appear.
            columns(s,
                    {c.pick(owners), QString::number(c.between(300, 98000)),
                     QStringLiteral("%1.%2").arg(c.between(0, 60)).arg(c.between(0, 9)),
                     QStringLiteral("%1.%2").arg(c.between(0, 12)).arg(c.between(0, 9)),
                     QStringLiteral("%1:%2").arg(c.between(0, 59)).arg(c.between(10, 59)),
                     c.pick({"/usr/bin/python3 worker.py", "node server.js", "postgres: writer", "/usr/lib/firefox/firefox",
                             "nginx: worker process", "ssh-agent", "gnome-shell"})},
                    widths, right, ink);
        }
    };
    const auto compile = [&](Session &s) {
        promptLine(s, dir, QStringLiteral("make"));
        const QString file = QStringLiteral("src/") + c.identifier().toLower() + QStringLiteral(".c");
        plain(s, QStringLiteral("cc -O2 -Wall -c ") + file, ink);
        const QString name = c.identifier();
        canvas.beginRow(false);
        // The error line's three pieces are drawn only if a row fits, but the row is opened and
        // closed either way.
        if (s.y + step <= s.box.bottom()) {
            const qreal w = canvas.text(QStringLiteral("%1:%2:%3:").arg(file).arg(c.between(10, 400)).arg(c.between(2, 40)), monoBold, ink,
                                        QPointF(s.box.left(), s.y));
            const qreal e = canvas.text(QStringLiteral(" error:"), monoBold, error, QPointF(s.box.left() + w, s.y));
            const QString rest = QStringLiteral(" '%1' undeclared").arg(name);
            canvas.text(rest, mono, ink, QPointF(s.box.left() + w + e, s.y));
            s.y += step;
        }
        canvas.endRow();
        plain(s, QStringLiteral("make: *** [Makefile:%1: build] Error 1").arg(c.between(12, 90)), ink);
    };

    QList<QRectF> windows;
    if (arrangement == 2 && area.width() > 1100) {
        // Two equal halves with 12 px margins and a 12 px gap. Example: an area 1280 wide gives
        // 622 px each, the second window starting at 646 and ending 12 px before the edge.
        const qreal half = (area.width() - 36) / 2;
        windows << QRectF(area.left() + 12, area.top() + 12, half, area.height() - 24)
                << QRectF(area.left() + 24 + half, area.top() + 12, half, area.height() - 24);
    } else {
        const qreal w = std::min(area.width() - 40, c.between(760, 1200) * 1.0),
                    h = std::min(area.height() - 30, c.between(560, 900) * 1.0);
        // The single window keeps at least 40 px across and 30 px down inside the area and is
        // placed within those margins.
        windows << QRectF(area.left() + c.between(10, int(area.width() - w) - 10), area.top() + c.between(8, int(area.height() - h) - 8), w,
                          h);
    }
    for (int i = 0; i < windows.size(); ++i) {
        const QRectF in = paintWindow(scene, windows.at(i), user + QLatin1Char('@') + host + QStringLiteral(": ") + dir);
        canvas.fill(in, ground);
        Session s{in.adjusted(10, 8, -10, -8), in.top() + 8};
        if (arrangement == 0) {
            // The listing takes the box's whole height less three rows, for the command, the
            // "total" line and the closing prompt, and holds at most 32 rows. Example: a 600 px
            // box with 20 px rows holds 27 entries.
            listing(s, std::min(32, int(s.box.height() / step) - 3));
        } else {
            // Shifting the start by the window's index makes the second window open with a
            // different command from the first. Another command starts only while three rows still
            // fit, six at most.
            QList<std::function<void(Session &)>> parts = {[&](Session &x) { listing(x, c.between(6, 14)); }, gitLog, processes, compile};
            for (int k = 0; k < 6 && s.y + 3 * step < s.box.bottom(); ++k)
                parts.at((k + i) % parts.size())(s);
        }
        // An empty prompt ends each terminal, if there is room left for it.
        promptLine(s, dir, QString());
    }
}

void paintCodeEditor(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    // 0, 1 and 2 stand for C++, Python and TypeScript throughout: the extension, keyword list,
    // comment mark, line shapes and status bar label.
    const int language = c.between(0, 2);
    const QString ext = QStringList{"cpp", "py", "ts"}.at(language);
    const QString file = c.identifier().toLower() + QLatin1Char('.') + ext;
    const QString project = c.pick({"harbor-api", "ledger", "atlas", "beacon-web", "quarry"});
    const QRectF in = placeWindow(scene, area, area.size() * 0.95, file + QStringLiteral(" - ") + project);
    const bool dark = scene.look.dark;
    const int px = scene.look.textPx;
    const QFont code = scene.mono(px), ui = scene.sans(13), bold = scene.sans(12, QFont::Bold);
    const QColor keyword = dark ? QColor(0xc678dd) : QColor(0xa626a4), string = dark ? QColor(0x98c379) : QColor(0x50a14f);
    const QColor comment = dark ? QColor(0x8b949e) : QColor(0x6a737d), number = dark ? QColor(0xd19a66) : QColor(0x986801);
    const QColor type = dark ? QColor(0xe5c07b) : QColor(0x0b6bcb), call = dark ? QColor(0x61afef) : QColor(0x4078f2);

    // Files on the left.
    const qreal tree = in.width() > 1000 ? 240 : 0;
    // The file tree appears only in windows wider than 1000 px.
    if (tree > 0) {
        const QRectF bar(in.left(), in.top(), tree, in.height() - 24);
        canvas.fill(bar, p.sidebar);
        canvas.text(project.toUpper(), bold, p.secondary, QPointF(bar.left() + 14, bar.top() + 12));
        qreal y = bar.top() + 40;
        // Every fifth entry is a folder drawn flush left, with files indented under it. A file is
        // shown in the accent colour only when its name equals the open file's.
        for (int i = 0; y + 24 < bar.bottom(); ++i) {
            const bool folder = i % 5 == 0;
            const QString name = folder ? c.pick({"src", "tests", "docs", "scripts", "include", "components", "utils"})
                                        : c.identifier().toLower() + QLatin1Char('.') + ext;
            canvas.text(name, ui, name == file ? p.accent : p.text, QPointF(bar.left() + (folder ? 14 : 32), y));
            y += 24;
        }
    }
    // The bottom 24 px are left for the status bar.
    const QRectF editor(in.left() + tree, in.top(), in.width() - tree, in.height() - 24);
    canvas.fill(editor, p.window);
    // Tabs.
    const qreal tabHeight = 36;
    canvas.fill(QRectF(editor.left(), editor.top(), editor.width(), tabHeight), p.chrome);
    qreal tx = editor.left();
    for (int i = 0; i < 4; ++i) {
        const QString name = i == 0 ? file : c.identifier().toLower() + QLatin1Char('.') + c.pick({ext, "json", "md"});
        const qreal w = advance(name, ui) + 40;
        // Tabs stop at the first one that would run past the editor's right edge. The first tab
        // shares the editor's background so it reads as the active one.
        if (tx + w > editor.right())
            break;
        if (i == 0)
            canvas.fill(QRectF(tx, editor.top(), w, tabHeight), p.window);
        canvas.text(name, ui, i == 0 ? p.text : p.secondary, QRectF(tx + 14, editor.top(), w, tabHeight));
        tx += w;
    }
    // Code.
    const qreal step = std::ceil(lineHeight(code) * 1.35);
    // The gutter is four digits wide plus 24 px, and line numbers are right-aligned in it.
    const qreal gutter = advance(QStringLiteral("0000"), code) + 24;
    const qreal left = editor.left() + gutter + 12;
    // Code lines wider than this, which ends 100 px before the right edge, are left out entirely.
    // Their numbers still show.
    const qreal width = editor.right() - left - 100;
    static const QStringList cppKeywords = {"return", "if",     "for",  "const",     "auto",   "void",  "int",     "while",
                                            "else",   "static", "bool", "namespace", "struct", "class", "#include"};
    static const QStringList pyKeywords = {"def",  "return", "if",  "for",  "in",   "import", "from", "class",
                                           "with", "as",     "not", "None", "True", "else:",  "elif", "self"};
    static const QStringList tsKeywords = {"const", "let",    "function", "return", "if",        "for", "of",  "import",
                                           "from",  "export", "async",    "await",  "interface", "new", "else"};
    // Keywords are matched against whole words, which is why the Python list holds "else:" and the
    // C++ list "#include".
    const QStringList &keywords = language == 0 ? cppKeywords : language == 1 ? pyKeywords : tsKeywords;
    const QString commentMark = language == 1 ? QStringLiteral("#") : QStringLiteral("//");
    // Seven statement shapes per language, picked with between(0, 6) and indented four spaces per
    // level. Every case returns, so the outer cases never fall through.
    const auto lineOf = [&](int indent) -> QString {
        const QString a = c.identifier(), b = c.identifier(), t = c.pick({"Order", "Invoice", "Session", "Buffer", "Request", "Item"});
        const QString pad(indent * 4, QLatin1Char(' '));
        const QString lead = pad;
        switch (language) {
        case 0:
            switch (c.between(0, 6)) {
            case 0: return lead + QStringLiteral("const auto %1 = %2(%3);").arg(a, b, t.toLower());
            case 1: return lead + QStringLiteral("if (%1.empty()) return %2;").arg(a).arg(c.between(0, 1) ? "false" : "{}");
            case 2: return lead + QStringLiteral("for (const %1 &item : %2)").arg(t, a);
            case 3: return lead + QStringLiteral("// ") + c.sentence(5, 9);
            case 4: return lead + QStringLiteral("%1 += item.%2 * %3;").arg(a, b).arg(c.between(2, 100));
            case 5:
                return lead
                    + QStringLiteral("log(\"%1 %2\", %3);")
                          .arg(c.pick({"loaded", "skipped", "failed to read", "retrying"}), c.fileName(), a);
            default: return lead + QStringLiteral("return %1(%2, %3);").arg(b, a).arg(c.between(1, 64));
            }
        case 1:
            switch (c.between(0, 6)) {
            case 0: return lead + QStringLiteral("%1 = %2(%3)").arg(a, b, t.toLower());
            case 1: return lead + QStringLiteral("if not %1:").arg(a);
            case 2: return lead + QStringLiteral("for item in self.%1:").arg(a);
            case 3: return lead + QStringLiteral("# ") + c.sentence(5, 9);
            case 4: return lead + QStringLiteral("%1 += item.%2 * %3").arg(a, b).arg(c.between(2, 100));
            case 5:
                return lead
                    + QStringLiteral("logger.info(\"%1 %2\")")
                          .arg(c.pick({"loaded", "skipped", "failed to read", "retrying"}), c.fileName());
            default: return lead + QStringLiteral("return %1(%2, timeout=%3)").arg(b, a).arg(c.between(1, 64));
            }
        default:
            switch (c.between(0, 6)) {
            case 0: return lead + QStringLiteral("const %1 = await %2(%3);").arg(a, b, t.toLower());
            case 1: return lead + QStringLiteral("if (!%1) return null;").arg(a);
            case 2: return lead + QStringLiteral("for (const item of %1) {").arg(a);
            case 3: return lead + QStringLiteral("// ") + c.sentence(5, 9);
            case 4: return lead + QStringLiteral("%1 += item.%2 * %3;").arg(a, b).arg(c.between(2, 100));
            case 5:
                return lead
                    + QStringLiteral("console.log(`%1 ${%2}`);").arg(c.pick({"loaded", "skipped", "failed to read", "retrying"}), a);
            default: return lead + QStringLiteral("return %1(%2, { retries: %3 });").arg(b, a).arg(c.between(1, 9));
            }
        }
    };
    const auto header = [&]() -> QString {
        const QString a = c.identifier(), t = c.pick({"Order", "Invoice", "Session", "Buffer", "Request", "Item"});
        switch (language) {
        case 0: return QStringLiteral("%1 %2(const %3 &%4)").arg(c.pick({"int", "bool", "QString", "void"}), a, t, t.toLower());
        case 1: return QStringLiteral("def %1(self, %2, retries=%3):").arg(a, t.toLower()).arg(c.between(1, 5));
        default: return QStringLiteral("export async function %1(%2: %3) {").arg(a, t.toLower(), t);
        }
    };
    qreal y = editor.top() + tabHeight + 10;
    int indent = 0;
    for (int n = 1; y + step < editor.bottom(); ++n, y += step) {
        QString text;
        if (n == 1)
            text = language == 0 ? QStringLiteral("#include \"%1.h\"").arg(c.identifier().toLower())
                : language == 1  ? QStringLiteral("import %1").arg(c.pick({"json", "logging", "pathlib", "asyncio"}))
                                 : QStringLiteral("import { %1 } from './%2';").arg(c.identifier(), c.identifier().toLower());
        else if (n == 2 || (indent == 0 && c.chance(0.3)))
            text = QString();
        else if (indent == 0 || c.chance(0.12)) {
            // C++ and TypeScript close with a brace one level out. Python has no braces, so it
            // gets a new unindented header instead. Either way the indent drops by one.
            if (indent > 0 && language != 1)
                text = QString(4 * (indent - 1), QLatin1Char(' ')) + QStringLiteral("}");
            else
                text = header();
            indent = indent > 0 ? indent - 1 : 1;
        } else {
            text = lineOf(indent);
            if (c.chance(0.15))
                indent = std::min(indent + 1, 3);
        }
        // The number is drawn before the blank and width checks, so numbering runs on over blank
        // and left-out lines.
        canvas.text(QString::number(n), code, p.muted, QRectF(editor.left(), y, gutter, step), Qt::AlignRight);
        if (text.trimmed().isEmpty() || advance(text, code) > width)
            continue;
        canvas.beginRow(false);
        // Each word in its colour: keywords, strings, numbers, calls, comments to the end.
        bool inComment = false;
        // Each word is placed at the advance of the text before it, so it lands where it would in
        // the whole line. Example: in "// note", "//" starts the comment and "note" stays
        // comment-coloured.
        forEachWord(text, [&](qsizetype start, qsizetype end) {
            const QString word = text.mid(start, end - start);
            // Once the comment mark is seen, the rest of the line is comment-coloured. "#include"
            // does not start with "//", so in C++ it is coloured as a keyword.
            inComment = inComment || word.startsWith(commentMark);
            QColor color = p.text;
            if (inComment)
                color = comment;
            else if (keywords.contains(word) || keywords.contains(word.section(QLatin1Char('('), 0, 0)))
                color = keyword;
            else if (word.contains(QLatin1Char('"')) || word.contains(QLatin1Char('`')))
                color = string;
            else if (word.at(0).isDigit())
                color = number;
            else if (word.at(0).isUpper())
                color = type;
            else if (word.contains(QLatin1Char('(')))
                color = call;
            canvas.text(word, code, color, QPointF(left + advance(text.left(start), code), y));
        });
        canvas.endRow();
    }
    // Status bar.
    const QRectF status(in.left(), in.bottom() - 24, in.width(), 24);
    // The status bar uses the accent colour, darkened in dark looks, with light text on it.
    canvas.fill(status, dark ? p.accent.darker(160) : p.accent);
    const QColor onStatus = dark ? QColor(0xf0f0f0) : Qt::white;
    canvas.text(QStringLiteral("main"), ui, onStatus, status.adjusted(12, 0, 0, 0));
    canvas.text(QStringLiteral("Ln %1, Col %2   Spaces: 4   UTF-8   %3")
                    .arg(c.between(1, 80))
                    .arg(c.between(1, 60))
                    .arg(QStringList{"C++", "Python", "TypeScript"}.at(language)),
                ui, onStatus, status.adjusted(0, 0, -14, 0), Qt::AlignRight);
}

void paintChat(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    // The window is at most 1400 px wide, with 60 px of margin across and down.
    const QRectF in = placeWindow(scene, area, QSizeF(std::min(area.width() - 60, 1400.0), area.height() - 60),
                                  c.pick({"Messages", "Chat", "Team Chat"}));
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), bold = scene.sans(px, QFont::DemiBold), small = scene.sans(std::max(11, px - 2)),
                title = scene.sans(px + 3, QFont::Bold);

    const qreal listWidth = std::min(340.0, in.width() * 0.3);
    const QRectF list(in.left(), in.top(), listWidth, in.height());
    canvas.fill(list, p.sidebar);
    const QRectF search(list.left() + 12, list.top() + 12, list.width() - 24, 32);
    canvas.fill(search, p.raised, 8);
    canvas.text(QStringLiteral("Search"), body, p.muted, search.adjusted(12, 0, 0, 0));
    const qreal item = lineHeight(bold) + lineHeight(body) + 22;
    // The open conversation is among the first four. If the list is too short to reach it,
    // talkingTo stays empty and the header shows no name.
    const int current = c.between(0, 3);
    QString talkingTo;
    qreal y = search.bottom() + 10;
    for (int i = 0; y + item < list.bottom(); ++i, y += item) {
        // Every fourth entry is a group name rather than a person.
        const QString who = i % 4 == 3 ? c.pick({"Design team", "Family", "Book club", "Release crew"}) : c.fullName();
        if (i == current) {
            canvas.fill(QRectF(list.left() + 6, y, list.width() - 12, item - 4), p.selection, 8);
            talkingTo = who;
        }
        canvas.circle(QPointF(list.left() + 34, y + item / 2 - 2), 20, QColor::fromHsl(c.between(0, 359), 110, 140));
        const QString when = c.chance(0.5) ? c.time() : c.pick({"Yesterday", "Mon", "Tue", "Fri"});
        // The time is right-aligned on the name's line, and the width it returns shortens the name
        // so the two do not overlap.
        const qreal whenWidth =
            canvas.text(when, small, p.muted, QRectF(list.left(), y + 8, list.width() - 14, lineHeight(small)), Qt::AlignRight);
        const qreal textLeft = list.left() + 64, textWidth = list.width() - 64 - whenWidth - 24;
        canvas.text(fitting(who, bold, textWidth), bold, p.text, QPointF(textLeft, y + 8));
        // The snippet sits on the second line, below the time, so it may use the full width past
        // the 64 px avatar column.
        const QString snippet = fitting(c.sentence(6, 12), body, list.width() - 64 - 14);
        if (!snippet.isEmpty())
            canvas.text(snippet, body, p.secondary, QPointF(textLeft, y + 10 + lineHeight(bold)));
    }

    const QRectF chat(list.right(), in.top(), in.right() - list.right(), in.height());
    canvas.line(list.topRight(), list.bottomRight(), p.border);
    const qreal head = 60;
    canvas.text(talkingTo, title, p.text, QPointF(chat.left() + 20, chat.top() + 10));
    canvas.text(c.pick({"Active now", "Last seen 5 minutes ago", "Online"}), small, p.secondary,
                QPointF(chat.left() + 20, chat.top() + 12 + lineHeight(title)));
    canvas.line(QPointF(chat.left(), chat.top() + head), QPointF(chat.right(), chat.top() + head), p.border);
    const qreal composer = 64;
    // The composer is a 40 px tall pill inside the bottom 64 px of the chat.
    const QRectF field(chat.left() + 16, chat.bottom() - composer + 12, chat.width() - 32, composer - 24);
    canvas.fill(field, p.raised, 18);
    canvas.outline(field, p.border, 18);
    canvas.text(QStringLiteral("Type a message"), body, p.muted, field.adjusted(18, 0, 0, 0));

    // Messages from the bottom up, as a chat shows its latest.
    const qreal maxBubble = chat.width() * 0.62;
    const QColor mine = p.accent, theirs = scene.look.dark ? p.raised : QColor(0xe9, 0xe9, 0xeb);
    const QColor onMine = scene.look.dark ? QColor(0x101010) : Qt::white;
    // Bubbles are stacked upward from just above the composer. Each pass moves the bottom up by
    // the bubble, its time line and a 10 px gap.
    qreal bottom = field.top() - 16;
    const qreal pad = 12;
    while (true) {
        const bool own = c.chance(0.45);
        const QStringList lines = wrap(c.sentence(3, c.chance(0.3) ? 28 : 12), body, maxBubble - 2 * pad);
        qreal width = 0;
        for (const QString &l : lines)
            width = std::max(width, advance(l, body));
        // Height is the wrapped lines at 1.25 spacing plus the padding on both sides, less 4 px.
        const qreal height = lines.size() * lineHeight(body, 1.25) + 2 * pad - 4;
        const qreal timeHeight = lineHeight(small, 1.2);
        const qreal top = bottom - height - timeHeight;
        // Stacking stops when the next bubble and its time would reach the 60 px header. Every
        // pass moves up by a positive height, so the loop ends.
        if (top < chat.top() + head + 12)
            break;
        // Own messages sit 20 px from the right edge, the other side's 20 px from the left. A
        // bubble is as wide as its longest wrapped line plus padding.
        const QRectF bubble(own ? chat.right() - 20 - width - 2 * pad : chat.left() + 20, top, width + 2 * pad, height);
        canvas.fill(bubble, own ? mine : theirs, 14);
        qreal ly = bubble.top() + pad - 2;
        for (const QString &l : lines) {
            canvas.text(l, body, own ? onMine : p.text, QPointF(bubble.left() + pad, ly));
            ly += lineHeight(body, 1.25);
        }
        canvas.text(c.time(), small, p.muted, QRectF(bubble.left(), bubble.bottom() + 2, bubble.width(), timeHeight),
                    own ? Qt::AlignRight : Qt::AlignLeft);
        bottom = top - 10;
    }
}

void paintWebPage(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QString site = c.pick({"Northwind", "The Harbour", "Meridian", "Brightline", "Redwood"}) + QLatin1Char(' ')
        + c.pick({"Times", "Post", "Daily", "Journal"});
    const QString headline = c.headline(6, 10);
    const QRectF frame = area.adjusted(0, 0, 0, 0);
    Canvas &cv = canvas;
    cv.fill(frame, p.chrome);
    const int px = scene.look.textPx;
    const QFont ui = scene.sans(13), body = scene.sans(px), bold = scene.sans(px, QFont::DemiBold),
                small = scene.sans(std::max(12, px - 2));

    // Tabs and the address bar.
    qreal tx = frame.left() + 80;
    // Four tabs start 80 px in, each up to 240 px wide. Example: a 1280 px frame gives (1280 -
    // 200) / 4 = 270, so 240.
    const qreal tabWidth = std::min(240.0, (frame.width() - 200) / 4);
    for (int i = 0; i < 4; ++i) {
        const QRectF tab(tx, frame.top() + 6, tabWidth - 6, 32);
        if (i == 0)
            cv.fill(tab, p.window, 8);
        // The first tab, the page being shown, is titled with the story's headline.
        const QString name = i == 0
            ? headline
            : c.pick({"Inbox (3)", "Pull requests", "Weather forecast", "Flight status", "Recipes for dinner", "Docs: getting started"});
        cv.text(fitting(name, ui, tab.width() - 40), ui, i == 0 ? p.text : p.secondary, tab.adjusted(30, 0, 0, 0));
        tx += tabWidth;
    }
    const qreal barTop = frame.top() + 38;
    cv.fill(QRectF(frame.left(), barTop, frame.width(), 44), p.window);
    paintToolIcons(scene, QPointF(frame.left() + 14, barTop + 13), 3, 18);
    // The address field starts 110 px in, past the three toolbar icons, and ends 110 px before the
    // right edge.
    const QRectF address(frame.left() + 110, barTop + 7, frame.width() - 220, 30);
    cv.fill(address, p.sidebar, 15);
    // The URL's path is the headline in lower case with hyphens for spaces, under the first word
    // of the site's name.
    const QString slug = headline.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    cv.text(fitting(QStringLiteral("https://www.%1.com/%2/%3")
                        .arg(site.section(QLatin1Char(' '), 0, 0).toLower(), c.pick({"news", "business", "culture"}), slug),
                    ui, address.width() - 40),
            ui, p.text, address.adjusted(16, 0, 0, 0));
    QRectF page(frame.left(), barTop + 44, frame.width(), frame.bottom() - barTop - 44);
    cv.line(page.topLeft(), page.topRight(), p.border);
    cv.fill(page, p.window);

    // The site: its name and sections, then the story and a sidebar.
    const qreal width = std::min(page.width() - 60, 1180.0);
    // Centres a content column at most 1180 px wide, with at least 30 px on either side.
    const qreal left = page.center().x() - width / 2;
    qreal y = page.top() + 18;
    const QFont masthead = font(scene.look.serif, px + 16, QFont::Bold);
    cv.text(site, masthead, p.text, QPointF(left, y));
    const QRectF subscribe = paintButton(scene, QPointF(left + width - advance(QStringLiteral("Subscribe"), bold) - 28, y + 4),
                                         QStringLiteral("Subscribe"), true, bold);
    Q_UNUSED(subscribe);
    y += lineHeight(masthead, 1.3);
    cv.line(QPointF(left, y), QPointF(left + width, y), p.border);
    qreal nx = left;
    // Section names run across until one would pass the column's right edge. Each one advances x
    // by its drawn width plus 26 px.
    for (const char *section : {"World", "Business", "Technology", "Culture", "Sport", "Opinion", "Travel", "Science"}) {
        const QString s = QString::fromLatin1(section);
        if (nx + advance(s, bold) > left + width)
            break;
        nx += cv.text(s, bold, p.text, QRectF(nx, y, 200, 40)) + 26;
    }
    y += 40;
    cv.line(QPointF(left, y), QPointF(left + width, y), p.border);
    y += 24;
    // A sidebar appears only when the column is wider than 900 px, and the story then takes two
    // thirds of it.
    const bool side = width > 900;
    const qreal storyWidth = side ? width * 0.66 : width;
    const QFont big = font(scene.look.serif, px + 14, QFont::Bold);
    // Wraps the headline and hands back the y below its last line.
    y = [&] {
        qreal ly = y;
        for (const QString &l : wrap(headline, big, storyWidth)) {
            cv.text(l, big, p.text, QPointF(left, ly));
            ly += lineHeight(big, 1.15);
        }
        return ly;
    }();
    y += 8;
    const QDate day = c.date(2024, 2025);
    cv.text(QStringLiteral("By %1  %2  %3 min read").arg(c.fullName(), Content::shortDate(day)).arg(c.between(3, 12)), small, p.secondary,
            QPointF(left, y));
    y += lineHeight(small, 2.0);
    // 60% of pages get a gradient picture, up to 220 px tall or 35% of the remaining height, with
    // a caption line below it.
    if (c.chance(0.6)) {
        const qreal h = std::min(220.0, (page.bottom() - y) * 0.35);
        QLinearGradient g(QPointF(left, y), QPointF(left + storyWidth, y + h));
        g.setColorAt(0, QColor::fromHsl(c.between(0, 359), 90, 120));
        g.setColorAt(1, QColor::fromHsl(c.between(0, 359), 90, 80));
        cv.painter().fillRect(QRectF(left, y, storyWidth, h), g);
        y += h + 8;
        cv.text(fitting(c.sentence(6, 12), small, storyWidth), small, p.muted, QPointF(left, y));
        y += lineHeight(small, 1.8);
    }
    const qreal step = lineHeight(body, 1.55);
    const qreal storyTop = y;
    // Paragraphs of two to four sentences with half a line between them, until the page's bottom.
    // The inner check can stop a paragraph part way.
    while (y + step < page.bottom() - 10) {
        const QStringList lines = wrap(c.sentences(c.between(2, 4)), body, storyWidth);
        for (const QString &l : lines) {
            if (y + step > page.bottom() - 10)
                break;
            // Now and then a phrase is a link, drawn as one in its own colour.
            if (c.chance(0.08) && l.count(QLatin1Char(' ')) > 4) {
                cv.beginRow(false);
                const QString head = l.section(QLatin1Char(' '), 0, 2) + QLatin1Char(' ');
                const QString link = l.section(QLatin1Char(' '), 3, 4);
                const QString tail = QLatin1Char(' ') + l.section(QLatin1Char(' '), 5);
                qreal x = left + cv.text(head, body, p.text, QPointF(left, y));
                x += cv.text(link, body, p.link, QPointF(x, y));
                // The underline runs from the end of the head to the end of the link, 2 px above
                // the bottom of the line.
                cv.line(QPointF(left + advance(head, body), y + lineHeight(body) - 2), QPointF(x, y + lineHeight(body) - 2), p.link);
                cv.text(tail, body, p.text, QPointF(x, y));
                cv.endRow();
            } else {
                cv.text(l, body, p.text, QPointF(left, y));
            }
            y += step;
        }
        y += step * 0.5;
    }
    if (side) {
        const qreal sx = left + storyWidth + 40, sw = width - storyWidth - 40;
        // The sidebar's heading starts 60 px above where the story's text begins.
        qreal sy = storyTop - 60;
        cv.text(QStringLiteral("Most read"), scene.sans(px + 3, QFont::Bold), p.text, QPointF(sx, sy));
        sy += lineHeight(bold, 2.0);
        // At most six entries, each headline wrapped to two lines at most. It stops when fewer
        // than three body lines of room remain.
        for (int i = 1; sy + 3 * lineHeight(body) < page.bottom() - 20 && i <= 6; ++i) {
            cv.text(QString::number(i), scene.sans(px + 8, QFont::Bold), p.accent, QPointF(sx, sy));
            for (const QString &l : wrap(c.headline(4, 8), bold, sw - 36).mid(0, 2)) {
                cv.text(l, bold, p.text, QPointF(sx + 36, sy));
                sy += lineHeight(bold, 1.3);
            }
            sy += 14;
            cv.line(QPointF(sx, sy - 7), QPointF(sx + sw, sy - 7), p.border);
        }
    }
}

void paintFileList(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QString folder = c.pick({"Documents", "Downloads", "Projects", "Pictures", "Invoices", "Shared"});
    const QRectF in = placeWindow(scene, area, QSizeF(std::min(area.width() - 60, 1400.0), area.height() - 60), folder);
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), bold = scene.sans(px, QFont::DemiBold), small = scene.sans(std::max(11, px - 1));

    const qreal toolbar = 46;
    canvas.fill(QRectF(in.left(), in.top(), in.width(), toolbar), p.chrome);
    paintToolIcons(scene, QPointF(in.left() + 14, in.top() + 14), 2, 18);
    qreal bx = in.left() + 90;
    // Breadcrumbs run Home, a first name and the folder, each followed by a ">", the last one
    // included.
    for (const QString &crumb : {QStringLiteral("Home"), c.firstName(), folder}) {
        bx += canvas.text(crumb, bold, p.text, QRectF(bx, in.top(), 300, toolbar)) + 12;
        canvas.text(QStringLiteral(">"), body, p.muted, QRectF(bx, in.top(), 20, toolbar));
        bx += 22;
    }
    const QStringList places = {"Recent", "Starred",  "Home",   "Desktop", "Documents",      "Downloads",
                                "Music",  "Pictures", "Videos", "Trash",   "Other Locations"};
    qreal side = 0;
    for (const QString &pl : places)
        side = std::max(side, advance(pl, body));
    // 64 px is added for the dot and text inset paintSidebar uses, plus a margin.
    side += 64;
    // Only "Documents", "Downloads" and "Pictures" appear among the places. For the other folders
    // indexOf gives -1, and no place is picked out.
    paintSidebar(scene, QRectF(in.left(), in.top() + toolbar, side, in.height() - toolbar), places, int(places.indexOf(folder)), body, 10,
                 lineHeight(body) + 14);

    const QRectF list(in.left() + side, in.top() + toolbar, in.width() - side, in.height() - toolbar - 28);
    canvas.fill(list, p.window);
    const qreal rowHeight = std::ceil(lineHeight(body) * 1.75);
    // Rows that fit below the header row, rounded down. Example: a 700 px list with 28 px rows
    // holds (700 - 28) / 28 = 24.
    const int count = int((list.height() - rowHeight) / rowHeight);
    QList<QStringList> rows;
    static const QHash<QString, QString> kinds = {
        {"pdf", "PDF document"}, {"docx", "Word document"}, {"xlsx", "Spreadsheet"}, {"png", "PNG image"},    {"jpg", "JPEG image"},
        {"md", "Markdown"},      {"txt", "Plain text"},     {"zip", "ZIP archive"},  {"csv", "CSV document"}, {"json", "JSON document"},
        {"mp4", "MPEG-4 video"}, {"pptx", "Presentation"},  {"svg", "SVG image"},    {"gz", "Tar archive"}};
    const QDate today = c.date(2024, 2025);
    for (int i = 0; i < count; ++i) {
        const bool isFolder = c.chance(0.15);
        const QString name =
            isFolder ? c.pick({"Archive", "Receipts", "Old drafts", "Scans", "Travel", "Taxes 2023", "Client work"}) : c.fileName();
        const QDate d = today.addDays(-c.between(0, 400));
        // Files changed today or one day earlier say so with a time. Older ones show a short date.
        const QString when = d == today ? QStringLiteral("Today %1").arg(c.time())
            : d == today.addDays(-1)    ? QStringLiteral("Yesterday %1").arg(c.time())
                                        : Content::shortDate(d);
        rows << QStringList{
            name, isFolder ? QStringLiteral("%1 items").arg(c.between(1, 80)) : c.fileSize(),
            isFolder ? QStringLiteral("Folder") : kinds.value(name.section(QLatin1Char('.'), -1), QStringLiteral("Document")), when};
    }
    QList<Column> columns = {
        {QStringLiteral("Name")}, {QStringLiteral("Size"), true}, {QStringLiteral("Kind")}, {QStringLiteral("Modified")}};
    fitColumns(columns, rows, body, bold, 12);
    // The name column takes the width the others leave, 24 px less than the list, but no less than
    // its fitted width plus the 28 px icon space.
    columns[0].width = std::max(columns.at(0).width + 28, list.width() - 24 - totalWidth(columns.mid(1)));
    const qreal left = list.left() + 12;
    // The header row uses the same columns and 28 px shift as the file rows, so "Name" lines up
    // with the names after their icons.
    paintRow(scene, QPointF(left + 28, list.top()), rowHeight,
             {{QString(), false, columns.at(0).width - 28}, columns.at(1), columns.at(2), columns.at(3)},
             {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind"), QStringLiteral("Modified")}, bold, p.secondary, 12);
    canvas.line(QPointF(list.left(), list.top() + rowHeight), QPointF(list.right(), list.top() + rowHeight), p.border);
    const bool zebra = c.chance(0.5);
    const int selected = c.between(0, count - 1);
    for (int i = 0; i < count; ++i) {
        const qreal y = list.top() + (i + 1) * rowHeight;
        if (i == selected)
            canvas.fill(QRectF(list.left(), y, list.width(), rowHeight), p.selection);
        else if (zebra && i % 2)
            canvas.fill(QRectF(list.left(), y, list.width(), rowHeight), p.sidebar);
        // Folders are told apart by their Kind cell, since no file kind reads "Folder".
        const bool isFolder = rows.at(i).at(2) == QLatin1String("Folder");
        canvas.fill(QRectF(left + 4, y + rowHeight / 2 - 8, 18, 16), isFolder ? QColor(0x4a90d9) : p.muted, 3);
        paintRow(scene, QPointF(left + 28, y), rowHeight,
                 {{QString(), false, columns.at(0).width - 28}, columns.at(1), columns.at(2), columns.at(3)}, rows.at(i), body, p.text, 12);
    }
    const QRectF status(in.left() + side, in.bottom() - 28, in.width() - side, 28);
    canvas.fill(status, p.chrome);
    // The item count shown is at least the number of rows drawn.
    canvas.text(QStringLiteral("%1 items, %2 GB free").arg(c.between(count, count + 40)).arg(c.between(4, 900)), small, p.secondary,
                status.adjusted(14, 0, 0, 0));
}

void paintInbox(Scene &scene)
{
    Canvas &canvas = scene.canvas;
    Content &c = scene.content;
    const Palette &p = scene.colors();
    const QRectF area = paintDesktop(scene);
    const QString me = c.fullName();
    const QRectF in = placeWindow(scene, area, area.size() * 0.94, QStringLiteral("Inbox - ") + c.email(me));
    const int px = scene.look.textPx;
    const QFont body = scene.sans(px), bold = scene.sans(px, QFont::DemiBold), small = scene.sans(std::max(11, px - 1)),
                title = scene.sans(px + 7, QFont::Bold);

    const QStringList folders = {"Inbox", "Starred", "Snoozed", "Sent", "Drafts", "Archive", "Spam", "Trash", "Receipts", "Travel", "Work"};
    qreal side = 0;
    for (const QString &f : folders)
        side = std::max(side, advance(f, body));
    // The extra 100 px leaves room for the unread count that is right-aligned on the Inbox row.
    side += 100;
    const QRectF bar(in.left(), in.top(), side, in.height());
    paintButton(scene, QPointF(bar.left() + 14, bar.top() + 14), QStringLiteral("Compose"), true, bold);
    // The sidebar starts 64 px down, below Compose, with Inbox picked out.
    paintSidebar(scene, bar.adjusted(0, 64, 0, 0), folders, 0, body, 4, lineHeight(body) + 14);
    // The box matches the Inbox row paintSidebar draws, 4 px below its top and lineHeight + 10
    // tall, with the count right-aligned 16 px in from the bar's edge.
    canvas.text(QString::number(c.between(2, 48)), bold, p.text, QRectF(bar.left(), bar.top() + 64 + 4, side - 16, lineHeight(body) + 10),
                Qt::AlignRight);

    // The one-row-per-message layout is used at random, and always when less than 900 px remain
    // beside the sidebar.
    const bool wide = c.chance(0.4) || in.width() - side < 900;
    const qreal listWidth = wide ? in.width() - side : std::min(460.0, (in.width() - side) * 0.42);
    const QRectF list(bar.right(), in.top(), listWidth, in.height());
    canvas.fill(list, p.window);
    canvas.line(list.topLeft(), list.bottomLeft(), p.border);
    const QDate today = c.date(2024, 2025);
    // The first four messages show a time. Later ones show a date going back one day for every two
    // messages: i = 4 and 5 give two days back, i = 6 gives three.
    const auto when = [&](int i) { return i < 4 ? c.time() : monthDay(today.addDays(-i / 2)); };
    if (wide) {
        // One row a message: sender, subject with the start of the text, date.
        const qreal rowHeight = std::ceil(lineHeight(body) * 2.1);
        // Rows continue while the next row's bottom stays above the list's bottom.
        for (int i = 0; list.top() + (i + 1) * rowHeight < list.bottom(); ++i) {
            const qreal y = list.top() + i * rowHeight + 8;
            const bool unread = c.chance(0.35);
            const QFont f = unread ? bold : body;
            const QString date = when(i);
            const qreal dateWidth = advance(date, f) + 24;
            QList<Column> columns = {
                {QString(), false, 200}, {QString(), false, list.width() - 200 - dateWidth - 48}, {QString(), true, dateWidth}};
            const QString subject = c.subject() + QStringLiteral(" - ") + c.sentence(8, 14);
            // The sender is cut to 176 px, 24 px inside its 200 px column. The subject is cut to
            // its column less 24 px.
            const QStringList cells = {fitting(c.fullName(), f, 176), fitting(subject, f, columns.at(1).width - 24), date};
            paintRow(scene, QPointF(list.left() + 24, y), rowHeight, columns, cells, f, unread ? p.text : p.secondary, 12);
            canvas.line(QPointF(list.left(), y + rowHeight), QPointF(list.right(), y + rowHeight), p.grid);
        }
        // The wide layout has no reading pane, so drawing ends here.
        return;
    }
    const qreal item = lineHeight(bold) + 2 * lineHeight(body) + 26;
    QString openSubject, openFrom;
    for (int i = 0; list.top() + (i + 1) * item < list.bottom(); ++i) {
        const qreal y = list.top() + i * item;
        const QString from = c.fullName(), subject = c.subject();
        // The first message is shown selected, and its subject and sender fill the reading pane.
        if (i == 0) {
            canvas.fill(QRectF(list.left(), y, list.width(), item), p.selection);
            openSubject = subject;
            openFrom = from;
        }
        const QString date = when(i);
        // The date is right-aligned on the sender's line, and its width keeps the sender's name
        // clear of it.
        const qreal dateWidth =
            canvas.text(date, small, p.muted, QRectF(list.left(), y + 12, list.width() - 16, lineHeight(small)), Qt::AlignRight);
        canvas.text(fitting(from, bold, list.width() - dateWidth - 48), bold, p.text, QPointF(list.left() + 16, y + 10));
        canvas.text(fitting(subject, body, list.width() - 32), body, p.text, QPointF(list.left() + 16, y + 12 + lineHeight(bold)));
        const QString snippet = fitting(c.sentence(8, 16), body, list.width() - 32);
        if (!snippet.isEmpty())
            canvas.text(snippet, body, p.secondary, QPointF(list.left() + 16, y + 14 + lineHeight(bold) + lineHeight(body)));
        canvas.line(QPointF(list.left(), y + item), QPointF(list.right(), y + item), p.grid);
    }
    const QRectF pane(list.right(), in.top(), in.right() - list.right(), in.height());
    canvas.fill(pane, p.window);
    canvas.line(pane.topLeft(), pane.bottomLeft(), p.border);
    // The message text keeps 32 px of margin on both sides of the pane.
    const qreal left = pane.left() + 32, width = pane.width() - 64;
    qreal y = pane.top() + 24;
    for (const QString &l : wrap(openSubject, title, width)) {
        canvas.text(l, title, p.text, QPointF(left, y));
        y += lineHeight(title, 1.2);
    }
    y += 12;
    canvas.circle(QPointF(left + 20, y + 20), 20, QColor::fromHsl(c.between(0, 359), 110, 140));
    canvas.text(fitting(openFrom + QStringLiteral(" <") + c.email(openFrom) + QStringLiteral(">"), bold, width - 56), bold, p.text,
                QPointF(left + 52, y + 2));
    canvas.text(fitting(QStringLiteral("To: ") + me + QStringLiteral("  ") + Content::shortDate(today) + QStringLiteral(", ") + c.time(),
                        small, width - 56),
                small, p.secondary, QPointF(left + 52, y + 4 + lineHeight(bold)));
    // 64 px covers the 40 px avatar and the sender and recipient lines beside it.
    y += 64;
    const qreal step = lineHeight(body, 1.5);
    // A greeting with the reader's first name, three paragraphs, then the sign-off and the
    // sender's name.
    const QStringList paragraphs = {QStringLiteral("Hi ") + me.section(QLatin1Char(' '), 0, 0) + QLatin1Char(','),
                                    c.sentences(3),
                                    c.sentences(2),
                                    c.sentences(3),
                                    QStringLiteral("Best regards,"),
                                    openFrom};
    for (const QString &para : paragraphs) {
        for (const QString &l : wrap(para, body, width)) {
            // When the pane runs out of room, drawing stops there, including any paragraphs not
            // yet drawn.
            if (y + step > pane.bottom() - 10)
                return;
            canvas.text(l, body, p.text, QPointF(left, y));
            y += step;
        }
        y += step * 0.5;
    }
}

} // namespace brisolt::test::screens
