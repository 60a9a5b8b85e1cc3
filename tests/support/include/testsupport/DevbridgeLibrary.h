#pragma once
// Devbridge.so (or a test build of its shell) loaded with dlopen and every export bound by
// name, the way the logic layer binds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

    // The Int16 a block name of the current ear and program holds (-999 without an address).
    std::int16_t Value(const char* Name) {
        std::int32_t* address = nullptr;
        std::int32_t count = 0;
        EXPECT_EQ(GetParam(Name, &address, &count), 0) << Name;
        std::int16_t v = -999;
        if (address != nullptr) std::memcpy(&v, address, sizeof v);
        return v;
    }

    vt::DynLib lib;
#define VT_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
    VT_DEVBRIDGE_EXPORTS(VT_DECLARE_ENTRY)
#undef VT_DECLARE_ENTRY
};

}  // namespace vt::test
