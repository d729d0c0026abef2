// Qt Widgets windows in the Fusion style: a spreadsheet, a settings form, a
// mail list, a chat and an invoice, with content and layout from the seed.
#include "Capture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace brisolt::capture {

namespace {

// The application's palette, font and a place for the window.
struct Look {
    // The window's geometry in logical pixels: either the whole screen or a part of it from
    // windowPlace.
    QRect place;
    QFont font;
    double scale = 1;
    bool dark = false;
};

// Sets the application palette and font before any widget of the scene exists, so every widget
// built afterwards picks them up.
Look prepare(const Stage &stage, Content &c, QList<QObject *> &keep, double wholeChance)
{
    QApplication::setPalette(fusionPalette(stage.dark, c));
    QFont font(family(c.pick({"DejaVu Sans", "Liberation Sans", "Noto Sans", "Cantarell"})));
    // The pixel size is fixed at 12 to 15 px, so text size does not depend on the screen's DPI.
    font.setPixelSize(c.between(12, 15));
    QApplication::setFont(font);
    Look look;
    look.font = font;
    look.place = windowPlace(stage, c, wholeChance);
    // A backdrop is needed only when the window leaves part of the screen uncovered. It goes into
    // `keep` with the scene's other objects.
    if (look.place != stage.screen)
        keep << desktop(stage, c);
    look.scale = stage.scale;
    look.dark = stage.dark;
    return look;
}

// Shows the window where the look puts it, and says how it looks.
QString place(QWidget *w, const Look &look, QList<QObject *> &keep)
{
    // Without a frame, the widget's geometry is exactly the place chosen, so no decorations take
    // up space.
    w->setWindowFlag(Qt::FramelessWindowHint);
    w->setGeometry(look.place);
    w->show();
    keep << w;
    // Describes the shot in native pixels. Example: place 1000x700 at scale 1.25, dark, DejaVu
    // Sans 13 gives "1250x875 1.25x dark, DejaVu Sans 13px".
    return QStringLiteral("%1x%2 %3x %4, %5 %6px")
        .arg(qRound(look.place.width() * look.scale))
        .arg(qRound(look.place.height() * look.scale))
        .arg(look.scale)
        .arg(look.dark ? "dark" : "light", look.font.family())
        .arg(look.font.pixelSize());
}

QMenuBar *menus(QMainWindow *w, const QStringList &names)
{
    for (const QString &name : names)
        w->menuBar()->addMenu(QLatin1Char('&') + name);
    return w->menuBar();
}

QTableWidgetItem *cell(const QString &text, bool right = false)
{
    auto *item = new QTableWidgetItem(text);
    // Numeric columns are aligned right, like a spreadsheet's numbers. addText uses the alignment
    // to place the recorded boxes.
    if (right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A bold label larger than the body text: a window's title or a heading.
QLabel *heading(const QString &text, const QFont &body, int grow)
{
    auto *label = new QLabel(text);
    QFont big = body;
    big.setPixelSize(body.pixelSize() + grow);
    big.setBold(true);
    label->setFont(big);
    return label;
}

// A line edit wide enough for its whole text.
QLineEdit *fittedEdit(const QString &text, int room)
{
    auto *e = new QLineEdit(text);
    // The extra room covers the frame and inner margins, so addLineEdits sees the whole text fit
    // and does not skip the field as scrolled.
    e->setMinimumWidth(QFontMetrics(e->font()).horizontalAdvance(text) + room);
    return e;
}

// Every column as wide as its widest text and a little more, so nothing is
// elided.
void fitColumns(QTableWidget *table, Content &c)
{
    table->resizeColumnsToContents();
    for (int i = 0; i < table->columnCount(); ++i)
        table->setColumnWidth(i, table->columnWidth(i) + c.between(6, 36));
}

QString columnValue(const QString &column, Content &c)
{
    if (column == QLatin1String("Region"))
        return c.region();
    if (column == QLatin1String("Product"))
        return c.product();
    if (column == QLatin1String("SKU"))
        return c.sku();
    if (column == QLatin1String("Units"))
        return c.number(3, 4800);
    if (column == QLatin1String("Unit Price"))
        return c.money(2, 400);
    if (column == QLatin1String("Revenue"))
        return c.money(200, 90000);
    if (column == QLatin1String("Owner"))
        return c.fullName();
    if (column == QLatin1String("Date"))
        return c.date().toString(c.chance(0.5) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("dd/MM/yyyy"));
    if (column == QLatin1String("Status"))
        return c.pick({"Open", "Shipped", "Pending", "Closed", "On hold", "Paid"});
    if (column == QLatin1String("Department"))
        return c.department();
    if (column == QLatin1String("City"))
        return c.city();
    // Any column name not matched above, here "Customer", gets a company name.
    return c.company();
}

Shot spreadsheet(const Stage &stage, QList<QObject *> &keep)
{
    // The stage seed plus a number for each scene seeds this scene's content.
    Content c(stage.seed, 201);
    const Look look = prepare(stage, c, keep, 0.6);
    auto *w = new QMainWindow;
    menus(w, {"File", "Edit", "View", "Insert", "Format", "Data", "Tools", "Help"});
    QStringList columns = {"Region", "Product", "SKU",    "Units",      "Unit Price", "Revenue",
                           "Owner",  "Date",    "Status", "Department", "City",       "Customer"};
    // Each position swaps with a random one at or after it, which shuffles the 12 columns. The
    // first 5 to 8 are then kept.
    for (int i = 0; i < 12; ++i)
        columns.swapItemsAt(i, c.between(i, 11));
    columns = columns.mid(0, c.between(5, 8));
    const int rows = c.between(18, 40);
    auto *table = new QTableWidget(rows, int(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    const QStringList right = {"Units", "Unit Price", "Revenue"};
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns.size(); ++k)
            table->setItem(r, k, cell(columnValue(columns.at(k), c), right.contains(columns.at(k))));
    }
    fitColumns(table, c);
    // The current cell is in the first seven rows. Every cell was filled above, so currentItem()
    // below is never null.
    table->setCurrentCell(c.between(0, 6), c.between(0, int(columns.size()) - 1));
    auto *formula = new QWidget;
    auto *fl = new QHBoxLayout(formula);
    fl->setContentsMargins(4, 2, 4, 2);
    // The cell reference as a letter and a 1-based row. Example: column 2, row 4 gives "C5".
    auto *ref = new QLabel(QStringLiteral("%1%2").arg(QChar('A' + table->currentColumn())).arg(table->currentRow() + 1));
    ref->setMinimumWidth(60);
    fl->addWidget(ref);
    // The formula bar repeats the current cell's text.
    auto *edit = new QLineEdit(table->currentItem()->text());
    fl->addWidget(edit, 1);
    auto *sheets = new QTabBar;
    sheets->setShape(QTabBar::RoundedSouth);
    for (const QString &s : {QStringLiteral("Sheet1"), QStringLiteral("Q%1 Sales").arg(c.between(1, 4)), QStringLiteral("Summary")})
        sheets->addTab(s);
    auto *central = new QWidget;
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(formula);
    v->addWidget(table, 1);
    v->addWidget(sheets, 0, Qt::AlignLeft);
    w->setCentralWidget(central);
    w->statusBar()->addWidget(new QLabel(QStringLiteral("Ready")));
    w->statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Count: %1").arg(c.between(2, 60))));
    w->statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Sum: %1").arg(c.number(100, 99000))));
    const QString variant = place(w, look, keep);
    return {QStringLiteral("QtSpreadsheet"), variant};
}

Shot settingsForm(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 202);
    Look look = prepare(stage, c, keep, 0.25);
    // Caps the form at 1100x800 and redraws a size from a smaller range, so a form this sparse
    // does not stretch across a large screen.
    if (look.place.width() > 1100)
        look.place.setWidth(c.between(760, 1100));
    if (look.place.height() > 800)
        look.place.setHeight(c.between(640, 800));
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->addWidget(heading(c.pick({"Preferences", "Settings", "Options"}), look.font, 5));
    auto *tabs = new QTabWidget;
    QStringList tabNames = {"General", "Appearance", "Network", "Privacy", "Advanced", "Shortcuts", "Accounts"};
    tabNames = tabNames.mid(0, c.between(4, 7));
    auto *page = new QWidget;
    auto *pv = new QVBoxLayout(page);
    const auto combo = [&](const QStringList &items) {
        auto *box = new QComboBox;
        box->addItems(items);
        box->setCurrentIndex(c.between(0, int(items.size()) - 1));
        return box;
    };
    // 40 px beyond the text keeps each field wide enough to show all of it.
    const auto lineEdit = [](const QString &text) { return fittedEdit(text, 40); };
    QList<QGroupBox *> groups;
    {
        auto *g = new QGroupBox(QStringLiteral("Startup"));
        auto *f = new QFormLayout(g);
        f->addRow(QStringLiteral("Language:"), combo({"English (United States)", "English (United Kingdom)", "Deutsch", "Français"}));
        f->addRow(QStringLiteral("Home folder:"), lineEdit(QStringLiteral("/home/%1/Documents").arg(c.firstName().toLower())));
        f->addRow(new QCheckBox(QStringLiteral("Open the last &project on start")));
        f->addRow(new QCheckBox(QStringLiteral("Check for &updates automatically")));
        groups << g;
    }
    {
        auto *g = new QGroupBox(QStringLiteral("Files"));
        auto *f = new QFormLayout(g);
        auto *every = new QSpinBox;
        every->setRange(1, 120);
        every->setValue(c.between(2, 30));
        every->setSuffix(QStringLiteral(" min"));
        f->addRow(QStringLiteral("Autosave every:"), every);
        f->addRow(QStringLiteral("Default format:"), combo({"OpenDocument", "Plain text", "Rich text", "Markdown"}));
        auto *keepBox = new QCheckBox(QStringLiteral("Keep backup copies"));
        keepBox->setChecked(c.chance(0.5));
        f->addRow(keepBox);
        auto *backups = new QSpinBox;
        backups->setRange(1, 50);
        backups->setValue(c.between(2, 20));
        f->addRow(QStringLiteral("Backups to keep:"), backups);
        groups << g;
    }
    {
        const QString name = c.fullName();
        auto *g = new QGroupBox(QStringLiteral("Account"));
        auto *f = new QFormLayout(g);
        f->addRow(QStringLiteral("Name:"), lineEdit(name));
        f->addRow(QStringLiteral("Email:"), lineEdit(c.email(name)));
        f->addRow(QStringLiteral("Company:"), lineEdit(c.company()));
        f->addRow(QStringLiteral("Time zone:"), combo({"Europe/Berlin", "America/Chicago", "Asia/Tokyo", "Australia/Sydney"}));
        groups << g;
    }
    // Shuffles the group order the same way spreadsheet() shuffles columns.
    for (int i = 0; i < groups.size(); ++i)
        groups.swapItemsAt(i, c.between(i, int(groups.size()) - 1));
    if (look.place.height() < 700 && c.chance(0.5))
        delete groups.takeLast();
    for (QGroupBox *g : groups)
        pv->addWidget(g);
    pv->addStretch(1);
    // Only the first tab has content. The others are empty pages that show just their tab labels.
    tabs->addTab(page, tabNames.first());
    for (int i = 1; i < tabNames.size(); ++i)
        tabs->addTab(new QWidget, tabNames.at(i));
    v->addWidget(tabs, 1);
    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    v->addWidget(buttons);
    const QString variant = place(w, look, keep);
    return {QStringLiteral("QtSettings"), variant};
}

Shot mailList(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 203);
    const Look look = prepare(stage, c, keep, 0.6);
    auto *w = new QMainWindow;
    menus(w, {"File", "Edit", "View", "Message", "Tools", "Help"});
    auto *tools = w->addToolBar(QStringLiteral("Mail"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char *a : {"New Mail", "Reply", "Reply All", "Forward", "Archive", "Delete"})
        tools->addAction(QString::fromLatin1(a));
    auto *panel = new QFrame;
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *pv = new QVBoxLayout(panel);
    // The left margin varies from 2 to 6 px between shots.
    pv->setContentsMargins(c.between(2, 6), 4, 2, 4);
    auto *account = new QLabel(c.email(c.fullName()));
    pv->addWidget(account);
    auto *folders = new QListWidget;
    folders->setFrameShape(QFrame::NoFrame);
    QStringList names = {"Inbox", "Drafts", "Sent", "Archive", "Junk", "Trash"};
    for (const QString &extra : {QStringLiteral("Invoices"), QStringLiteral("Travel"), QStringLiteral("Newsletters"), c.company()}) {
        // Each extra folder is added with an even chance, so the folder list's length varies.
        if (c.chance(0.5))
            names << extra;
    }
    folders->addItems(names);
    folders->setCurrentRow(0);
    pv->addWidget(folders, 1);
    // The panel is as wide as the account address plus 40 px, and can grow by 40 px more in the
    // splitter.
    const int panelWidth = QFontMetrics(look.font).horizontalAdvance(account->text()) + 40;
    panel->setMinimumWidth(panelWidth);
    panel->setMaximumWidth(panelWidth + 40);

    auto *list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"From", "Subject", "Received"});
    const int count = c.between(14, 32);
    for (int i = 0; i < count; ++i) {
        // The first three messages show a time of day and the rest show a date.
        auto *item = new QTreeWidgetItem(list, {c.fullName(), c.subject(), i < 3 ? c.time() : Content::shortDate(c.date(2024, 2025))});
        // Some of the first three messages are set in bold across all columns, as unread mail.
        if (i < 3 && c.chance(0.6)) {
            QFont bold = look.font;
            bold.setBold(true);
            for (int k = 0; k < 3; ++k)
                item->setFont(k, bold);
        }
    }
    for (int k = 0; k < 3; ++k)
        list->resizeColumnToContents(k);
    // Widened after fitting to the contents, so From and Subject are not elided when drawn.
    list->setColumnWidth(0, list->columnWidth(0) + 20);
    list->setColumnWidth(1, list->columnWidth(1) + 30);
    // count is at least 14, so rows 0 to 4 always exist.
    list->setCurrentItem(list->topLevelItem(c.between(0, 4)));

