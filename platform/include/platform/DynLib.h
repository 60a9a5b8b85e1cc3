#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

// A shared library opened with dlopen. Names of the desktop form "X.dll" map to "X.so" in the
// program folder; a relative name is never looked up on the search path.
class DynLib {
public:
    DynLib() = default;
    ~DynLib();
    DynLib(DynLib&& other) noexcept;
    DynLib& operator=(DynLib&& other) noexcept;
    DynLib(const DynLib&) = delete;
    DynLib& operator=(const DynLib&) = delete;

    // Opens `name` ("X.dll", "X.so" or a path; relative names resolve against `folder`, by
    // default the program folder). On failure the result is not loaded and error() says why.
    static DynLib open(std::string_view name, const std::filesystem::path& folder = {});

    // Takes a handle to a library that is already in the process (RTLD_NOLOAD), so that
    // symbols are bound from that library alone even when several export the same name.
    static DynLib alreadyLoaded(std::string_view name, const std::filesystem::path& folder = {});

    bool loaded() const { return handle_ != nullptr; }
    explicit operator bool() const { return loaded(); }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // The address of an exported name, or nullptr.
    void* symbol(const char* name) const;
    template <class F>
    F get(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

    void close();

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

// "X.dll" / "X.DLL" -> "X.so"; other names unchanged.
std::string libraryFileName(std::string_view dllName);

}  // namespace vt
