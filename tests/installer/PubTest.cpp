// The installer's routines: the registry step's folder removal, and extraction that cannot be
// redirected by what is already in the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/pub.h"
#include "platform/Registry.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vt::test::readFile;

// Creates the missing parent folders first, so the tests can name deep paths without preparing
// them.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    vt::test::writeFile(file, content);
}

// The tests put their old entries under this key and read the version back from it.
const std::string kProduct = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltaro\\OvrinFit";

// Gives each test its own registry store and a file outside the product folder, whose survival
// shows that no link was followed during a removal.
class RegistryStep : public ::testing::Test {
public:
    void SetUp() override {
        // This has to be set before UpdateInstallRegistry runs, since that call takes no store and
        // finds it through the environment.
        setenv("VELTARO_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
        // Something outside the old product folder that a link inside it points at.
        writeFile(dir_ / "elsewhere" / "keep.txt", "keep");
    }
    void TearDown() override { unsetenv("VELTARO_REGISTRY_ROOT"); }

    // Builds a folder that passes as an old installation: the program is at native/VeltaroFit. The
    // link beside it leads to "elsewhere", so a removal that followed links would delete keep.txt.
    fs::path oldProduct(const fs::path& folder) {
        writeFile(folder / "native" / "VeltaroFit", "old program");
        fs::create_directory_symlink(dir_ / "elsewhere", folder / "native" / "data");
        return folder;
    }
    // The path is written as a value of the product key in both cases; asSubKey decides only
    // whether a key named Location exists beside it.
    void setLocation(const fs::path& folder, bool asSubKey) {
        if (asSubKey) registry().createKey(kProduct + "\\Location");
        registry().writeString(kProduct, "Location", folder.string());
    }
    // Opens the store anew for each use, so no test holds an object across the installer's own
    // writes.
    vt::Registry registry() { return vt::Registry(dir_ / "registry"); }

    vt::test::TempDir dir_;
};

TEST_F(RegistryStep, RecordsTheVersionInAStoreWithoutKeys) {
    vt::installer::UpdateInstallRegistry();
    EXPECT_EQ(registry().readString(kProduct, "Version"), "1.1.9");
}

// Which folders a "Location" may have removed: only an installed product folder, named by a
// sub-key as the product never writes it, and never through a link.
TEST_F(RegistryStep, RemovesOnlyAnOldProductFolderNamedUnderTheSubKey) {
    struct Case {
        const char* what;
        bool subKey;
        bool removed;
        // A plain function pointer is enough because the lambdas capture nothing; the fixture is
        // passed in for those that need oldProduct.
        fs::path (*make)(RegistryStep&, const fs::path& base);
    };
    // Only the second row is removed. The others each lack one condition: the sub-key, the folder
    // name, the program inside, or being a real folder.
    const Case cases[] = {
        {"old product folder, value only", false, false,
         [](RegistryStep& t, const fs::path& b) { return t.oldProduct(b / "OvrinFit"); }},
        {"old product folder under the sub-key", true, true,
         [](RegistryStep& t, const fs::path& b) { return t.oldProduct(b / "OvrinFit"); }},
        {"folder of another name", true, false,
         [](RegistryStep& t, const fs::path& b) { return t.oldProduct(b / "Documents"); }},
        {"OvrinFit without its program", true, false,
         [](RegistryStep&, const fs::path& b) {
             writeFile(b / "OvrinFit" / "notes.txt", "mine");
             return b / "OvrinFit";
         }},
        {"link named OvrinFit to a product folder", true, false,
         [](RegistryStep& t, const fs::path& b) {
             // The target would qualify by its name and its program, so being a link is the only
             // ground for keeping it.
             t.oldProduct(b / "real" / "OvrinFit");
             fs::create_directory_symlink(b / "real" / "OvrinFit", b / "OvrinFit");
             return b / "OvrinFit";
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own folder, so the fifth one, with the link, works in
        // "case4".
        fs::path base = dir_ / ("case" + std::to_string(n++));
        fs::create_directories(base);
        fs::path folder = c.make(*this, base);
        // Clears the keys of the previous case. A Location sub-key left behind would change the
        // condition under test, and an old Version would satisfy the check below.
        registry().deleteKey("HKEY_LOCAL_MACHINE\\SOFTWARE");
        setLocation(folder, c.subKey);
        vt::installer::UpdateInstallRegistry();
        // The status of the link itself is asked for. Following it would report a link as gone
        // once its target had been deleted.
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder)), c.removed);
        EXPECT_EQ(readFile(dir_ / "elsewhere" / "keep.txt"), "keep");
        EXPECT_EQ(registry().readString(kProduct, "Version"), "1.1.9");
    }
    EXPECT_TRUE(fs::exists(dir_ / "case4" / "real" / "OvrinFit" / "native" / "VeltaroFit"));
}

