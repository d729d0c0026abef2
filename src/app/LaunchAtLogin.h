#pragma once

namespace brisolt {

class LoginItemService;

// Starting the program when the user logs in. The session's registration is
// the only record; nothing is kept in the preferences.
namespace LaunchAtLogin {

// Each returns true when the program ends up in the state asked for.
bool enable();
bool disable();

// The same over a given registration, for tests.
bool enable(LoginItemService &service);
bool disable(LoginItemService &service);

} // namespace LaunchAtLogin
} // namespace brisolt
