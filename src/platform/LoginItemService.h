#pragma once

#include <QString>
#include <optional>

namespace brisolt {

// Registration of the program as something the session starts at login.
class LoginItemService {
public:
    enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Each returns an error description on failure.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

// The freedesktop way: a desktop entry under $XDG_CONFIG_HOME/autostart.
class XdgAutostart final : public LoginItemService {
public:
    // executable: absolute path of the program to start at login.
    XdgAutostart(QString entryPath, QString executable);
    static XdgAutostart forThisProgram();

    Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    QString entryPath() const { return m_entryPath; }
    QString entryText() const;

    // The Exec value for one program path, quoted and escaped for desktop entries.
    static QString execValue(const QString &program);

private:
    QString m_entryPath;
    QString m_executable;
};

} // namespace brisolt
