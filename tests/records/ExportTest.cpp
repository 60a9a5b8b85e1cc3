/*
 * Exports small clinic databases through TDataModule1 and checks the bytes written, the path they
 * go to and what is left behind after a failure. The fixture opens a fresh clinic in a temporary
 * folder and collects the module's log lines; a test seeds it through a connection of its own,
 * calls ExportData and reads the file back. The last two tests build their own module, for a
 * database that is absent or appears late.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RecordFixture.h"
#include "RecordTables.h"
#include "platform/CodePage.h"

namespace vt::records::test {
namespace {

void SeedSmallClinic(const std::filesystem::path& file) {
    Database db;
    db.Open(file);
    // Session 2 belongs to customer 99, who does not exist, and shares audiogram 1 with session 1.
    // The last number of a link row is the channel.
    db.Exec(
        "INSERT INTO customer VALUES(1,'三','张','1950-03-04',1,'中国',NULL,'路 8 "
        "号',NULL,NULL,NULL,'2 years',"
        "'says \"hi\" <b> & co\nline two','2020-01-01 10:00:00','2020-01-02 10:00:00','');"
        // U+20000 and the euro sign have no GB2312 form.
        "INSERT INTO customer VALUES(2,'Ann \xF0\xA0\x80\x80','Euro "
        "\xE2\x82\xAC','1961-12-31',0,NULL,NULL,NULL,"
        "NULL,'555',NULL,NULL,NULL,NULL,NULL,NULL);"
        "INSERT INTO session VALUES(1,1,10,'SN-L',NULL,'','first fit','t1','t2');"
        "INSERT INTO session VALUES(2,99,NULL,'',NULL,'','orphan','','');"
        "INSERT INTO audiogram "
        "VALUES(1,'ACL','{\"pointType\":\"ACL_L\",\"items\":{\"125\":20}}','a1','a2');"
        "INSERT INTO audiogram VALUES(2,'BCL','{}','','');"
        "INSERT INTO fitting_record VALUES(1,'NAL-R','{\"gain\":[1,2]}','','');"
        "INSERT INTO session_audiogram VALUES(1,1,0),(2,1,1),(1,2,1);"
        "INSERT INTO session_fitting_record VALUES(1,1,0);");
}

class Export : public ::testing::Test {
protected:
    vt::test::TempDir dir;
    std::vector<std::string> log;
    // Built from dir, and the logger below writes to log, so the order of these members matters.
    std::filesystem::path database = CreateClinicDatabase(dir / "Veltaro.db");
    TDataModule1 module{[this](const std::string& line) { log.push_back(line); }};

    void SetUp() override { module.DataModuleCreate(database.string()); }
};

TEST_F(Export, EmptyDatabaseWritesTheSixTablesInOrderWithoutRows) {
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "empty.xml").string()))), "true");
    // The whole file is compared, so the table order is fixed too: the link tables stand before
    // the audiograms and fitting records they refer to.
    EXPECT_EQ(vt::test::readFile(dir / "empty.xml"),
              "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<record><T_Customer/><T_Session/>"
              "<T_session_fitting_record/><T_session_audiogram/><T_audiogram/><T_fitting_record/></"
              "record>\n");
}

TEST_F(Export, RecordsMatchTheGoldenFileByteForByte) {
    // Orphan session, shared audiogram, NULLs, Chinese text, characters GB2312 lacks, markup
    // characters.
    SeedSmallClinic(database);
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "small.xml").string()))), "true");
    // The stored file is also the input of an import test, so a change to the format touches both.
    EXPECT_EQ(vt::test::readFile(dir / "small.xml"),
              vt::test::readFile(std::filesystem::path(VT_RECORDS_TEST_DATA) / "small_clinic.xml"));
}

TEST_F(Export, TheFileIsGb2312WithReferencesForWhatGb2312Lacks) {
    SeedSmallClinic(database);
    module.ExportData(PathRequest((dir / "small.xml").string()));
    std::string bytes = vt::test::readFile(dir / "small.xml");
    EXPECT_NE(bytes.find("\xD5\xC5"), std::string::npos) << "张 in GB2312";
    EXPECT_EQ(bytes.find("\xE5\xBC\xA0"), std::string::npos) << "张 must not stay UTF-8";
    // 0x20000 is 131072 in decimal.
    EXPECT_NE(bytes.find("&#131072;"), std::string::npos) << "U+20000 as a character reference";
}

TEST_F(Export, CharactersXmlCannotCarryAreReplacedSoTheFileImportsAgain) {
    {
        Database db;
        db.Open(database);
        // Vertical tab, U+0001 and U+FFFF are not allowed in XML 1.0, not even as references; the
        // ordinary tab is.
        db.Exec(
            "INSERT INTO customer(id,first_name,last_name,birthday,sex,comment) "
            "VALUES(7,'A','B','C',0,"
            "'tab\tvt\x0b' || char(1) || 'end' || char(65535));");
    }
    ASSERT_EQ(Success(module.ExportData(PathRequest((dir / "odd.xml").string()))), "true");
    // One line for the row, although three of its characters were replaced.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("T_Customer row 1 (id 7)"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("\"comment\""), std::string::npos) << log[0];

    auto other = CreateClinicDatabase(dir / "other.db");
    TDataModule1 importer;
    importer.DataModuleCreate(other.string());
    ASSERT_EQ(Success(importer.ImportData(PathRequest((dir / "odd.xml").string()))), "true");
    Database db;
    db.Open(other);
    auto comment = db.Prepare("SELECT comment FROM customer");
    ASSERT_TRUE(comment.Step());
    // Each forbidden character became one question mark. The tab came back as a tab, although XML
    // parsers normally turn a bare one inside an attribute into a space.
    EXPECT_EQ(*comment.Text(0), "tab\tvt??end?");
}

TEST_F(Export, PathWithoutXmlSuffixGetsOne) {
    // Only the end of the name counts, in upper or lower case, and an accepted suffix keeps its
    // spelling. "export.xml.bak" does not end in .xml and so gets a second one.
    struct Case {
        const char* asked;
        const char* written;
    } cases[] = {
        {"records", "records.xml"}, {"upper.XML", "upper.XML"},
        {"mixed.XmL", "mixed.XmL"}, {"export.xml.bak", "export.xml.bak.xml"},
        {"plain.xml", "plain.xml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Success(module.ExportData(PathRequest((dir / c.asked).string()))), "true")
            << c.asked;
        EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.asked;
    }
}

TEST_F(Export, DesktopBackslashesInThePathAreFolderSeparators) {
    std::filesystem::create_directory(dir / "sub");
    // The missing suffix is still added after the separators have been converted.
    EXPECT_EQ(Success(module.ExportData(PathRequest(dir.path().string() + "\\sub\\out"))), "true");
    EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "out.xml"));
}

TEST_F(Export, AFailedExportLeavesThePreviousFileAndNoDebris) {
    module.ExportData(PathRequest((dir / "good.xml").string()));
    std::string good = vt::test::readFile(dir / "good.xml");
    {
        // A table lost in the middle of the document makes the writer stop after the customers.
        Database db;
        db.Open(database);
        // The lost table is the fourth of the six, so the export fails when part of the document
        // has already been produced.
        db.Exec(
            "INSERT INTO customer(first_name,last_name,birthday,sex) VALUES('a','b','c',0);"
            "DROP TABLE session_audiogram;");
    }
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "good.xml").string()))), "false");
    EXPECT_EQ(vt::test::readFile(dir / "good.xml"), good);
    EXPECT_FALSE(log.empty());
    std::vector<std::string> files;
    // Listing the folder also catches a temporary file left under a name the test does not know.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Veltaro.db", "good.xml"}));
}

TEST_F(Export, APathHoldingANulCharacterWritesNothing) {
    // A C interface would stop at the NUL and write to "cut", a file nobody asked for. The NUL is
    // appended as a one-character string because a literal would end there.
    EXPECT_EQ(Success(module.ExportData(
                  PathRequest((dir / "cut").string() + std::string(1, '\0') + "x.xml"))),
              "false");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"Veltaro.db"}));
}

TEST_F(Export, AReadOnlyTargetIsRefusedAndAWritableOneKeepsItsPermissions) {
    const auto file = dir / "out.xml";
    vt::test::writeFile(file, "old");
    ::chmod(file.c_str(), 0444);
    // Replacing a file by renaming needs write permission only on the folder, so the refusal has
    // to come from a check of the target's own mode.
    EXPECT_EQ(Success(module.ExportData(PathRequest(file.string()))), "false");
    EXPECT_EQ(vt::test::readFile(file), "old");
    EXPECT_FALSE(log.empty());

    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(Success(module.ExportData(PathRequest(file.string()))), "true");
    EXPECT_NE(vt::test::readFile(file), "old");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits. 0640 differs from the usual mode of a new file, so a
    // target recreated without copying its permissions would show.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(Export, MissingFolderOrPathAnswersFalse) {
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "no" / "such" / "x.xml").string()))),
              "false");
    // The parameters are there but hold no path.
    nlohmann::ordered_json noPath = {
        {"action", "exportData"}, {"session", "s"}, {"params", {{"other", 1}}}};
    EXPECT_EQ(Success(module.ExportData(noPath)), "false");
}

TEST(DataModule, MissingDatabaseIsNotCreatedAndActionsAnswerFalse) {
    vt::test::TempDir dir;
    std::vector<std::string> log;
    // The callback keeps a reference to log, which is declared first and so outlives the module.
    TDataModule1 module([&](const std::string& line) { log.push_back(line); });
    // SQLite creates a missing file by default, so a mistyped name could silently become an empty
    // clinic.
    module.DataModuleCreate((dir / "typo.db").string());
    EXPECT_EQ(module.UniCon(), nullptr);
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "out.xml").string()))), "false");
    vt::test::writeFile(dir / "in.xml", "<record/>");
    // The input file exists, so the missing database is what makes this fail.
    EXPECT_EQ(Success(module.ImportData(PathRequest((dir / "in.xml").string()))), "false");
    EXPECT_FALSE(std::filesystem::exists(dir / "typo.db"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xml"));
    EXPECT_FALSE(log.empty());
}

TEST(DataModule, DatabaseAppearingLaterIsOpenedByTheNextAction) {
    vt::test::TempDir dir;
    TDataModule1 module;
    // Opening fails here without an exception; the module keeps the path and tries again when the
    // export needs it.
    module.DataModuleCreate((dir / "late.db").string());
    CreateClinicDatabase(dir / "late.db");
    EXPECT_EQ(Success(module.ExportData(PathRequest((dir / "out.xml").string()))), "true");
}

}  // namespace
}  // namespace vt::records::test
