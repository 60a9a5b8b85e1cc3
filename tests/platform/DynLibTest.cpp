/*
 * Checks how library names become shared object names, how a library is looked up in a given
 * folder, and how symbols are bound from one that has loaded.
 */
#include "platform/DynLib.h"

#include <gtest/gtest.h>

TEST(DynLib, DesktopNamesMapToSharedObjects) {
    EXPECT_EQ(vt::libraryFileName("Devbridge.dll"), "Devbridge.so");
    EXPECT_EQ(vt::libraryFileName("HIP32225.DLL"), "HIP32225.so");
    EXPECT_EQ(vt::libraryFileName("Kestal6.so"), "Kestal6.so");
    // With no dot before it, the word is a whole name and not an ending, so it stays.
    EXPECT_EQ(vt::libraryFileName("dll"), "dll");
}

TEST(DynLib, MissingLibraryIsReportedNotSearchedForOnThePath) {
    // libm is on the search path, but a relative name must only be looked up in the folder.
    auto lib = vt::DynLib::open("libm.so.6", "/nonexistent-folder");
    EXPECT_FALSE(lib.loaded());
    EXPECT_FALSE(lib.error().empty());
    EXPECT_EQ(lib.symbol("cos"), nullptr);
}

TEST(DynLib, BindsByNameFromAnAbsolutePath) {
    auto lib = vt::DynLib::open("/lib/x86_64-linux-gnu/libm.so.6");
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto cosine = lib.get<double (*)(double)>("cos");
    // Stops the test here, as the next line calls through the pointer.
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(lib.symbol("no_such_symbol_here"), nullptr);
}
