/*
 * Loads Devbridge.dll and fills one function pointer per name in VT_DEVBRIDGE_EXPORTS, giving back
 * an empty text when every entry was found and otherwise what is missing, with null left in the
 * gaps.
 */
#include "logiclayer/DevbridgeApi.h"

namespace vt::logic {

// The list must hold 47 names: more would not compile, and fewer would leave null pointers at the
// end.
const char* const DevbridgeEntryNames[47] = {
#define VT_DEVBRIDGE_NAME(name) #name,
    VT_DEVBRIDGE_EXPORTS(VT_DEVBRIDGE_NAME)
#undef VT_DEVBRIDGE_NAME
};

int BoundDevbridgeEntries(const DevbridgeApi& api) {
    int bound = 0;
#define VT_DEVBRIDGE_COUNT(name) bound += api.name != nullptr ? 1 : 0;
    VT_DEVBRIDGE_EXPORTS(VT_DEVBRIDGE_COUNT)
#undef VT_DEVBRIDGE_COUNT
    return bound;
}

}  // namespace vt::logic

std::string BindDevbridge(const std::filesystem::path& folder) {
    UnbindDevbridge();
    DevbridgeHandle = vt::DynLib::open("Devbridge.dll", folder);
    if (!DevbridgeHandle.loaded()) {
        return " Devbridge.dll not loaded: " + DevbridgeHandle.error();
    }
    std::string missing;
#define VT_DEVBRIDGE_BIND(name)                                            \
    Devbridge.name = DevbridgeHandle.get<decltype(Devbridge.name)>(#name); \
    if (Devbridge.name == nullptr) missing += " " #name;
    VT_DEVBRIDGE_EXPORTS(VT_DEVBRIDGE_BIND)
#undef VT_DEVBRIDGE_BIND
    if (missing.empty()) return {};
    return " Devbridge.dll: " + std::to_string(vt::logic::BoundDevbridgeEntries(Devbridge)) +
           " of 47 entry points bound; missing:" + missing;
}

void UnbindDevbridge() {
    // The pointers go first, since they lead nowhere once the library is closed.
    Devbridge = {};
    DevbridgeHandle.close();
}
