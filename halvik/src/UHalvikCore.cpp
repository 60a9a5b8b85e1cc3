/*
 * Loads the core library on first use and hands out its root collections. TCore2 obtains a shared
 * library handle, creates its core object from it and reuses both for later calls. A folder set
 * with SetCoreFolder counts only for objects that have not yet taken their handle.
 */
#include "UHalvikCore.h"

#include <map>
#include <mutex>

#include "platform/Paths.h"

namespace halvik {

namespace {

// Guards both coreFolder and the map of opened libraries, and stays held during opening so that
// two threads cannot open one folder twice.
std::mutex bindingMutex;
std::filesystem::path coreFolder;

[[noreturn]] void notRegistered() {
    throw EOleException(REGDB_E_CLASSNOTREG, "Class not registered");
}

// The opened library; every wrapper holds it, so it stays loaded while its objects live.
std::shared_ptr<vt::DynLib> CoreLibraryHandle() {
    static std::map<std::filesystem::path, std::shared_ptr<vt::DynLib>> opened;
    std::lock_guard lock(bindingMutex);
    std::filesystem::path folder = coreFolder;
    if (folder.empty())
        folder = vt::paths::moduleFolder(reinterpret_cast<const void*>(&notRegistered));
    auto it = opened.find(folder);
    if (it == opened.end()) {
        auto lib = std::make_shared<vt::DynLib>(vt::DynLib::open(CoreLibrary, folder));
        // A failed open is not stored in the map, so a later call tries again.
        if (!*lib) notRegistered();
        it = opened.emplace(folder, std::move(lib)).first;
    }
    return it->second;
}

}  // namespace

void OleCheck(HRESULT status, IObject* source) {
    if (!Failed(status)) return;
    // The source is optional, and a null or empty description falls back to a general text.
    std::string text = source != nullptr && source->ErrorDescription() != nullptr
                           ? source->ErrorDescription()
                           : "";
    if (text.empty()) text = "Library call failed";
    throw EOleException(status, text);
}

void SetCoreFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(bindingMutex);
    coreFolder = folder;
}

const Ref<ICore>& TCore2::Core() {
    if (!core_) {
        if (!library_) library_ = CoreLibraryHandle();
        auto create = library_->get<CreateCore2Fn>(CreateCore2Name);
        // Created in a local so that core_ stays empty on failure and the next call retries.
        Ref<ICore> created;
        if (create == nullptr || Failed(create(&created)) || !created) notRegistered();
        core_ = std::move(created);
    }
    return core_;
}

Ref<ICollection<IProgrammerEntry>> TCore2::Programmers() {
    return Get<Ref<ICollection<IProgrammerEntry>>>(Core(), &ICore::Programmers);
}

Ref<ICollection<ICatalogEntry>> TCore2::Catalog() {
    return Get<Ref<ICollection<ICatalogEntry>>>(Core(), &ICore::Catalog);
}

}  // namespace halvik
