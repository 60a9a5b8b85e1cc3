#pragma once
// A chip object over the library stand-in, with the bench's ears holding Halvik instruments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Halvikpublic.h"
#include "halvikcore/HalvikCoreControl.h"
#include "testsupport/TestSupport.h"

namespace halviktest {

class HalvikChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        halvik::SetCoreFolder(vt::test::binDir());
        halvikcore::reset();
        Insert(0, "halvik3910");
        Insert(1, "halvikangel4");
        chip = std::make_unique<halvik::THalvikChip>();
    }
    void TearDown() override {
        chip.reset();
        halvik::SetCoreFolder({});
        halvikcore::reset();
    }
    static void Insert(int side, const std::string& name) {
        vt::bench::Bench::instance().insert(side, halvikcore::makeInstrument(name));
    }
    // Programmer, library and product selected, programmer opened, as Detect prepares a side.
    void Prepare(std::int16_t side = 0, const std::string& library = "3910") {
        chip->SetSide(side);
        ASSERT_EQ(chip->SelectProgrammer(2), 0);
        ASSERT_EQ(chip->SelectLibrary(library), 0);
        chip->LibraryCode = library == "3910" ? 27 : 91;
        ASSERT_EQ(chip->SelectProduct(0), 0);
        ASSERT_EQ(chip->OpenProgrammer(""), 0);
    }
    // Prepared, detected, identified and read: the cache holds program 0.
    void Ready(std::int16_t side = 0, const std::string& library = "3910") {
        Prepare(side, library);
        ASSERT_EQ(chip->DetectHybrid(), 0);
        std::int16_t code = 0, product = 0;
        ASSERT_EQ(chip->ReadIdentity(code, product), 0);
        ASSERT_EQ(chip->ReadDevice(), 0);
        chip->Stale = false;
    }
    // The calls recorded since the last clear, without the parameter writes.
    static std::vector<std::string> Calls() {
        auto calls = halvikcore::calls();
        std::erase_if(calls, [](const std::string& c) { return c.rfind("SetValue(", 0) == 0; });
        halvikcore::clearCalls();
        return calls;
    }
    std::int32_t Value(const std::string& name) {
        for (const auto& entry : chip->ParamCache)
            if (entry.Name == name) return entry.Value;
        ADD_FAILURE() << "no cache entry " << name;
        return -1;
    }
    std::unique_ptr<halvik::THalvikChip> chip;
};

}  // namespace halviktest
