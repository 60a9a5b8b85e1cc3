// Families of the test build of Devbridge: the test family under three codes, and a control
// interface to its fake driver for the tests that load the library.
#include <cstring>

#include "TestFamily.h"
#include "platform/Abi.h"

using testfamily::FakeDriver;

namespace {

struct TTestRegistration {
    TTestRegistration() {
        testfamily::RegisterTestFamily(dtKestal6, 20);
        testfamily::RegisterTestFamily(dtSorvel, 10);
        testfamily::RegisterTestFamily(dtKestal16, 24);
    }
} registration;

}  // namespace

VT_EXPORT void TestFamily_Reset() {
    FakeDriver().Reset();
}

VT_EXPORT int TestFamily_CallCount(const char* Prefix) {
    return static_cast<int>(FakeDriver().CallsOf(Prefix).size());
}

VT_EXPORT void TestFamily_SetDetectPlatform(int PlatformId) {
    FakeDriver().DetectPlatform = PlatformId;
}

VT_EXPORT void TestFamily_SetResponse(int Index, float Value) {
    if (Index >= 0 && Index < 65) FakeDriver().Response[static_cast<std::size_t>(Index)] = Value;
}

VT_EXPORT void TestFamily_SetResult(const char* Call, short Code) {
    FakeDriver().Results[Call] = Code;
}

// Parameter block of an ear as the fake driver holds it.
VT_EXPORT void TestFamily_DriverParams(int Side, testfamily::TestParams* Out) {
    std::memcpy(Out, &FakeDriver().Instrument[Side == 1 ? 1 : 0].Params, sizeof *Out);
}
