/*
 * Drives FactoryPassCode through the VELTARO_FACTORY_PASSCODE environment variable: each table row
 * sets or unsets it and compares the code that comes back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "UFactoryPassCode.h"

TEST(FactoryPassCode, SettingIsReadAsDecimalOrHexAndFallsBackToTheDefaultWhenUnreadable) {
    struct TCase {
        const char* Text;  // nullptr: not set
        std::int32_t Code;
    };
    // Eight hex digits fill 32 bits, so 0xFFFFFFFF reads as -1; a ninth digit or trailing letters
    // give the default.
    const TCase cases[] = {
        {nullptr, devbridge::DefaultFactoryPassCode},
        {"", devbridge::DefaultFactoryPassCode},
        {"10844", 10844},
        {"0x2A5C", 0x2A5C},
        {"-5", -5},
        {"0xFFFFFFFF", -1},
        {"12ab", devbridge::DefaultFactoryPassCode},
        {"0x100000000", devbridge::DefaultFactoryPassCode},
        {" 7", 7},
    };
    for (const TCase& c : cases) {
        if (c.Text == nullptr) {
            unsetenv("VELTARO_FACTORY_PASSCODE");
        } else {
            setenv("VELTARO_FACTORY_PASSCODE", c.Text, 1);
        }
        EXPECT_EQ(devbridge::FactoryPassCode(), c.Code) << (c.Text ? c.Text : "(unset)");
    }
    // Left set, the last row's 7 would reach later tests in this process.
    unsetenv("VELTARO_FACTORY_PASSCODE");
}
