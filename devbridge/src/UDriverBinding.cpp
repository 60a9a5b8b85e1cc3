/*
 * Finds this module's own folder and attaches to driver libraries already loaded.
 */
#include "UDriverBinding.h"

#include "platform/Paths.h"

namespace devbridge {

// The static's address lies inside this module, so it identifies whose folder is wanted.
std::filesystem::path DevbridgeFolder() {
    static const int anchor = 0;
    return vt::paths::moduleFolder(&anchor);
}

TDriverBinding::TDriverBinding(std::string_view Library, const std::filesystem::path& Folder)
    : Lib(vt::DynLib::alreadyLoaded(Library, Folder)) {}

}  // namespace devbridge
