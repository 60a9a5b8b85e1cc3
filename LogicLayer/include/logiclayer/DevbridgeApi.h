#pragma once
// The 47 Devbridge entry points, bound by name at start-up from the program folder.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"

struct DevbridgeApi {
#define VT_DEVBRIDGE_ENTRY(name) decltype(&::name) name = nullptr;
    VT_DEVBRIDGE_EXPORTS(VT_DEVBRIDGE_ENTRY)
#undef VT_DEVBRIDGE_ENTRY
};

inline DevbridgeApi Devbridge;
inline vt::DynLib DevbridgeHandle;

// Loads "Devbridge.dll" (Devbridge.so) from `folder` (default: the program folder) and binds every
// exported name; a missing library or name leaves its entries empty. Answers what is missing
// (empty when all 47 are bound), for the log.
std::string BindDevbridge(const std::filesystem::path& folder = {});
// Empties the table and unloads the library.
void UnbindDevbridge();

namespace vt::logic {

// The names in binding order, and how many entries are bound.
extern const char* const DevbridgeEntryNames[47];
int BoundDevbridgeEntries(const DevbridgeApi& api);

class UnboundEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entry, or an error in the calling action when it is empty.
template <class F>
F Bound(F entry, const char* name) {
    if (entry == nullptr)
        throw UnboundEntryError(std::string("Devbridge entry ") + name + " is not bound");
    return entry;
}

}  // namespace vt::logic

// A checked call through the table: DEVBRIDGE(ReadParam)().
#define DEVBRIDGE(name) (::vt::logic::Bound(::Devbridge.name, #name))
