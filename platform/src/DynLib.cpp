/*
 * Opens shared libraries by their desktop names, mapping a .dll name to the .so file in the given
 * folder or, without one, the program folder. Both ways of opening return an object even on
 * failure, with a null handle and the reason kept as text. The object owns one reference to the
 * library, which moving hands over and close() gives back.
 */
#include "platform/DynLib.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "platform/Paths.h"

namespace vt {

// The suffix is matched without regard to case and the rest keeps its spelling: "Codec.DLL"
// becomes "Codec.so", while "codec.so" is unchanged.
std::string libraryFileName(std::string_view dllName) {
    std::string name(dllName);
    if (name.size() >= 4) {
        std::string suffix = name.substr(name.size() - 4);
        std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (suffix == ".dll") name = name.substr(0, name.size() - 4) + ".so";
    }
    return name;
}

namespace {
std::filesystem::path resolve(std::string_view name, const std::filesystem::path& folder) {
    std::filesystem::path file = paths::fromDesktop(libraryFileName(name));
    if (file.is_absolute()) return file;
    return (folder.empty() ? paths::programFolder() : folder) / file;
}

}  // namespace

DynLib::~DynLib() {
    close();
}

DynLib::DynLib(DynLib&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)) {
    other.handle_ = nullptr;
}

DynLib& DynLib::operator=(DynLib&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
        // Without this, both objects would close the same handle.
        other.handle_ = nullptr;
    }
    return *this;
}

DynLib DynLib::open(std::string_view name, const std::filesystem::path& folder) {
    DynLib lib;
    lib.path_ = resolve(name, folder);
    // RTLD_NOW makes unresolved symbols fail here, where the reason can be kept, instead of at a
    // first call.
    lib.handle_ = dlopen(lib.path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle_ == nullptr) {
        const char* why = dlerror();
        lib.error_ = why != nullptr ? why : ("cannot open " + lib.path_.string());
    }
    return lib;
}

DynLib DynLib::alreadyLoaded(std::string_view name, const std::filesystem::path& folder) {
    DynLib lib;
    lib.path_ = resolve(name, folder);
    // RTLD_NOLOAD loads nothing but still adds a reference when it succeeds, so close() is due
    // here too.
    lib.handle_ = dlopen(lib.path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib.handle_ == nullptr) {
        // The dynamic linker may know the library by its plain file name only.
        lib.handle_ = dlopen(lib.path_.filename().c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    if (lib.handle_ == nullptr) {
        const char* why = dlerror();
        lib.error_ = why != nullptr ? why : (lib.path_.string() + " is not loaded");
    }
    return lib;
}

void* DynLib::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void DynLib::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

}  // namespace vt
