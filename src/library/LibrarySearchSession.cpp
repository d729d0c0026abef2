#include "library/LibrarySearchSession.h"

#include "app/PreferencesService.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryTelemetry.h"

#include <QPointer>
#include <QTimer>

namespace brisolt {

namespace {

class QtReportTimer final : public LibrarySearchSession::ReportTimer {
public:
    void start(int ms, std::function<void()> fire) override
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), std::move(fire));
        m_timer->start(ms);
    }
    void cancel() override
    {
        if (m_timer)
            m_timer->stop();
    }

private:
    std::unique_ptr<QTimer> m_timer;
};

// Spaces and tabs only: a line break in the field still counts as text here.
QString trimSpacesAndTabs(const QString &text)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

LibrarySearchSession::LibrarySearchSession(Grid &grid, LibrarySearchService &service, PreferencesService &prefs,
                                           LibraryTelemetry &telemetry, std::unique_ptr<ReportTimer> timer, QObject *parent)
    : QObject(parent)
    , m_grid(grid)
    , m_service(service)
    , m_prefs(prefs)
    , m_telemetry(telemetry)
    , m_timer(timer ? std::move(timer) : std::make_unique<QtReportTimer>())
{
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, &LibrarySearchSession::resultChanged);
    connect(&m_service, &LibrarySearchService::finished, this, &LibrarySearchSession::answered);
    connect(&m_service, &LibrarySearchService::matchesCounted, this, &LibrarySearchSession::reportCounted);
}

LibrarySearchSession::~LibrarySearchSession()
{
    // A report still pending belongs to the grid that is going away.
    m_timer->cancel();
}

bool LibrarySearchSession::isSearching() const
{
    return !m_text.trimmed().isEmpty();
}

void LibrarySearchSession::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The first key after a pause asks at once; keys that follow it closely
    // wait until they stop. Set before the change is published, which asks.
    m_askAtOnce = !m_settle->isActive();
    m_settle->start();
    m_grid.observed([&] { m_text = text; }, [&] { typed(text); });
    Q_EMIT textChanged();
}

void LibrarySearchSession::setScope(SearchScope scope)
{
    if (scope == m_scope)
        return;
    m_grid.observed([&] { m_scope = scope; }, [&] { m_grid.resetPaging(); });
    Q_EMIT scopeChanged();
}

void LibrarySearchSession::typed(const QString &text)
{
    m_grid.resetPaging();
    m_timer->cancel();
    if (trimSpacesAndTabs(text).isEmpty())
        return;
    // The report counts with the scope and selection of this keystroke.
    const SearchScope scope = m_scope;
    const SidebarSelection selection = m_grid.selection();
    QPointer<LibrarySearchSession> self(this);
    m_timer->start(reportDelayMs, [self, selection, scope] {
        if (self)
            self->trackSearchPerformed(selection, scope);
    });
}

SidebarSelection LibrarySearchSession::serviceFilter() const
{
    return m_scope == SearchScope::All ? SidebarSelection::all() : m_grid.selection();
}

std::optional<QList<QUuid>> LibrarySearchSession::result()
{
    const SidebarSelection where = serviceFilter();
    const bool isAnswered = m_answer && m_answer->text == m_text && m_answer->filter == where;
    const bool asked = m_askedTicket != 0 && m_askedText == m_text && m_askedFilter == where;
    if ((!isAnswered || m_answerStale) && !asked && (!m_settle->isActive() || m_askAtOnce)) {
        m_askAtOnce = false;
        m_askedText = m_text;
        m_askedFilter = where;
        m_answerStale = false;
        m_askedTicket = m_service.search(m_text, where, LibraryQuery::existingPlaces(m_prefs));
    }
    if (!isAnswered)
        return std::nullopt;
    return m_answer->ids;
}

bool LibrarySearchSession::isAnswered() const
{
    return m_answer && !m_answerStale && m_answer->text == m_text && m_answer->filter == serviceFilter() && m_askedTicket == 0
        && !m_settle->isActive();
}

void LibrarySearchSession::answered(quint64 ticket, const QList<QUuid> &ids)
{
    if (ticket != m_askedTicket)
        return;
    m_askedTicket = 0;
    m_answer = Answer{m_askedText, m_askedFilter, ids};
    Q_EMIT resultChanged();
}

void LibrarySearchSession::trackSearchPerformed(const SidebarSelection &selection, SearchScope scope)
{
    // Usually the grid's own answer; ranked anew only when the scope or
    // selection moved on since the keystroke, or a save came since.
    const SidebarSelection filter = scope == SearchScope::All ? SidebarSelection::all() : selection;
    if (m_answer && !m_answerStale && m_answer->text == m_text && m_answer->filter == filter) {
        m_telemetry.searchPerformed(int(m_answer->ids.size()), scope);
        return;
    }
    // Counted beside the grid's own search, off this thread, so the report
    // never stalls the window nor takes the grid's answer away.
    m_reportsCounting.insert(m_service.countMatches(m_text, filter, LibraryQuery::existingPlaces(m_prefs)), scope);
}

void LibrarySearchSession::reportCounted(quint64 ticket, int count)
{
    const auto it = m_reportsCounting.constFind(ticket);
    if (it == m_reportsCounting.cend())
        return;
    const SearchScope scope = *it;
    m_reportsCounting.erase(it);
    m_telemetry.searchPerformed(count, scope);
}

} // namespace brisolt
