#pragma once
// A chip driver library loaded from the product folder as a caller loads it, for the driver
// libraries' own tests: either its exports bound into a table, or called by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/Abi.h"
#include "platform/DynLib.h"
#include "testsupport/TestSupport.h"

// Binds one export into the member of the same name, inside a table's constructor taking `lib`.
#define VT_BIND_EXPORT(name) name = lib.get<decltype(name)>(#name)

namespace vt::test {

class DriverLibrary {
protected:
    // Loads `name`; where it cannot, the loader's message.
    ::testing::AssertionResult load(const char* name) {
        lib = vt::DynLib::open(name, binDir());
        if (!lib.loaded()) return ::testing::AssertionFailure() << lib.error();
        return ::testing::AssertionSuccess();
    }

    // An export looked up by name; a missing one fails the test.
    template <class F>
    F fn(const char* name) {
        F f = lib.get<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    std::int16_t call0(const char* name) { return fn<std::int16_t(VT_STDCALL*)()>(name)(); }
    std::int16_t call1(const char* name, std::int16_t a) {
        return fn<std::int16_t(VT_STDCALL*)(std::int16_t)>(name)(a);
    }

    vt::DynLib lib;
};

// The library with the exports a test uses bound once into `Api` (constructed from the library).
template <class Api>
class BoundDriverLibrary : public DriverLibrary {
protected:
    ::testing::AssertionResult load(const char* name) {
        auto loaded = DriverLibrary::load(name);
        if (loaded) api = std::make_unique<Api>(lib);
        return loaded;
    }

    std::unique_ptr<Api> api;
};

}  // namespace vt::test
