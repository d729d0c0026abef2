#pragma once

#include <QDBusMessage>
#include <QObject>
#include <optional>

namespace brisolt {

// The desktop's light/dark preference, followed live. Read from the desktop
// portal's appearance setting; where no portal answers, the application
// palette's window colour decides.
class SystemColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY prefersDarkChanged)

public:
    static SystemColorScheme &shared();
    explicit SystemColorScheme(QObject *parent = nullptr);

    bool prefersDark() const { return m_prefersDark; }

    // For tests and for desktops that tell us some other way.
    void setPrefersDark(bool dark);

    // Portal values: 0 no preference, 1 prefer dark, 2 prefer light.
    static std::optional<bool> darkFromPortalValue(uint value);

Q_SIGNALS:
    void prefersDarkChanged();

private Q_SLOTS:
    // Takes the whole message, so the subscription does not depend on how
    // the portal wraps the value.
    void onPortalSettingChanged(const QDBusMessage &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readPortal();
    bool paletteIsDark() const;

    bool m_prefersDark = false;
    bool m_portalAnswered = false;
    bool m_subscribed = false;
};

} // namespace brisolt
