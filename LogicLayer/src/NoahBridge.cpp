#include "logiclayer/NoahBridge.h"

#include <stdexcept>

#include "platform/DynLib.h"

namespace vt::logic {

namespace {
// The library stays loaded while any object made by it lives, and until the process ends.
DynLib& noahLibrary() {
    static DynLib library;
    return library;
}
}  // namespace

std::shared_ptr<noah::IVTNoah> CreateNoahObject(const std::string& progId) {
    // A ProgID "Library.Class" is served by "Library.so" beside the program.
    std::string libraryName = progId.substr(0, progId.find('.')) + ".dll";
    DynLib& library = noahLibrary();
    if (!library.loaded()) library = DynLib::open(libraryName);
    if (!library.loaded()) {
        throw std::runtime_error(progId + ": class not registered (" + library.error() + ")");
    }
    auto create = library.get<VTNoahCreateInstanceFn>("VTNoah_CreateInstance");
    if (create == nullptr) throw std::runtime_error(progId + ": class not registered");
    noah::IVTNoah* object = nullptr;
    char error[512] = {};
    if (create(&object, error, sizeof error) != 0 || object == nullptr) {
        throw std::runtime_error(progId + ": " + (error[0] != '\0' ? error : "creation failed"));
    }
    return std::shared_ptr<noah::IVTNoah>(object);
}

noah::IVTNoah& RequireNoahObject() {
    if (NoahObject == nullptr) throw std::runtime_error("the Noah bridge object is not available");
    return *NoahObject;
}

}  // namespace vt::logic
