#pragma once
// Devbridge.so (or a test build of its shell) loaded with dlopen and every export bound by
// name, the way the logic layer binds it.
#include <filesystem>

#include "devbridge/UnInterface.h"
#include "platform/DynLib.h"
#include "testsupport/TestSupport.h"

namespace vt::test {

struct DevbridgeLibrary {
    explicit DevbridgeLibrary(const std::filesystem::path& path = binDir() / "Devbridge.so")
        : lib(vt::DynLib::open(path.string())) {
#define VT_BIND_ENTRY(name) name = lib.get<decltype(&::name)>(#name);
        VT_DEVBRIDGE_EXPORTS(VT_BIND_ENTRY)
#undef VT_BIND_ENTRY
    }

    vt::DynLib lib;
#define VT_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
    VT_DEVBRIDGE_EXPORTS(VT_DECLARE_ENTRY)
#undef VT_DECLARE_ENTRY
};

}  // namespace vt::test