    auto *preview = new QWidget;
    auto *rv = new QVBoxLayout(preview);
    const QString sender = c.fullName();
    rv->addWidget(heading(c.subject(), look.font, 4));
    rv->addWidget(new QLabel(QStringLiteral("From: %1 <%2>").arg(sender, c.email(sender))));
    auto *body = new QLabel(c.sentences(c.between(3, 6)) + QStringLiteral("\n\n") + c.sentences(c.between(2, 4)) + QStringLiteral("\n\n")
                            + c.firstName());
    // Plain text with word wrap, so the body's line breaks come only from the '\n's and the label
    // width.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rv->addWidget(body, 1);

    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(list);
    right->addWidget(preview);
    right->setSizes({3, 2});
    auto *split = new QSplitter;
    split->addWidget(panel);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    w->setCentralWidget(split);
    const QString variant = place(w, look, keep);
    return {QStringLiteral("QtMail"), variant};
}

// A speech bubble: a rounded ground and wrapped text, drawn through the style.
class Bubble : public QWidget {
public:
    Bubble(QString text, QColor ground, QColor ink, int maxWidth)
        : m_text(std::move(text))
        , m_ground(ground)
        , m_ink(ink)
    {
        // Measures the wrapped text at the largest inner width, then fixes the bubble's size to
        // it, so layouts cannot resize the bubble and wrap it again.
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, maxWidth - 2 * pad, 10000), Qt::TextWordWrap, m_text);
        setFixedSize(r.width() + 2 * pad + 2, r.height() + 2 * pad);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, m_ground);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, m_ink);
        // Drawn through the style with word wrap, so RecordingStyle::drawItemText records the
        // bubble's lines.
        style()->drawItemText(&p, rect().adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, pal, true, m_text,
                              QPalette::WindowText);
    }

