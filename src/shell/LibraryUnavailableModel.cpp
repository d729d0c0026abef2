/*
 * Builds the text the library window shows when the library file can't be used: a reason picked
 * from the open failure, a note on what became of the file, and a reveal action that hands the
 * file or its folder to the desktop services. The upgrade constructor delegates to the plain one,
 * then overrides the reason for a full disk and the note when update steps were kept.
 */
#include "LibraryUnavailableModel.h"

#include "platform/DesktopServices.h"

#include <QFileInfo>
#include <QLocale>

namespace brisolt {

// The desktop services are held by reference, so they must outlive this model.
LibraryUnavailableModel::LibraryUnavailableModel(LibraryStore::OpenFailure failure, const QString &failureReason, QString filePath,
                                                 DesktopServices &desktop, QObject *parent)
    : QObject(parent)
    , m_reason(reasonText(failure, failureReason))
    , m_changes(tr("Nothing in it was changed."))
    , m_filePath(std::move(filePath))
    , m_desktop(desktop)
{
}

LibraryUnavailableModel::LibraryUnavailableModel(const Library::UpgradeFailure &upgrade, QString filePath, DesktopServices &desktop,
                                                 QObject *parent)
    : LibraryUnavailableModel(upgrade.failure, upgrade.reason, std::move(filePath), desktop, parent)
{
    // Only a full disk gets a reason with the needed space; every other upgrade failure keeps the
    // text chosen by reasonText.
    if (upgrade.failure == LibraryStore::OpenFailure::DiskFull) {
        m_reason = tr("The disk that holds it is full. Updating it for this version of Brisolt needs about %1 of free space.")
                       .arg(QLocale().formattedDataSize(upgrade.spaceNeeded, 1));
    }
    // Each step of an update is kept once done, so a later failure leaves the earlier ones.
    if (upgrade.stepsKept > 0)
        m_changes = tr("Part of its update for this version was done and is kept; the rest is done the next time Brisolt opens it.");
}

QString LibraryUnavailableModel::reasonText(LibraryStore::OpenFailure failure, const QString &failureReason)
{
    using F = LibraryStore::OpenFailure;
    switch (failure) {
    case F::NewerVersion: return tr("It was made by a newer version of Brisolt. Open it with that version.");
    case F::NotALibrary: return tr("The file isn't a Brisolt library, or it is damaged.");
    case F::Unreadable: return tr("The file can't be read: %1.").arg(failureReason);
    case F::ReadOnly: return tr("The file or its folder can't be written to: %1.").arg(failureReason);
    case F::InUse: return tr("Another program is using it. Quit that program, then open Brisolt again.");
    case F::DiskFull: return tr("The disk that holds it is full.");
    // None, Stopped and Other fall through to the generic text, which carries the raw failure
    // reason.
    case F::None:
    case F::Stopped:
    case F::Other: break;
    }
    return tr("It could not be opened: %1.").arg(failureReason);
}

void LibraryUnavailableModel::reveal()
{
    // A missing file cannot be selected in the file manager, so its folder is shown instead.
    m_desktop.revealFile(QFileInfo::exists(m_filePath) ? m_filePath : QFileInfo(m_filePath).absolutePath());
}

} // namespace brisolt
