/*
 * Backs the usage panel: a live query of usage-log rows, newest first by timestamp, feeds both a
 * proxy that adds display texts per row and a summary rebuilt on any insert, removal, reset or
 * data change. The summary counts calls by kind, sums cost in dollars and pounds and averages
 * tokens; the text getters format it and notify through summaryChanged. Clearing removes all rows
 * through the model context in one save, rolling back on failure.
 */
#include "settings/AIUsagePanel.h"

#include "app/Library.h"
#include "app/Log.h"
#include "app/UsageLog.h"
#include "backend/Notifying.h"
#include "platform/LiveQueryModel.h"

#include <QLocale>

namespace brisolt {

// breakdown list

QString UsageBreakdownModel::capitalized(const QString &text)
{
    // Lower-cases everything, then upper-cases the first character after each whitespace run:
    // "ROUTING call" gives "Routing Call", while "ai-composer" gives "Ai-composer", since only
    // spaces split words.
    QString out = text.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

QVariant UsageBreakdownModel::data(const QModelIndex &index, int role) const
{
    // Source roles pass through unchanged; from KindTitleRole up, values come from the row object,
    // and unknown roles give an empty value.
    if (role < KindTitleRole)
        return QIdentityProxyModel::data(index, role);
    // A row that is not a UsageLog gives an empty value.
    const auto *log = qobject_cast<UsageLog *>(QIdentityProxyModel::data(index, LiveQueryModel::RowRole).value<QObject *>());
    if (!log)
        return {};
    switch (role) {
    case KindTitleRole: return capitalized(log->kind());
    case TimestampTextRole: {
        // Converts to local time, then shows date and time each in the locale's short form, joined
        // by a comma.
        const QDateTime at = log->timestamp().toDateTime().toLocalTime();
        const QLocale locale;
        return locale.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(", ") + locale.toString(at.time(), QLocale::ShortFormat);
    }
    case ModelNameRole: return log->model();
    case InputTokensRole: return log->inputTokens();
    case OutputTokensRole: return log->outputTokens();
    // Five decimals: 0.000123 prints as "$0.00012".
    case CostTextRole: return QString::asprintf("$%.5f", log->estimatedCostUSD());
    }
    return {};
}

QHash<int, QByteArray> UsageBreakdownModel::roleNames() const
{
    QHash<int, QByteArray> roles = QIdentityProxyModel::roleNames();
    roles.insert({{KindTitleRole, "kindTitle"},
                  {TimestampTextRole, "timestampText"},
                  {ModelNameRole, "modelName"},
                  {InputTokensRole, "inputTokens"},
                  {OutputTokensRole, "outputTokens"},
                  {CostTextRole, "costText"}});
    return roles;
}

// panel

AIUsagePanel::Summary AIUsagePanel::summarize(const QList<UsageLog *> &logs)
{
    Summary s;
    qint64 input = 0, output = 0;
    // Kinds other than routing and composer add only to count.
    for (const UsageLog *log : logs) {
        ++s.count;
        if (log->kind() == QLatin1String("routing"))
            ++s.routing;
        else if (log->kind() == QLatin1String("composer"))
            ++s.composer;
        const double cost = log->estimatedCostUSD();
        s.totalUSD += cost;
        // Each call converted on its own, then summed.
        s.totalGBP += cost / kDollarsPerPound;
        input += log->inputTokens();
        output += log->outputTokens();
    }
    // Integer division truncates: 7 and 8 input tokens over 2 calls average 7. With no rows the
    // averages stay zero.
    if (s.count > 0) {
        s.averageInputTokens = input / s.count;
        s.averageOutputTokens = output / s.count;
    }
    return s;
}

AIUsagePanel::AIUsagePanel(QObject *parent)
    : AIUsagePanel(Library::context(), parent)
{
}

AIUsagePanel::AIUsagePanel(ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_logs(new LiveQueryModel(&context, FetchDescriptor::of<UsageLog>().sortedBy(SortDescriptor::reverse(QStringLiteral("timestamp"))),
                                this))
    , m_breakdown(new UsageBreakdownModel(this))
{
    m_breakdown->setSourceModel(m_logs);
    // Edits to an existing row's data also rebuild the whole summary, not only added or removed
    // rows.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_logs, signal, this, &AIUsagePanel::recompute);
    connect(m_logs, &QAbstractItemModel::modelReset, this, &AIUsagePanel::recompute);
    connect(m_logs, &QAbstractItemModel::dataChanged, this, &AIUsagePanel::recompute);
    recompute();
}

AIUsagePanel::~AIUsagePanel() = default;

void AIUsagePanel::recompute()
{
    QList<UsageLog *> rows;
    // The static cast relies on the query fetching only UsageLog rows.
    rows.reserve(m_logs->rows().size());
    for (PersistentModel *row : m_logs->rows())
        rows.append(static_cast<UsageLog *>(row));
    m_summary = summarize(rows);
    Q_EMIT summaryChanged();
}

QString AIUsagePanel::callsText() const
{
    return QStringLiteral("%1 (%2 routing \u00B7 %3 composer)").arg(m_summary.count).arg(m_summary.routing).arg(m_summary.composer);
}

QString AIUsagePanel::totalCostText() const
{
    return QString::asprintf("$%.4f \u00B7 \u00A3%.4f", m_summary.totalUSD, m_summary.totalGBP);
}

QString AIUsagePanel::averageCostText() const
{
    return QString::asprintf("$%.5f \u00B7 \u00A3%.5f", m_summary.averageUSD(), m_summary.averageGBP());
}

QString AIUsagePanel::averageTokensText() const
{
    return QStringLiteral("in: %1 \u00B7 out: %2").arg(m_summary.averageInputTokens).arg(m_summary.averageOutputTokens);
}

QString AIUsagePanel::breakdownTitle() const
{
    return QStringLiteral("View per-call breakdown (%1)").arg(m_summary.count);
}

void AIUsagePanel::setConfirmingClear(bool value)
{
    assignNotifying(this, m_confirmingClear, value, &AIUsagePanel::confirmingClearChanged);
}

void AIUsagePanel::setShowingDetail(bool value)
{
    assignNotifying(this, m_showingDetail, value, &AIUsagePanel::showingDetailChanged);
}

bool AIUsagePanel::clearLogs()
{
    // Every row is marked for removal first, then one save commits them all.
    const QList<PersistentModel *> rows = m_logs->rows();
    for (PersistentModel *row : rows)
        m_context.remove(row);
    // After a failed save the removals are rolled back and the caller gets false.
    if (!m_context.save()) {
        Log::error(Log::settings(), QStringLiteral("clear usage log failed err=%1").arg(m_context.lastError()));
        m_context.rollback();
        return false;
    }
    return true;
}

} // namespace brisolt