private:
    static constexpr int pad = 10;
    QString m_text;
    QColor m_ground, m_ink;
};

Shot chat(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 204);
    const Look look = prepare(stage, c, keep, 0.4);
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    auto *contacts = new QListWidget;
    QStringList people;
    for (int i = 0; i < c.between(8, 16); ++i)
        people << c.fullName();
    contacts->addItems(people);
    contacts->setCurrentRow(0);
    // The width is set by a long sample name, so names up to that length fit without eliding.
    contacts->setFixedWidth(QFontMetrics(look.font).horizontalAdvance(QStringLiteral("Abernathy Ravensworth")) + 30);
    h->addWidget(contacts);
    auto *right = new QVBoxLayout;
    right->addWidget(heading(people.first(), look.font, 4));
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    auto *thread = new QWidget;
    auto *tv = new QVBoxLayout(thread);
    const QColor mine = stage.dark ? QColor(0x2b5278) : QColor(0xd7ecff);
    const QColor theirs = stage.dark ? QColor(0x3a3a3c) : QColor(0xececec);
    const QColor ink = stage.dark ? QColor(0xf2f2f2) : QColor(0x1a1a1a);
    // Bubbles wrap at 45% of the window width.
    const int maxWidth = look.place.width() * 45 / 100;
    const int messages = c.between(8, 16);
    for (int i = 0; i < messages; ++i) {
        const bool fromMe = c.chance(0.45);
        auto *row = new QHBoxLayout;
        // Three in ten messages are one short sentence. The rest are one or two full sentences.
        auto *bubble = new Bubble(c.chance(0.3) ? c.sentence(2, 6) : c.sentences(c.between(1, 2)), fromMe ? mine : theirs, ink, maxWidth);
        // The stretch pushes my messages to the right and leaves theirs on the left.
        if (fromMe)
            row->addStretch(1);
        row->addWidget(bubble);
        if (!fromMe)
            row->addStretch(1);
        tv->addLayout(row);
        if (c.chance(0.35)) {
            auto *when = new QLabel(c.time());
            when->setAlignment(fromMe ? Qt::AlignRight : Qt::AlignLeft);
            tv->addWidget(when);
        }
    }
    tv->addStretch(1);
    area->setWidget(thread);
    right->addWidget(area, 1);
    auto *compose = new QHBoxLayout;
    auto *edit = new QLineEdit(c.sentence(3, 6));
    compose->addWidget(edit, 1);
    compose->addWidget(new QPushButton(QStringLiteral("&Send")));
    right->addLayout(compose);
    h->addLayout(right, 1);
    const QString variant = place(w, look, keep);
    // Events are processed after show so the layouts finish and the scroll bar gets its real
    // maximum. Without this the jump below would go to 0.
    QApplication::processEvents();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    return {QStringLiteral("QtChat"), variant};
}

