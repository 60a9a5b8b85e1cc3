/*
 * Checks reading and writing of ini files against real files in a temporary folder. Most tests
 * write a starting text, work on it through IniFile and compare the bytes on disk afterwards,
 * because a write must leave the lines it does not concern untouched. Reads are lenient and fall
 * back to the caller's default, while writes that cannot be done properly throw IniError and keep
 * the old file.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

namespace {

// The tests rely on this exact layout: CRLF line ends, bad lines in sixth and eleventh place, and
// a blank line and comment that stand between the last key of General and the header of Boxes.
const char* kSample =
    "; product settings\r\n"
    "[General]\r\n"
    "Language = English\r\n"
    "Port=0x1F\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "this line is junk\r\n"
    "\r\n"
    "; the next section lists the boxes\r\n"
    "[Boxes]\r\n"
    "Left=HIP\r\n"
    "[broken section\r\n";

class IniFileTest : public ::testing::Test {
protected:
    vt::test::TempDir dir;
    // Only a path; nothing exists there until a test writes it. It is built from dir, which must
    // therefore be declared first.
    std::filesystem::path file = dir / "Veltaro.ini";
};

}  // namespace

TEST_F(IniFileTest, ReadsIgnoreCaseAndFallBackToDefaults) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    EXPECT_EQ(ini.readString("general", "LANGUAGE"), "English");
    // The quotes are taken off, and the blanks they protect stay.
    EXPECT_EQ(ini.readString("General", "Quoted"), "  spaced  ");
    EXPECT_EQ(ini.readString("General", "Missing", "dflt"), "dflt");
    EXPECT_EQ(ini.readString("NoSection", "Language", "dflt"), "dflt");
    EXPECT_EQ(vt::IniFile(dir / "absent.ini").readString("General", "Language", "dflt"), "dflt");
    EXPECT_TRUE(ini.sectionExists("BOXES"));
    EXPECT_TRUE(ini.valueExists("boxes", "left"));
    EXPECT_FALSE(ini.valueExists("General", "Left"));
    // Names come back as spelt in the file and in file order; the junk line is not among them.
    EXPECT_EQ(ini.readSection("GENERAL"), (std::vector<std::string>{"Language", "Port", "Quoted"}));
    EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"General", "Boxes"}));
}

TEST_F(IniFileTest, IntegerAndBoolReadsAcceptOnlyNumbers) {
    // Hex is read as a 32-bit pattern, so 0x1F gives 16 + 15 = 31 and 0XFFFFFFFF gives -1.
    // Trailing letters, a sign before 0x, a prefix without digits and a number too large for an
    // int all give the default 99.
    struct Case {
        const char* text;
        int integer;  // with default 99
    } cases[] = {{"12", 12},          {"-7", -7},    {"0x1F", 31}, {"0XFFFFFFFF", -1},
                 {" 5 ", 5},          {"12abc", 99}, {"", 99},     {"abc", 99},
                 {"99999999999", 99}, {"-0x10", 99}, {"0x", 99}};
    vt::IniFile ini(file);
    for (const auto& c : cases) {
        ini.writeString("N", "v", c.text);
        EXPECT_EQ(ini.readInteger("N", "v", 99), c.integer) << '"' << c.text << '"';
    }
    ini.writeBool("N", "flag", true);
    EXPECT_EQ(ini.readString("N", "flag"), "1");
    EXPECT_TRUE(ini.readBool("N", "flag", false));
    ini.writeString("N", "flag", "0");
    EXPECT_FALSE(ini.readBool("N", "flag", true));
    // Not a number, so the default decides, here true.
    ini.writeString("N", "flag", "maybe");
    EXPECT_TRUE(ini.readBool("N", "flag", true));
}

TEST_F(IniFileTest, WriteChangesOneLineAndKeepsEveryOtherLine) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    ini.writeString("GENERAL", "language", "Deutsch");
    ini.writeString("Boxes", "Right", "MCARD");
    std::string expected = kSample;
    // 18 is the length of "Language = English". The rewritten line takes the caller's spelling of
    // the key and has no blanks around the equals sign.
    expected.replace(expected.find("Language = English"), 18, "language=Deutsch");
    // "Left=HIP" and its line end are 10 characters, so the new key goes right after the last key
    // of Boxes and before the broken line. It takes over the CRLF of the file.
    expected.replace(expected.find("Left=HIP\r\n") + 10, 0, "Right=MCARD\r\n");
    EXPECT_EQ(vt::test::readFile(file), expected);
}

TEST_F(IniFileTest, NewKeyLandsInItsSectionNotAfterTheNextSectionsComment) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    ini.writeInteger("General", "Volume", 3);
    std::string text = vt::test::readFile(file);
    // Also fails when the key is absent, since find then gives npos, the largest position.
    EXPECT_LT(text.find("Volume=3"), text.find("; the next section")) << text;
    EXPECT_EQ(ini.readInteger("General", "Volume", 0), 3);
}

TEST_F(IniFileTest, NewSectionAndFileAreCreatedOnWrite) {
    vt::IniFile ini(file);
    ini.writeString("Fresh", "Key", "v");
    // With no existing lines to follow, the line end is a plain newline.
    EXPECT_EQ(vt::test::readFile(file), "[Fresh]\nKey=v\n");
}

TEST_F(IniFileTest, DeleteKeyAndEraseSectionRemoveOnlyTheirLines) {
    vt::test::writeFile(file, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    vt::IniFile ini(file);
    ini.deleteKey("a", "X");
    EXPECT_EQ(vt::test::readFile(file), "[A]\ny=2\n[B]\nz=3\n");
    ini.eraseSection("a");
    EXPECT_EQ(vt::test::readFile(file), "[B]\nz=3\n");
    // A section that does not exist is passed over without an error.
    ini.deleteKey("Nowhere", "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "untouched.ini"));
    vt::IniFile(dir / "untouched.ini").deleteKey("A", "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "untouched.ini"))
        << "a no-op must not create a file";
}

TEST_F(IniFileTest, MalformedLinesAreReportedAndSurviveWrites) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    EXPECT_EQ(ini.malformedLines(),
              (std::vector<std::string>{"6: this line is junk", "11: [broken section"}));
    ini.writeString("General", "Port", "0x20");
    std::string text = vt::test::readFile(file);
    EXPECT_NE(text.find("this line is junk\r\n"), std::string::npos);
    EXPECT_NE(text.find("[broken section\r\n"), std::string::npos);
}

TEST_F(IniFileTest, NamesAndValuesThatWouldSplitALineAreRefused) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    // Each case would read back as something else: the first value would open a section of its
    // own, and "a=b" would come back as key a with the value "b=x".
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {{"General", "Language", "x\n[Boxes]\nLeft=evil"},
                 {"General", "a=b", "x"},
                 {"General", "", "x"},
                 {"Gen]eral", "k", "x"},
                 {"General\r\n", "k", "x"}};
    for (const auto& c : cases) {
        EXPECT_THROW(ini.writeString(c.section, c.key, c.value), vt::IniError) << c.key;
    }
    // The names and values are refused before anything reaches the disk.
    EXPECT_EQ(vt::test::readFile(file), kSample);
}

TEST_F(IniFileTest, FailedWriteLeavesTheFileAsItWas) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    {
        // Any file larger than a few bytes cannot be written (works as root too).
        vt::test::FileSizeLimit limit(8);
        EXPECT_THROW(ini.writeString("General", "Language", "Deutsch"), vt::IniError);
    }
    EXPECT_EQ(vt::test::readFile(file), kSample);
    // The single entry is the ini file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a temporary file was left behind";
}

TEST_F(IniFileTest, UnreadableFileIsNotOverwritten) {
    vt::test::writeFile(file, kSample);
    vt::IniFile ini(file);
    {
        vt::test::UnreadableFile unreadable(file);
        // A read may fall back to the default, but a write has to carry over the other lines and
        // cannot do so without reading them.
        EXPECT_EQ(ini.readString("General", "Language", "dflt"), "dflt");
        // Caught by hand because EXPECT_THROW checks the type only, not the message.
        try {
            ini.writeString("General", "Language", "Deutsch");
            ADD_FAILURE() << "write to an unreadable file succeeded";
        } catch (const vt::IniError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot read"), std::string::npos) << e.what();
        }
    }
    // Read back after the inner block, when the guard is gone and the file can be opened again.
    EXPECT_EQ(vt::test::readFile(file), kSample);
}
