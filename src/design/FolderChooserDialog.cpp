/*
 * Runs a folder chooser for QML without blocking the caller. open() marks the dialog busy, builds
 * a chooser from the process-wide factory or the desktop default, and starts a coroutine that
 * awaits the answer. The coroutine holds a QPointer to the dialog, so the completion callback runs
 * only while the dialog still exists. That callback clears busy and emits accepted() or
 * rejected().
 */
#include "FolderChooserDialog.h"

#include "app/PreferencesService.h"
#include "design/Theme.h"
#include "platform/FolderChooser.h"

#include <QFileInfo>
#include <QPointer>

namespace brisolt {

namespace {
// One factory shared by every dialog in the process, built on first use; an empty function means
// no override is set.
FolderChooserDialog::Factory &factory()
{
    static FolderChooserDialog::Factory f;
    return f;
}

// The coroutine owns the chooser, so the chooser lives until choose() finishes even if the dialog
// is destroyed meanwhile.
QCoro::Task<void> ask(QPointer<FolderChooserDialog> dialog, std::unique_ptr<FolderChooser> chooser, FolderChooser::Request request,
                      std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> chosen = co_await chooser->choose(std::move(request));
    if (dialog)
        done(std::move(chosen));
}
} // namespace

FolderChooserDialog::FolderChooserDialog(QObject *parent)
    : QObject(parent)
{
}

FolderChooserDialog::~FolderChooserDialog() = default;

void FolderChooserDialog::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<FolderChooser> FolderChooserDialog::makeChooser()
{
    // An empty Factory, which is also what setFactory(nullptr) leaves, falls through to the
    // desktop chooser.
    return factory() ? factory()() : FolderChooser::forThisDesktop();
}

QString FolderChooserDialog::startFolder(const QUrl &current, const QUrl &watched)
{
    // The current folder wins over the watched one; a non-file URL, or a file URL naming a missing
    // path or a plain file, is skipped.
    for (const QUrl &candidate : {current, watched})
        if (candidate.isLocalFile() && QFileInfo(candidate.toLocalFile()).isDir())
            return FolderChooser::startFolder(candidate.toLocalFile());
    return FolderChooser::startFolder(QString());
}

void FolderChooserDialog::open()
{
    // A second open() while a chooser is up does nothing, so at most one answer is pending per
    // dialog.
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT busyChanged();
    std::unique_ptr<FolderChooser> chooser = makeChooser();
    FolderChooser::Request request{m_title, m_acceptLabel, startFolder(m_currentFolder, PreferencesService::shared().watchedFolder()),
                                   Theme::shared().widgetPalette()};
    QPointer<FolderChooserDialog> self(this);
    // The callback uses raw `this`, which is reached only after ask() has checked the QPointer.
    ask(self, std::move(chooser), std::move(request), [this](std::optional<QString> chosen) {
        m_busy = false;
        Q_EMIT busyChanged();
        if (!chosen) {
            Q_EMIT rejected();
            return;
        }
        m_selectedFolder = QUrl::fromLocalFile(*chosen);
        Q_EMIT selectedFolderChanged();
        Q_EMIT accepted();
    });
}

} // namespace brisolt
