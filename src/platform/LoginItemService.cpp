#include "LoginItemService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace brisolt {

XdgAutostart::XdgAutostart(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath))
    , m_executable(std::move(executable))
{
}

XdgAutostart XdgAutostart::forThisProgram()
{
    return XdgAutostart(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                            + QStringLiteral("/autostart/org.brisolt.Brisolt.desktop"),
                        QCoreApplication::applicationFilePath());
}

QString XdgAutostart::execValue(const QString &program)
{
    // Inside a quoted argument, ", `, $ and \ take a backslash; % is a field
    // code marker everywhere and is doubled. The whole value then goes through
    // the string escaping of the file format, which doubles every backslash again.
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += u'"';
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%') {
            quoted += QStringLiteral("%%");
            continue;
        }
        quoted += c;
    }
    quoted += u'"';

    // GLib-based launchers look for the program before expanding "%%", so a
    // path holding "%" would never be found; env is found, and gets the
    // expanded path as its argument.
    if (program.contains(u'%'))
        quoted.prepend(QStringLiteral("env "));

    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString XdgAutostart::entryText() const
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Brisolt\n"
                          "Comment=Files your screenshots\n"
                          "Exec=%1\n"
                          "Icon=org.brisolt.Brisolt\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(m_executable));
}

LoginItemService::Status XdgAutostart::status() const
{
    QFile file(m_entryPath);
    if (!file.exists())
        return Status::NotRegistered;
    if (!file.open(QIODevice::ReadOnly))
        return Status::NotFound;
    const QString text = QString::fromUtf8(file.readAll());
    // An entry switched off by the desktop's own startup settings, or one that
    // points at another copy of the program, needs the user's say to be ours again.
    if (text.contains(QStringLiteral("\nHidden=true")) || text.contains(QStringLiteral("\nX-GNOME-Autostart-enabled=false")))
        return Status::RequiresApproval;
    if (!text.contains(QStringLiteral("\nExec=") + execValue(m_executable) + u'\n'))
        return Status::RequiresApproval;
    return Status::Enabled;
}

std::optional<QString> XdgAutostart::registerItem()
{
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return QStringLiteral("cannot create the autostart directory");
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(entryText().toUtf8());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> XdgAutostart::unregisterItem()
{
    QFile file(m_entryPath);
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return file.errorString();
    return std::nullopt;
}

} // namespace brisolt