TEST_F(RegistryStep, AnUnreadableStoreIsSkippedAndLeftAsItIs) {
    // The store keeps one JSON file for each root key, so this damages exactly the one the
    // installer needs.
    writeFile(dir_ / "registry" / "HKEY_LOCAL_MACHINE.json", "{not json");
    EXPECT_NO_THROW(vt::installer::UpdateInstallRegistry());
    EXPECT_EQ(readFile(dir_ / "registry" / "HKEY_LOCAL_MACHINE.json"), "{not json");
}

// Daemon is set up like Location, with a sub-key and a value, but its path does not exist. That
// must not keep the product folder from being removed or cause an error.
TEST_F(RegistryStep, DaemonNamingNoFileRemovesTheOldProductFolderOnce) {
    fs::path folder = oldProduct(dir_ / "OvrinFit");
    setLocation(folder, true);
    registry().createKey(kProduct + "\\Daemon");
    registry().writeString(kProduct, "Daemon", (dir_ / "gone.exe").string());
    vt::installer::UpdateInstallRegistry();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readFile(dir_ / "elsewhere" / "keep.txt"), "keep");
}

TEST(OldProductFolder, RootAndHomeAreNeverOne) {
    vt::test::TempDir dir;
    fs::path home = dir / "OvrinFit";
    writeFile(home / "native" / "VeltaroFit", "x");
    const char* saved = std::getenv("HOME");
    // The text is copied because the pointer from getenv may no longer be valid after setenv.
    std::string savedHome = saved ? saved : "";
    // The folder has the right name and program throughout, so only the value of HOME can turn the
    // answer: first HOME is the folder itself, then a folder below it.
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(vt::installer::IsOldProductFolder(home));
    setenv("HOME", (home / "user").c_str(), 1);
    EXPECT_FALSE(vt::installer::IsOldProductFolder(home));
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(vt::installer::IsOldProductFolder(home));
    // A trailing slash makes no difference, but a path through ".." is refused even though it
    // leads to the same folder, and so is a relative one.
    EXPECT_TRUE(vt::installer::IsOldProductFolder(home.string() + "/"));
    EXPECT_FALSE(vt::installer::IsOldProductFolder("/"));
    EXPECT_FALSE(vt::installer::IsOldProductFolder(home / "native" / ".." / ".." / "OvrinFit"));
    EXPECT_FALSE(vt::installer::IsOldProductFolder("OvrinFit"));
}

// Registers one small script as the only resource, so extraction can be checked without the real
// packages.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        // The table gets a pointer and a length; the bytes are static and so outlive each test.
        vt::installer::RegisterResources({{"ZIP", "DOTEXE", {bytes_, sizeof bytes_}}});
    }
    void TearDown() override { vt::installer::RegisterResources({}); }
    // There is no terminating zero, so the extracted file must have exactly these ten bytes.
    static constexpr unsigned char bytes_[] = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
    vt::test::TempDir dir_;
};

TEST_F(Extraction, WritesAPrivateProgramFileAndNeverThroughWhatIsThere) {
    std::string error;
    // The names are given in lower case although they were registered in upper case, so the lookup
    // has to ignore case.
    ASSERT_TRUE(vt::installer::ExtractResourceToFile("zip", "dotexe", dir_ / "dotNetFx40", error))
        << error;
    EXPECT_EQ(readFile(dir_ / "dotNetFx40"), "#!/bin/sh\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "dotNetFx40").c_str(), &st), 0);
    // The mask includes the set-id and sticky bits, so the mode must be exactly read, write and
    // execute for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    writeFile(dir_ / "target", "mine");
    fs::create_symlink(dir_ / "target", dir_ / "link");
    // An existing link and an existing plain file are both refused; extraction only creates new
    // files.
    EXPECT_FALSE(vt::installer::ExtractResourceToFile("ZIP", "DOTEXE", dir_ / "link", error));
    EXPECT_FALSE(vt::installer::ExtractResourceToFile("ZIP", "DOTEXE", dir_ / "target", error));
    EXPECT_EQ(readFile(dir_ / "target"), "mine");

    // An unknown resource must fail before a file is created, and the message has to name it.
    EXPECT_FALSE(vt::installer::ExtractResourceToFile("ZIP", "VTEXE", dir_ / "product", error));
    EXPECT_NE(error.find("VTEXE"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "product"));
}

// The tree holds a link to a folder and one to a file, at different depths. Both must go with the
// tree while their targets stay.
TEST(FolderTree, LinksInsideAreRemovedNotFollowed) {
    vt::test::TempDir dir;
    writeFile(dir / "outside" / "keep.txt", "keep");
    writeFile(dir / "tree" / "a" / "b" / "file.txt", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "folderLink");
    fs::create_symlink(dir / "outside" / "keep.txt", dir / "tree" / "fileLink");
    EXPECT_TRUE(vt::installer::DeleteFolderTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(dir / "outside" / "keep.txt"), "keep");

    fs::create_directory_symlink(dir / "outside", dir / "linkedTree");
    // Here the starting folder itself is a link. The result is not checked, only that the target
    // keeps its file.
    vt::installer::DeleteFolderTree(dir / "linkedTree");
    EXPECT_EQ(readFile(dir / "outside" / "keep.txt"), "keep");
}

}  // namespace
