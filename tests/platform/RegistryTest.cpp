#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/TestSupport.h"

namespace {

const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\OvrinFit";

class RegistryTest : public ::testing::Test {
protected:
    vt::test::TempDir dir;
    // The file carries the long hive name, also when a key was written under HKLM.
    std::filesystem::path hive = dir / "HKEY_LOCAL_MACHINE.json";
};

}  // namespace

TEST_F(RegistryTest, KeysAndValuesSurviveAReopenUnderAnyCaseAndHiveSpelling) {
    {
        vt::Registry reg(dir.path());
        reg.writeString(kKey, "InstallPath", "/opt/veltaro");
        reg.writeInteger(kKey, "Version", -3);
        reg.createKey("HKLM\\SOFTWARE\\Veltaro\\Drivers\\Kestal6");
    }
    // A second object, made after the first is gone, so what it answers must come from the file.
    vt::Registry reg(dir.path());
    EXPECT_EQ(reg.readString("hklm\\software\\VELTARO\\ovrinfit", "installpath"), "/opt/veltaro");
    // A backslash at the end of the path is ignored.
    EXPECT_EQ(reg.readInteger("HKLM\\SOFTWARE\\Veltaro\\OvrinFit\\", "VERSION"), -3);
    EXPECT_TRUE(reg.keyExists("HKEY_LOCAL_MACHINE\\software\\veltaro\\drivers\\KESTAL6"));
    // Only direct children are listed, in the order they were created and not sorted; Kestal6 lies
    // one level deeper.
    EXPECT_EQ(reg.subKeys("HKLM\\SOFTWARE\\Veltaro"),
              (std::vector<std::string>{"OvrinFit", "Drivers"}));
    EXPECT_EQ(reg.valueNames(kKey), (std::vector<std::string>{"InstallPath", "Version"}));
    reg.writeString(kKey, "INSTALLPATH", "/srv/veltaro");
    EXPECT_EQ(reg.valueNames(kKey), (std::vector<std::string>{"InstallPath", "Version"}))
        << "rewriting a value under another case must not add a second one";
    EXPECT_EQ(vt::Registry(dir.path()).readString(kKey, "InstallPath"), "/srv/veltaro");
}

TEST_F(RegistryTest, AbsentOrMistypedValuesReadAsNothing) {
    vt::Registry reg(dir.path());
    EXPECT_FALSE(reg.keyExists(kKey));
    EXPECT_EQ(reg.readString(kKey, "InstallPath"), std::nullopt);
    reg.writeInteger(kKey, "Version", 4);
    // The value exists as an integer and is not turned into text.
    EXPECT_EQ(reg.readString(kKey, "Version"), std::nullopt);
    EXPECT_EQ(reg.readInteger(kKey, "Missing"), std::nullopt);
    EXPECT_TRUE(reg.subKeys("HKLM\\NoSuchKey").empty());
    EXPECT_FALSE(reg.keyExists("HKEY_CURRENT_USER\\SOFTWARE\\Veltaro\\OvrinFit"))
        << "hives must be separate";
    // Without a hive in front the path itself is wrong, which raises an error instead of reading
    // as nothing.
    EXPECT_THROW(reg.readString("SOFTWARE\\Veltaro", "x"), vt::RegistryError);
}

TEST_F(RegistryTest, DeleteRemovesAKeyWithItsSubkeysAndSingleValues) {
    vt::Registry reg(dir.path());
    // Creates A on the way to B, so both exist for the delete below.
    reg.writeString("HKLM\\SOFTWARE\\Veltaro\\A\\B", "x", "1");
    reg.writeString("HKLM\\SOFTWARE\\Veltaro\\C", "y", "2");
    reg.writeString("HKLM\\SOFTWARE\\Veltaro\\C", "z", "3");
    EXPECT_TRUE(reg.deleteKey("HKLM\\software\\veltaro\\a"));
    EXPECT_FALSE(reg.keyExists("HKLM\\SOFTWARE\\Veltaro\\A\\B"));
    // False the second time, since the key is already gone.
    EXPECT_FALSE(reg.deleteKey("HKLM\\SOFTWARE\\Veltaro\\A"));
    EXPECT_TRUE(reg.deleteValue("HKLM\\SOFTWARE\\Veltaro\\C", "Y"));
    EXPECT_FALSE(reg.deleteValue("HKLM\\SOFTWARE\\Veltaro\\C", "y"));
    EXPECT_EQ(reg.readString("HKLM\\SOFTWARE\\Veltaro\\C", "z"), "3");
    EXPECT_FALSE(reg.deleteKey("HKLM")) << "a hive cannot be deleted";
}

