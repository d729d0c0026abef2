#pragma once

#include <QIdentityProxyModel>
#include <QObject>
#include <QQmlEngine>

namespace brisolt {

class LiveQueryModel;
class ModelContext;
class UsageLog;

// The list of the breakdown sheet: the usage rows newest first, with each
// line's texts ready to show.
class UsageBreakdownModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    enum Role { KindTitleRole = Qt::UserRole + 100, TimestampTextRole, ModelNameRole, InputTokensRole, OutputTokensRole, CostTextRole };
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "routing" → "Routing": the first letter of each word upper-case, the rest lower.
    static QString capitalized(const QString &text);
};

// What the recorded language-model calls cost: counts by kind, totals and
// averages in dollars and pounds, the per-call list and clearing the log.
// Every number follows the store live.
//   QML: AIUsagePanelModel { id: usage }
class AIUsagePanel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AIUsagePanelModel)
    Q_PROPERTY(int count READ count NOTIFY summaryChanged)
    Q_PROPERTY(QString callsText READ callsText NOTIFY summaryChanged)
    Q_PROPERTY(QString totalCostText READ totalCostText NOTIFY summaryChanged)
    Q_PROPERTY(QString averageCostText READ averageCostText NOTIFY summaryChanged)
    Q_PROPERTY(QString averageTokensText READ averageTokensText NOTIFY summaryChanged)
    Q_PROPERTY(QString breakdownTitle READ breakdownTitle NOTIFY summaryChanged)
    Q_PROPERTY(QAbstractItemModel *breakdown READ breakdown CONSTANT)
    Q_PROPERTY(bool confirmingClear READ confirmingClear WRITE setConfirmingClear NOTIFY confirmingClearChanged)
    Q_PROPERTY(bool showingDetail READ showingDetail WRITE setShowingDetail NOTIFY showingDetailChanged)

public:
    static constexpr double kDollarsPerPound = 1.27;

    struct Summary {
        int count = 0;
        int routing = 0;
        int composer = 0;
        double totalUSD = 0;
        double totalGBP = 0;
        qint64 averageInputTokens = 0;
        qint64 averageOutputTokens = 0;
        double averageUSD() const { return count ? totalUSD / count : 0; }
        double averageGBP() const { return count ? totalGBP / count : 0; }
    };
    static Summary summarize(const QList<UsageLog *> &logs);

    explicit AIUsagePanel(QObject *parent = nullptr);
    explicit AIUsagePanel(ModelContext &context, QObject *parent = nullptr);
    ~AIUsagePanel() override;

    const Summary &summary() const { return m_summary; }
    int count() const { return m_summary.count; }
    QString callsText() const;
    QString totalCostText() const;
    QString averageCostText() const;
    QString averageTokensText() const;
    QString breakdownTitle() const;
    QAbstractItemModel *breakdown() const { return m_breakdown; }
    LiveQueryModel *logs() const { return m_logs; }

    bool confirmingClear() const { return m_confirmingClear; }
    void setConfirmingClear(bool value);
    bool showingDetail() const { return m_showingDetail; }
    void setShowingDetail(bool value);

    // Deletes every row of the log in one save; a failed save is logged and
    // rolled back, so the panel shows the rows again.
    Q_INVOKABLE bool clearLogs();

Q_SIGNALS:
    void summaryChanged();
    void confirmingClearChanged();
    void showingDetailChanged();

private:
    void recompute();

    ModelContext &m_context;
    LiveQueryModel *m_logs;
    UsageBreakdownModel *m_breakdown;
    Summary m_summary;
    bool m_confirmingClear = false;
    bool m_showingDetail = false;
};

} // namespace brisolt
