/*
 * Binds against a driver library that is not in the process and checks that each requested name is
 * recorded as missing, in request order, without any exception.
 */
#include <gtest/gtest.h>

#include "UChipFamily.h"
#include "UDriverBinding.h"

TEST(TDriverBinding, DriverNotInTheProcessBindsNothing) {
    devbridge::TDriverBinding binding("Kestal6.dll");
    EXPECT_FALSE(binding.Loaded());
    devbridge::TFamilyDriver table;
    binding.Bind("InitializeDriver", table.Initialize);
    binding.Bind("Set_paramsClassic", table.SetParams);
    EXPECT_FALSE(table.Initialize);
    EXPECT_EQ(binding.Missing(),
              (std::vector<std::string>{"InitializeDriver", "Set_paramsClassic"}));
    EXPECT_FALSE(binding.Complete());
}
