#pragma once
// Whether the PC has a network connection, as the desktop's connected-state query answers it.
#include <optional>
#include <string_view>

namespace vt::network {

// VELTARO_NETWORK=online|offline overrides the probe; otherwise true when an interface other
// than loopback is up and holds an address.
bool connected();

// The override of a VELTARO_NETWORK value: true, false, or none for anything else.
std::optional<bool> parseOverride(std::string_view value);

}  // namespace vt::network
