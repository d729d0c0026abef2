#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace brisolt {

struct SidebarSelectionDecoded;

// What the library window shows: every screenshot, the inbox, a capsule or one
// of its groups or items, a folder, or the settings page. Capsules and folders
// are named by id, groups and items by the names they had when chosen; a
// selection is never checked against the current capsules and folders.
//
// Stored as one-member JSON: {"all":{}}, {"capsule":{"_0":"<UUID>"}},
// {"capsuleGroup":{"capsuleID":"<UUID>","groupName":"…"}}, …
class SidebarSelection {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString id READ idText)
    Q_PROPERTY(QString groupName READ groupName)
    Q_PROPERTY(QString itemName READ itemName)

public:
    enum class Kind { All, Inbox, Capsule, CapsuleGroup, CapsuleItem, Folder, Settings };
    Q_ENUM(Kind)

    // How a stored form failed to read.
    struct DecodeError {
        enum class Type { TypeMismatch, KeyNotFound, ValueNotFound, DataCorrupted };
        Type type;
        QString description;
    };
    using Decoded = SidebarSelectionDecoded;

    SidebarSelection() = default; // all
    static SidebarSelection all() { return SidebarSelection(Kind::All); }
    static SidebarSelection inbox() { return SidebarSelection(Kind::Inbox); }
    static SidebarSelection settings() { return SidebarSelection(Kind::Settings); }
    static SidebarSelection capsule(const QUuid &id);
    static SidebarSelection capsuleGroup(const QUuid &capsuleID, const QString &groupName);
    static SidebarSelection capsuleItem(const QUuid &capsuleID, const QString &groupName, const QString &itemName);
    static SidebarSelection folder(const QUuid &id);

    Kind kind() const { return m_kind; }
    // The capsule's or folder's id (capsule, capsuleGroup, capsuleItem, folder).
    QUuid id() const { return m_id; }
    QString idText() const;
    QString groupName() const { return m_groupName; }
    QString itemName() const { return m_itemName; }
    bool isCapsuleKind() const { return m_kind == Kind::Capsule || m_kind == Kind::CapsuleGroup || m_kind == Kind::CapsuleItem; }

    // Compact UTF-8 JSON, ids upper-case.
    QByteArray encode() const;
    // Any spacing, member order or escapes; ids in either case.
    static Decoded decode(const QByteArray &json);

    // The value sent with "library.opened": all, inbox, capsule, folder, settings.
    QString analyticsKind() const;

private:
    explicit SidebarSelection(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind = Kind::All;
    QUuid m_id;
    QString m_groupName;
    QString m_itemName;
};

// A read stored form: the selection, or why there is none.
struct SidebarSelectionDecoded {
    std::optional<SidebarSelection> selection;
    SidebarSelection::DecodeError error{SidebarSelection::DecodeError::Type::DataCorrupted, {}};
    explicit operator bool() const { return selection.has_value(); }
};

// Same case and equal payload; names compare as exact text (canonically equivalent spellings are one name).
bool operator==(const SidebarSelection &a, const SidebarSelection &b);
inline bool operator!=(const SidebarSelection &a, const SidebarSelection &b)
{
    return !(a == b);
}
size_t qHash(const SidebarSelection &s, size_t seed = 0);

// Where the window's search looks: within the current selection ("This view")
// or the whole library ("Everything"). Held in memory only.
enum class SearchScope { Section, All };

} // namespace brisolt

Q_DECLARE_METATYPE(brisolt::SidebarSelection)
