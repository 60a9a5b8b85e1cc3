#pragma once
// Opens an address in the user's browser (xdg-open). With VELTARO_NAVIGATOR_LOG set, the address
// is appended to that file instead, so tests can see it.
#include <string>

namespace vt::navigator {
// False when the browser could not be started.
bool open(const std::string& address);
}  // namespace vt::navigator
