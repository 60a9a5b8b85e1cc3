// The module state behind HalvikDLL's exports.
#include <gtest/gtest.h>

#include "UnInterface.h"

namespace {

TEST(HalvikInterface, InterfaceTypesChooseTheProgrammerAndTheHostNameLosesItsExtension) {
    struct Case {
        std::int32_t Type;
        const char* Name;
        std::int16_t Index;
        const char* Stored;
    };
    auto& m = halvik::Module();
    // No case expects 0, so the first one passes only if the call sets the index.
    m.ProgrammerIndex = 0;
    // Order matters: types 5 and -1 expect the 3 that type 2 left behind. A lowercase ".exe" goes
    // even from mid-name, "Fit.exe.bak" giving "Fitbak", and a null name stores an empty one.
    const Case cases[] = {
        {0, "VeltaroFit.exe", 2, "VeltaroFit"},
        {1, "Fit.exe.bak", 1, "Fitbak"},
        {2, nullptr, 3, ""},
        {5, "VeltaroFit.EXE", 3, "VeltaroFit.EXE"},  // other types keep the programmer
        {-1, "Host", 3, "Host"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(halvik::DoSetInterfaceType(c.Type, c.Name), 0);
        EXPECT_EQ(m.ProgrammerIndex, c.Index) << c.Type;
        EXPECT_EQ(m.HostProgramName, c.Stored) << c.Type;
    }
}

}  // namespace