Shot invoice(const Stage &stage, QList<QObject *> &keep)
{
    Content c(stage.seed, 205);
    Look look = prepare(stage, c, keep, 0.3);
    // The window is at least 640 px tall, or the screen height if the screen is shorter, so the
    // table and totals fit.
    look.place.setHeight(std::max(look.place.height(), std::min(stage.screen.height(), 640)));
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    auto *top = new QHBoxLayout;
    // Growing by the body's pixel size makes the title twice the body size.
    top->addWidget(heading(QStringLiteral("Invoice"), look.font, look.font.pixelSize()));
    top->addStretch(1);
    top->addWidget(new QLabel(c.pick({"Draft", "Unpaid", "Sent", "Overdue"})));
    v->addLayout(top);
    auto *forms = new QHBoxLayout;
    auto *left = new QFormLayout;
    const auto field = [](const QString &text) { return fittedEdit(text, 30); };
    left->addRow(QStringLiteral("Invoice number:"),
                 field(QStringLiteral("INV-%1-%2").arg(c.between(2023, 2025)).arg(c.between(100, 9999), 4, 10, QLatin1Char('0'))));
    const QDate issued = c.date(2024, 2025);
    left->addRow(QStringLiteral("Issue date:"), field(Content::shortDate(issued)));
    left->addRow(QStringLiteral("Due date:"), field(Content::shortDate(issued.addDays(30))));
    auto *customer = new QComboBox;
    customer->addItem(c.company());
    left->addRow(QStringLiteral("Customer:"), customer);
    forms->addLayout(left);
    forms->addSpacing(40);
    auto *billTo = new QGroupBox(QStringLiteral("Bill to"));
    auto *bl = new QVBoxLayout(billTo);
    auto *address = new QLabel(QStringLiteral("%1\n%2\n%3 %4").arg(c.fullName(), c.street(), c.postcode(), c.city()));
    address->setTextFormat(Qt::PlainText);
    bl->addWidget(address);
    forms->addWidget(billTo);
    forms->addStretch(1);
    v->addLayout(forms);
    const int rows = c.between(4, 9);
    auto *table = new QTableWidget(rows, 5);
    table->setHorizontalHeaderLabels({"Description", "Qty", "Unit Price", "Tax", "Amount"});
    table->verticalHeader()->hide();
    qint64 subtotal = 0;
    for (int r = 0; r < rows; ++r) {
        const int qty = c.between(1, 24);
        // Prices are whole cents, from 300 to 48000, and are formatted by Content::cents.
        const qint64 unit = c.between(300, 48000);
        // The subtotal is qint64, so the sum of the rows' qty times unit amounts is added up in 64
        // bits.
        subtotal += qty * unit;
        table->setItem(r, 0, cell(c.product()));
        table->setItem(r, 1, cell(QString::number(qty), true));
        table->setItem(r, 2, cell(Content::cents(unit), true));
        table->setItem(r, 3, cell(c.pick({"8%", "20%", "0%", "7.5%"}), true));
        table->setItem(r, 4, cell(Content::cents(qty * unit), true));
    }
    fitColumns(table, c);
    // The description column gets 80 px more than the other columns' slack, as product names vary
    // most.
    table->setColumnWidth(0, table->columnWidth(0) + 80);
    v->addWidget(table, 1);
    auto *totals = new QFormLayout;
    totals->setLabelAlignment(Qt::AlignRight);
    totals->addRow(QStringLiteral("Subtotal:"), new QLabel(Content::cents(subtotal)));
    // Tax is one twelfth of the subtotal, by integer division. Example: a subtotal of 120000 cents
    // gives a tax of 10000 and a total of 130000.
    totals->addRow(QStringLiteral("Tax:"), new QLabel(Content::cents(subtotal / 12)));
    auto *total = new QLabel(Content::cents(subtotal + subtotal / 12));
    QFont bold = look.font;
    bold.setBold(true);
    total->setFont(bold);
    totals->addRow(QStringLiteral("Total due:"), total);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addLayout(totals);
    v->addLayout(bottom);
    auto *buttons = new QHBoxLayout;
    for (const char *b : {"&Add Line", "&Remove Line"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(b)));
    buttons->addStretch(1);
    for (const char *b : {"Save &Draft", "Send &Invoice"})
        buttons->addWidget(new QPushButton(QString::fromLatin1(b)));
    v->addLayout(buttons);
    const QString variant = place(w, look, keep);
    return {QStringLiteral("QtInvoice"), variant};
}

} // namespace

QList<SceneEntry> widgetScenes()
{
    // Each scene is captured at scales 1, 1.25 and 2.
    const QList<double> all = {1, 1.25, 2};
    return {
        {QStringLiteral("qt-spreadsheet"), spreadsheet, all}, {QStringLiteral("qt-settings"), settingsForm, all},
        {QStringLiteral("qt-mail"), mailList, all},           {QStringLiteral("qt-chat"), chat, all},
        {QStringLiteral("qt-invoice"), invoice, all},
    };
}

} // namespace brisolt::capture