TEST_F(RegistryTest, CorruptStoreRaisesAndIsNeverOverwritten) {
    // In turn: text that breaks off, an array where the store needs an object, a number where the
    // keys belong, and a value that is an array.
    const char* stores[] = {"{\"keys\": {\"SOFTWARE\": ", "[1, 2]", "{\"keys\": 5}",
                            "{\"keys\": {\"A\": {\"values\": {\"v\": [1]}}}}"};
    for (const char* content : stores) {
        vt::test::writeFile(hive, content);
        // Opening a bad store does not throw; the error comes with the first access.
        vt::Registry reg(dir.path());
        // The last store has its bad value under A, a key this path never touches, so the check
        // covers the whole store and not just the path asked for.
        EXPECT_THROW(reg.readString(kKey, "x"), vt::RegistryError) << content;
        EXPECT_THROW(reg.keyExists(kKey), vt::RegistryError) << content;
        EXPECT_THROW(reg.writeString(kKey, "x", "y"), vt::RegistryError) << content;
        EXPECT_THROW(reg.deleteKey(kKey), vt::RegistryError) << content;
        EXPECT_EQ(vt::test::readFile(hive), content);
    }
}

TEST_F(RegistryTest, UnreadableStoreRaisesAndKeepsItsData) {
    vt::Registry reg(dir.path());
    reg.writeString(kKey, "InstallPath", "/opt/veltaro");
    std::string before = vt::test::readFile(hive);
    {
        vt::test::UnreadableFile unreadable(hive);
        EXPECT_THROW(reg.readString(kKey, "InstallPath"), vt::RegistryError);
        // Writing one value means keeping the others, so a store that cannot be read must not be
        // replaced by one holding the new value alone.
        EXPECT_THROW(reg.writeString(kKey, "Other", "v"), vt::RegistryError);
    }
    EXPECT_EQ(vt::test::readFile(hive), before);
    // The same object works again once the file is readable; the earlier failure does not stick.
    EXPECT_EQ(reg.readString(kKey, "InstallPath"), "/opt/veltaro");
}

TEST_F(RegistryTest, FailedWriteKeepsTheStoredValues) {
    vt::Registry reg(dir.path());
    reg.writeString(kKey, "InstallPath", "/opt/veltaro");
    {
        // Eight bytes are too few for any store with this key, so the write fails and the old
        // value must remain.
        vt::test::FileSizeLimit limit(8);
        EXPECT_THROW(reg.writeString(kKey, "InstallPath", "/elsewhere"), vt::RegistryError);
    }
    EXPECT_EQ(reg.readString(kKey, "InstallPath"), "/opt/veltaro");
}

TEST_F(RegistryTest, RootComesFromTheEnvironment) {
    setenv("VELTARO_REGISTRY_ROOT", dir.path().c_str(), 1);
    // Without an argument the root is taken from the environment.
    vt::Registry().writeInteger(kKey, "Version", 9);
    // Cleared before the last check, which needs the default root without the override.
    unsetenv("VELTARO_REGISTRY_ROOT");
    EXPECT_TRUE(std::filesystem::exists(hive));
    EXPECT_EQ(vt::Registry(dir.path()).readInteger(kKey, "Version"), 9);
    EXPECT_NE(vt::Registry::defaultRoot(), dir.path());
}

// A store another program left with "kEys" and "v!lues" beside the real members: the structure
// is spelt exactly, so a value written is the value read back.
TEST_F(RegistryTest, MisspeltStructureMembersAreNotTakenForTheStoresOwn) {
    vt::test::writeFile(
        hive,
        R"({"keys":{"SOFTWARE":{"kEys":{"Veltaro":{"keys":{"OvrinFit":{"keys":{},"v!lues":{"Version":"0.1.9"}}},)"
        R"("values":{}}},"values":{}}},"values":{}})");
    vt::Registry reg(dir.path());
    // The path to OvrinFit runs through "kEys", which is not "keys", so the search ends below
    // SOFTWARE.
    EXPECT_FALSE(reg.keyExists(kKey));
    // Creates the missing keys under the exact member names. The old "0.1.9" must neither be read
    // back here nor reappear after the delete.
    reg.writeString(kKey, "Version", "1.1.9");
    EXPECT_EQ(reg.readString(kKey, "Version"), "1.1.9");
    EXPECT_TRUE(reg.keyExists(kKey));
    EXPECT_TRUE(reg.deleteValue(kKey, "Version"));
    EXPECT_EQ(reg.readString(kKey, "Version"), std::nullopt);
}
