#pragma once

#include "library/LibraryQuery.h"
#include "library/SidebarSelection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace brisolt {

class LibrarySearchService;
class LibraryTelemetry;
class PreferencesService;

// The grid's search: the text in the field and the scope chosen, the search
// service's answers for them, and the report of a search once typing pauses.
//
// The grid searches off the GUI thread through the service: a keystroke asks
// once the text settles, and the grid shows the latest answer for the text
// and filter it has now.
class LibrarySearchSession : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int scope READ scopeValue WRITE setScopeValue NOTIFY scopeChanged)

public:
    static constexpr int reportDelayMs = 600;
    // A keystroke that follows another within this long waits this long
    // for the next, so text being typed is encoded and ranked once it
    // settles, not at every prefix; the first key after a pause asks at once.
    // Short: a brisk typist's keys come 60-150 ms apart, so a longer wait
    // spares few searches and adds all of itself to the wait for results;
    // it still gathers pasted text and keys held down.
    static constexpr int settleMs = 40;

    // The pause before a search is reported; tests fire it by hand.
    class ReportTimer {
    public:
        virtual ~ReportTimer() = default;
        virtual void start(int ms, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };

    // What the session needs of the grid it searches.
    class Grid {
    public:
        virtual ~Grid() = default;
        // The sidebar's selection: what "This view" searches.
        virtual SidebarSelection selection() const = 0;
        // Makes `change`, then runs `observer` when the grid was on screen before and after it.
        virtual void observed(const std::function<void()> &change, const std::function<void()> &observer) = 0;
        virtual void resetPaging() = 0;
    };

    // The service must outlive this.
    LibrarySearchSession(Grid &grid, LibrarySearchService &service, PreferencesService &prefs, LibraryTelemetry &telemetry,
                         std::unique_ptr<ReportTimer> timer, QObject *parent = nullptr);
    ~LibrarySearchSession() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    SearchScope scope() const { return m_scope; }
    void setScope(SearchScope scope);
    bool isSearching() const;

    // The result for the current text and scope, best first: the service's
    // latest answer (asking again when the text, the filter or the rows
    // changed since). Nothing while the service has not answered yet.
    std::optional<QList<QUuid>> result();
    // A save came: the next result asks the service again.
    void markStale() { m_answerStale = true; }
    // The latest answer is for the current text and scope, and nothing asked is on its way.
    bool isAnswered() const;

    void trackSearchPerformed(const SidebarSelection &selection, SearchScope scope);

Q_SIGNALS:
    void textChanged();
    void scopeChanged();
    // The text settled, or the service answered: the grid reads the result again.
    void resultChanged();

private:
    int scopeValue() const { return int(m_scope); }
    void setScopeValue(int scope) { setScope(SearchScope(scope)); }
    // Pages from the first again, and reports the search once typing pauses.
    void typed(const QString &text);
    void answered(quint64 ticket, const QList<QUuid> &ids);
    void reportCounted(quint64 ticket, int count);
    // What the service searches: the whole library in Everything, else the selection.
    SidebarSelection serviceFilter() const;

    Grid &m_grid;
    LibrarySearchService &m_service;
    PreferencesService &m_prefs;
    LibraryTelemetry &m_telemetry;
    std::unique_ptr<ReportTimer> m_timer;

    QString m_text;
    SearchScope m_scope = SearchScope::Section;
    QTimer *m_settle = nullptr; // running while keystrokes keep coming
    bool m_askAtOnce = false;   // the latest key came after a pause
    struct Answer {
        QString text;
        SidebarSelection filter;
        QList<QUuid> ids;
    };
    std::optional<Answer> m_answer;
    bool m_answerStale = false;
    quint64 m_askedTicket = 0; // asked, not answered yet
    QString m_askedText;
    SidebarSelection m_askedFilter;
    // Search reports waiting for the service's count, by ticket.
    QHash<quint64, SearchScope> m_reportsCounting;
};

} // namespace brisolt
