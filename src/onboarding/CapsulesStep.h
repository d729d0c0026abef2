#pragma once

#include "app/CapsuleTaxonomy.h"
#include "authoring/CapsuleCategory.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QVariantList>
#include <optional>

namespace brisolt {

class PreferencesService;

// The first-capsules step: a category, then ticks on its starter templates and
// one capsule per tick; or the composer's capsules; or a skip. Every way out
// ends in finished(), once.
//   QML: CapsulesStepModel { onFinished: … }
class CapsulesStep : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CapsulesStepModel)
    Q_PROPERTY(int stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList specifics READ specifics NOTIFY selectionChanged)
    Q_PROPERTY(QStringList pickedSpecificIDs READ pickedSpecificIDList NOTIFY picksChanged)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY picksChanged)
    Q_PROPERTY(QString createButtonTitle READ createButtonTitle NOTIFY picksChanged)
    Q_PROPERTY(QString customLinkText READ customLinkText NOTIFY selectionChanged)
    // What the embedded composer is opened for: the category's name and its
    // sentence for the language model; both empty without a category.
    Q_PROPERTY(QString composerCategoryName READ composerCategoryName NOTIFY selectionChanged)
    Q_PROPERTY(QString composerCategoryContext READ composerCategoryContext NOTIFY selectionChanged)

public:
    enum Stage { Categories, Specifics, Composer };
    Q_ENUM(Stage)

    explicit CapsulesStep(QObject *parent = nullptr);
    explicit CapsulesStep(PreferencesService &prefs, QObject *parent = nullptr);

    int stage() const { return m_stage; }
    std::optional<CapsuleCategory> selectedCategory() const { return m_selectedCategory; }
    QString selectedCategoryId() const { return m_selectedCategory ? m_selectedCategory->id : QString(); }
    QSet<QString> pickedSpecificIDs() const { return m_picked; }
    QStringList pickedSpecificIDList() const;
    int pickedCount() const { return int(m_picked.size()); }
    QString createButtonTitle() const;
    QString customLinkText() const;
    QString composerCategoryName() const;
    QString composerCategoryContext() const;

    // Each entry: {id, name, description, systemImage, count}.
    static QVariantList categories();
    // The templates of the selected category: {id, name, description, picked}.
    QVariantList specifics() const;

    Q_INVOKABLE void selectCategory(const QString &categoryId);
    Q_INVOKABLE void togglePick(const QString &templateId);
    Q_INVOKABLE void openComposer();
    Q_INVOKABLE void backToCategories();
    Q_INVOKABLE void backFromComposer();
    // One capsule per ticked template, in catalogue order, then finish.
    Q_INVOKABLE void createPickedCapsules();
    // The composer's capsules as they are, in their order, then finish.
    Q_INVOKABLE void saveComposedCapsules(const QList<brisolt::Capsule> &capsules);
    // "Skip for now", "Continue" and "Skip for Now".
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void stageChanged();
    void selectionChanged();
    void picksChanged();
    void finished();

private:
    void setStage(int stage);
    void finishOnce();

    PreferencesService &m_prefs;
    int m_stage = Categories;
    std::optional<CapsuleCategory> m_selectedCategory;
    QSet<QString> m_picked;
    // A second press of a button that leaves the step must not add the
    // capsules again or move the flow on twice.
    bool m_finished = false;
};

} // namespace brisolt
