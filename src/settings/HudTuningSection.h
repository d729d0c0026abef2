#pragma once

#include "hud/HudTuning.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

namespace brisolt {

class PreferencesService;

// One of the four sections that tune the capture card: its sliders (label,
// range, the stored value and that value as text), its reset button and its
// caption. Every move of a slider is stored at once; the rows follow the
// preferences live, also when another window or the reset changes them.
//   QML: HudTuningSection { section: HudTuningSection.Entrance }
class HudTuningSection : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString title READ title NOTIFY sectionChanged)
    Q_PROPERTY(QString resetTitle READ resetTitle NOTIFY sectionChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY sectionChanged)

public:
    enum Section { Entrance, Stack, PanelExit, Timer };
    Q_ENUM(Section)

    enum Role { LabelRole = Qt::UserRole + 1, ValueRole, MinimumRole, MaximumRole, ValueTextRole };

    struct Row {
        Section section;
        const char *label;
        HudTuning::Value value;
        const char *format; // printf-style, one double
    };

    explicit HudTuningSection(QObject *parent = nullptr);
    HudTuningSection(PreferencesService &prefs, Section section, QObject *parent = nullptr);

    // Every slider of the four sections, in the order they are shown.
    static const QList<Row> &allRows();
    // The number as its row shows it: "%.1f°" turns -1.8 into "-1.8°".
    static QString formatValue(const char *format, double value);

    Section section() const { return m_section; }
    void setSection(Section section);
    QString title() const;
    QString resetTitle() const;
    QString caption() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The slider at `row` moved.
    Q_INVOKABLE void setValue(int row, double value);
    // Writes this section's defaults, each of them, also where they already hold.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void sectionChanged();

private:
    void rebuild();
    void valueChanged(int row);

    QPointer<PreferencesService> m_prefs;
    Section m_section = Entrance;
    QList<Row> m_rows;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace brisolt
