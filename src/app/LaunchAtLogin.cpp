/*
 * Turns starting at login on or off through a LoginItemService, skipping the call when the status
 * already matches and logging each change or failure; the forms without an argument use an
 * XdgAutostart entry for this program.
 */
#include "LaunchAtLogin.h"

#include "Log.h"
#include "platform/LoginItemService.h"

namespace brisolt::LaunchAtLogin {

using Status = LoginItemService::Status;

bool enable(LoginItemService &service)
{
    if (service.status() == Status::Enabled)
        return true;
    // A set result is the error text of a failed registration; an empty one means it succeeded.
    if (const auto err = service.registerItem()) {
        Log::error(Log::startup(), QStringLiteral("launch-at-login enable failed err=%1").arg(*err));
        return false;
    }
    Log::info(Log::startup(), QStringLiteral("launch-at-login: enabled"));
    return true;
}

bool disable(LoginItemService &service)
{
    // Any status other than Enabled already counts as off, so nothing is unregistered.
    if (service.status() != Status::Enabled)
        return true;
    if (const auto err = service.unregisterItem()) {
        Log::error(Log::startup(), QStringLiteral("launch-at-login disable failed err=%1").arg(*err));
        return false;
    }
    Log::info(Log::startup(), QStringLiteral("launch-at-login: disabled"));
    return true;
}

bool enable()
{
    XdgAutostart autostart = XdgAutostart::forThisProgram();
    return enable(autostart);
}

bool disable()
{
    XdgAutostart autostart = XdgAutostart::forThisProgram();
    return disable(autostart);
}

} // namespace brisolt::LaunchAtLogin
