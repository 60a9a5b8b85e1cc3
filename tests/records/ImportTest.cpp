/*
 * Imports XML exchange files and old Access databases into a clinic through TDataModule1 and
 * checks that records get fresh ids, known customers are skipped and a failed import leaves the
 * target unchanged. Most XML tests seed a source, export it with a second module and import the
 * result, so writer and reader are tested against each other; others write the XML by hand to
 * place a fault. Old databases are served by a fake reader, whose tables a test fills before it
 * runs the import. The ids of source and target overlap on purpose, so links are checked through
 * names and comments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "RecordFixture.h"
#include "RecordTables.h"
#include "platform/CodePage.h"

namespace vt::records::test {
namespace {

// A source clinic: three customers, sessions with shared and separate audiograms, fitting records.
void SeedSource(const std::filesystem::path& file) {
    Database db;
    db.Open(file);
    // Customer 7 is the person the target already knows. Session 4, audiogram 3 and fitting record
    // 3 belong to that person alone, so none of them may arrive.
    db.Exec(
        "INSERT INTO customer VALUES(5,'Li','Wei','1970-01-01',1,'','','','',NULL,'','','note "
        "''quoted''','','','');"
        "INSERT INTO customer "
        "VALUES(6,'Zhao','Min','1980-02-02',0,'','','','','555','','','','','','');"
        "INSERT INTO customer "
        "VALUES(7,'Known','Person','1990-03-03',0,'','','','','','','','','','','');"
        "INSERT INTO session VALUES(1,5,1,'L1',2,'R1','li first','','');"
        "INSERT INTO session VALUES(2,5,1,'L1',2,'R1','li second','','');"
        "INSERT INTO session VALUES(3,6,NULL,'',NULL,'','zhao only','','');"
        "INSERT INTO session VALUES(4,7,NULL,'',NULL,'','known one','','');"
        "INSERT INTO audiogram VALUES(1,'ACL','{\"a\":1}','','');"
        "INSERT INTO audiogram VALUES(2,'BCL','{\"b\":2}','','');"
        "INSERT INTO audiogram VALUES(3,'UCL','{\"known\":3}','','');"
        "INSERT INTO fitting_record VALUES(1,'NAL-R','{\"f\":1}','','');"
        "INSERT INTO fitting_record VALUES(2,'NAL-RP','{\"f\":2}','','');"
        "INSERT INTO fitting_record VALUES(3,'NAL-R','{\"known\":3}','','');"
        // Audiogram 1 is shared by Li's two sessions and Zhao's session.
        "INSERT INTO session_audiogram VALUES(1,1,0),(2,1,0),(3,1,1),(3,2,0),(4,3,1);"
        "INSERT INTO session_fitting_record VALUES(1,1,0),(2,2,1),(4,3,0);");
}

// A target clinic whose ids collide with the source's, and which knows one of its customers.
void SeedTarget(const std::filesystem::path& file) {
    Database db;
    db.Open(file);
    // Id 5 is Known Person here but Li in the source, where the known person has id 7. Matching
    // customers by id would therefore merge the wrong two people.
    db.Exec(
        "INSERT INTO customer "
        "VALUES(1,'Other','One','2000-01-01',0,'','','','','','','','','','','');"
        "INSERT INTO customer "
        "VALUES(5,'Known','Person','1990-03-03',0,'','','','','','','','target','','','');"
        "INSERT INTO session VALUES(1,1,NULL,'',NULL,'','other s','','');"
        "INSERT INTO audiogram VALUES(1,'ACL','{\"other\":1}','','');"
        "INSERT INTO session_audiogram VALUES(1,1,0);");
}

// Holds two empty clinics and a module opened on the target. Tests seed the databases through
// their own connections, then import through the module.
class Import : public ::testing::Test {
protected:
    vt::test::TempDir dir;
    std::vector<std::string> log;
    std::filesystem::path source = CreateClinicDatabase(dir / "source.db");
    std::filesystem::path target = CreateClinicDatabase(dir / "target.db");
    // Shared with the module, so tables filled in or a failure switched on after construction
    // still take effect. It has to be declared before the module that receives it.
    std::shared_ptr<FakeLegacyReader> legacy = std::make_shared<FakeLegacyReader>();
    TDataModule1 module{[this](const std::string& line) { log.push_back(line); }, legacy};

    void SetUp() override { module.DataModuleCreate(target.string()); }

    // Uses a separate module on the source, leaving the fixture's module on the target. The source
    // must be seeded before the call, since the file is written at once.
    std::filesystem::path ExportSource() {
        TDataModule1 exporter;
        exporter.DataModuleCreate(source.string());
        auto file = dir / "exchange.xml";
        EXPECT_EQ(Success(exporter.ExportData(PathRequest(file.string()))), "true");
        return file;
    }
    // Gives the "true" or "false" of the answer as text, not as a bool.
    std::string RunImport(const std::filesystem::path& file) {
        return Success(module.ImportData(PathRequest(file.string())));
    }
};

TEST_F(Import, CollidingIdsGetFreshIdsAndEveryLinkSurvives) {
    SeedSource(source);
    SeedTarget(target);
    auto before = ClinicView(target);
    ASSERT_EQ(RunImport(ExportSource()), "true");

    // Li and Zhao arrive once with their own sessions; the known person keeps the target's data
    // only.
    auto view = ClinicView(target);
    // A link is written as "a" or "f" with its channel, then type and data, so a0:ACL is an
    // audiogram on channel 0. Zhao's links show that a shared audiogram keeps a channel of its own
    // for each session: 0 for Li and 1 for Zhao.
    std::vector<std::string> expected = {
        "Known Person 1990-03-03  target",
        "Li Wei 1970-01-01  note 'quoted' / session li first a0:ACL:{\"a\":1} f0:NAL-R:{\"f\":1}"
        " / session li second a0:ACL:{\"a\":1} f1:NAL-RP:{\"f\":2}",
        "Other One 2000-01-01   / session other s a0:ACL:{\"other\":1}",
        "Zhao Min 1980-02-02 555  / session zhao only a0:BCL:{\"b\":2} a1:ACL:{\"a\":1}",
    };
    EXPECT_EQ(view, expected);
    // Each record once: the shared audiogram is not copied per link, the known person's are not
    // copied.
    EXPECT_EQ(CountRows(target, "customer"), 4);
    // One session was there and three arrive; the known person's stays behind.
    EXPECT_EQ(CountRows(target, "session"), 4);
    // One of the target's own plus audiograms 1 and 2 of the source, although audiogram 1 is
    // linked three times.
    EXPECT_EQ(CountRows(target, "audiogram"), 3);
    EXPECT_EQ(CountRows(target, "fitting_record"), 2);
    // One link of the target and four of the source's five; the fifth belongs to the known person.
    EXPECT_EQ(CountRows(target, "session_audiogram"), 5);
    EXPECT_EQ(CountRows(target, "session_fitting_record"), 2);
}

TEST_F(Import, SourceIdsFiveAndSixArrivingAsSixAndSevenKeepTheirOwners) {
    // The target's next ids are 6 and 7: Li (source 5) becomes 6, Zhao (source 6) becomes 7.
    SeedSource(source);
    {
        Database db;
        db.Open(target);
        // Raises the highest customer id to 5, so the new ids overlap the old ones by one place.
        db.Exec(
            "INSERT INTO customer "
            "VALUES(5,'Known','Person','1990-03-03',0,'','','','','','','','','','','');");
    }
    ASSERT_EQ(RunImport(ExportSource()), "true");
    Database db;
    db.Open(target);
    // Renumbering in place would fail here: once Li's sessions had moved from 5 to 6, the step
    // from 6 to 7 would take them along to Zhao. Joining each session to its customer shows who
    // owns it.
    auto owners = db.Prepare(
        "SELECT c.id, c.first_name, s.comment FROM session s JOIN customer c ON c.id=s.customer_id "
        "ORDER BY s.id");
    std::vector<std::string> rows;
    while (owners.Step())
        rows.push_back(*owners.Text(0) + " " + *owners.Text(1) + " " + *owners.Text(2));
    EXPECT_EQ(rows,
              (std::vector<std::string>{"6 Li li first", "6 Li li second", "7 Zhao zhao only"}));
}

TEST_F(Import, ImportingTheSameFileTwiceAddsNothingTheSecondTime) {
    SeedSource(source);
    auto file = ExportSource();
    ASSERT_EQ(RunImport(file), "true");
    auto once = ClinicView(target);
    ASSERT_EQ(RunImport(file), "true");
    EXPECT_EQ(ClinicView(target), once);
    // The target began empty, so after one import it must show the same clinic as the source,
    // whatever ids were given out.
    EXPECT_EQ(ClinicView(target), ClinicView(source));
}

TEST_F(Import, TextSurvivesTheRoundTripExactly) {
    Database db;
    db.Open(source);
    // Holds what the way through XML and SQL could damage: characters outside GB2312, markup, line
    // breaks and tabs inside an attribute, runs of spaces, and a quote followed by SQL that must
    // stay plain text.
    db.Exec(
        "INSERT INTO customer VALUES(1,'三 \xF0\xA0\x80\x80 "
        "\xE2\x82\xAC','a\"b<c>&d','e\nf\tg',1,'x''); DROP TABLE "
        "customer;--',NULL,NULL,NULL,NULL,NULL,NULL,'  two  spaces  ',NULL,NULL,NULL);");
    ASSERT_EQ(RunImport(ExportSource()), "true");
    Database check;
    check.Open(target);
    auto row = check.Prepare(
        "SELECT first_name,last_name,birthday,country,comment,telephone FROM customer");
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(*row.Text(0), "三 \xF0\xA0\x80\x80 \xE2\x82\xAC");
    EXPECT_EQ(*row.Text(1), "a\"b<c>&d");
    EXPECT_EQ(*row.Text(2), "e\nf\tg");
    EXPECT_EQ(*row.Text(3), "x'); DROP TABLE customer;--");
    EXPECT_EQ(*row.Text(4), "  two  spaces  ");
    EXPECT_EQ(*row.Text(5), "") << "a NULL travels as an empty text";
}

TEST_F(Import, FileWhoseCustomersAllExistChangesNoClinicTable) {
    SeedSource(source);
    auto file = ExportSource();
    // Makes the target a copy of the source, so each customer in the file is already known.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    auto before = ClinicView(target);
    ASSERT_EQ(RunImport(file), "true");
    EXPECT_EQ(ClinicView(target), before);
    // Counting the rows also catches copied audiograms that no session refers to.
    EXPECT_EQ(CountRows(target, "audiogram"), 3);
}

TEST_F(Import, MalformedFileOrRowChangesNothing) {
    SeedTarget(target);
    // Valid rows stand ahead of the fault in most cases, so the import has already accepted
    // something that it must take back.
    const std::string good =
        "<T_Customer><Row id=\"1\" first_name=\"New\" last_name=\"One\" birthday=\"1999\" "
        "sex=\"0\"/></T_Customer>"
        "<T_Session><Row id=\"1\" customer_id=\"1\" comment=\"s\"/></T_Session>";
    // The last case brings a customer of its own. "New One" is known after the import below, and
    // the links of a known customer are not copied, so a missing channel there might never be
    // noticed.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"attribute naming no column",
         good + "<T_Session><Row id=\"2\" customer_id=\"1\" colour=\"red\"/></T_Session>"},
        {"text in a number column",
         good + "<T_Session><Row id=\"x\" customer_id=\"1\"/></T_Session>"},
        {"number with trailing text",
         good + "<T_Session><Row id=\"2\" customer_id=\"1 OR 1=1\"/></T_Session>"},
        {"element naming a clinic table",
         good + "<customer><Row id=\"9\" first_name=\"x\"/></customer>"},
        {"element naming a system table",
         good + "<sqlite_master><Row name=\"x\"/></sqlite_master>"},
        {"child that is not a Row", good + "<T_audiogram><row id=\"1\"/></T_audiogram>"},
        {"customer without a name",
         good +
             "<T_Customer><Row id=\"2\" last_name=\"x\" birthday=\"y\" sex=\"0\"/></T_Customer>"},
        {"link without a channel",
         "<T_Customer><Row id=\"3\" first_name=\"Fresh\" last_name=\"L\" birthday=\"b\" "
         "sex=\"0\"/></T_Customer>"
         "<T_Session><Row id=\"3\" customer_id=\"3\"/></T_Session><T_audiogram><Row id=\"1\" "
         "data=\"{}\"/></T_audiogram>"
         "<T_session_audiogram><Row session_id=\"3\" audiogram_id=\"1\"/></T_session_audiogram>"},
    };
    // A failed import restores the staging tables of the import before it as well.
    vt::test::writeFile(dir / "earlier.xml", "<record>" + good + "</record>");
    ASSERT_EQ(RunImport(dir / "earlier.xml"), "true");
    for (const auto& c : cases) {
        // Taken anew for each case, so a change made by one is not blamed on the next.
        auto before = Snapshot(target);
        vt::test::writeFile(dir / "bad.xml",
                            "<?xml version=\"1.0\"?><record>" + c.body + "</record>");
        EXPECT_EQ(RunImport(dir / "bad.xml"), "false") << c.name;
        EXPECT_EQ(Snapshot(target), before) << c.name;
    }
    auto before = Snapshot(target);
    // A document cut off inside a tag, text without markup, and an empty file.
    for (const char* broken : {"<record><T_Customer><Row id=\"1\"", "not xml at all", ""}) {
        vt::test::writeFile(dir / "broken.xml", broken);
        EXPECT_EQ(RunImport(dir / "broken.xml"), "false") << broken;
        EXPECT_EQ(Snapshot(target), before) << broken;
    }
}

TEST_F(Import, AFaultAmongManyRowsChangesNothingWhereverItStands) {
    // Enough rows that the parser runs batches ahead of the staging, or waits for it.
    SeedTarget(target);
    auto before = Snapshot(target);
    std::string rows;
    // The ids run from 10 to 5009, clear of the target's 1 and 5, and each first name is
    // different, so no row counts as a known customer.
    for (int i = 0; i < 5000; ++i)
        rows += "<Row id=\"" + std::to_string(i + 10) + "\" first_name=\"F" + std::to_string(i) +
                "\" last_name=\"L\" birthday=\"b\" sex=\"0\"/>";
    const std::string badNumber =
        "<Row id=\"x\" first_name=\"F\" last_name=\"L\" birthday=\"b\" sex=\"0\"/>";
    // The same fault stands before and after the 5000 good rows, to meet the import both when
    // nothing is staged and when much of it is. In the last case the closing </record> meets a
    // T_Customer that is still open.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"bad number first", "<T_Customer>" + badNumber + rows + "</T_Customer>"},
        {"bad number last", "<T_Customer>" + rows + badNumber + "</T_Customer>"},
        {"unknown table last", "<T_Customer>" + rows + "</T_Customer><customer/>"},
        {"cut short", "<T_Customer>" + rows},
    };
    for (const auto& c : cases) {
        vt::test::writeFile(dir / "many.xml",
                            "<?xml version=\"1.0\"?><record>" + c.body + "</record>");
        EXPECT_EQ(RunImport(dir / "many.xml"), "false") << c.name;
        EXPECT_EQ(Snapshot(target), before) << c.name;
    }
    vt::test::writeFile(dir / "many.xml", "<record><T_Customer>" + rows + "</T_Customer></record>");
    // The same rows without a fault go through, so the refusals above were due to the faults and
    // not to the number of rows.
    EXPECT_EQ(RunImport(dir / "many.xml"), "true");
    // The 5000 new customers and the two the target had.
    EXPECT_EQ(CountRows(target, "customer"), 5002);
}

TEST_F(Import, AFileThatDeclaresEntitiesIsRefusedBeforeAnyIsExpanded) {
    SeedTarget(target);
    auto before = Snapshot(target);
    // NAME is a placeholder that the first case replaces with the entity references.
    const std::string row =
        "<T_Customer><Row id=\"1\" first_name=\"NAME\" last_name=\"L\" birthday=\"b\" "
        "sex=\"0\"/></T_Customer>";
    std::string uses;
    // 300 uses of an entity of 100 KiB would expand to about 29 MiB in a single attribute, from a
    // file of little more than 100 KiB.
    for (int i = 0; i < 300; ++i) uses += "&big;";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"one large entity used 300 times",
         "<!DOCTYPE record [<!ENTITY big \"" + std::string(100 * 1024, 'x') + "\">]><record>" +
             std::regex_replace(row, std::regex("NAME"), uses) + "</record>"},
        {"an entity declared and not used",
         "<!DOCTYPE record [<!ENTITY e \"x\">]><record>" + row + "</record>"},
        {"a parameter entity",
         "<!DOCTYPE record [<!ENTITY % p \"\">]><record>" + row + "</record>"},
    };
    // The replacement text is full of ampersands. In the default syntax of std::regex_replace a
    // lone & is an ordinary character, so the references arrive unchanged.
    for (const auto& c : cases) {
        vt::test::writeFile(dir / "entities.xml", "<?xml version=\"1.0\"?>" + c.text);
        EXPECT_EQ(RunImport(dir / "entities.xml"), "false") << c.name;
        // The reason is checked as well, since a plain parse error would also answer "false".
        EXPECT_NE(log.back().find("declares entities"), std::string::npos)
            << c.name << ": " << log.back();
        EXPECT_EQ(Snapshot(target), before) << c.name;
    }
    // A document type without declarations is still read.
    vt::test::writeFile(dir / "doctype.xml", "<!DOCTYPE record><record>" + row + "</record>");
    EXPECT_EQ(RunImport(dir / "doctype.xml"), "true");
}

TEST_F(Import, APathHoldingANulCharacterIsRefused) {
    // Puts a valid file at the place where the path would end if it were cut at the NUL.
    std::filesystem::copy_file(std::filesystem::path(VT_RECORDS_TEST_DATA) / "small_clinic.xml",
                               dir / "a.xml");
    auto before = Snapshot(target);
    // Read up to the NUL the path names a good XML file, and read in full it ends in .mdb. Two
    // parts of the program could thus take it for different files, so it has to be refused
    // outright.
    EXPECT_EQ(RunImport(dir.path().string() + "/a.xml" + std::string(1, '\0') + ".mdb"), "false");
    EXPECT_EQ(Snapshot(target), before);
}

TEST_F(Import, StoredGb2312FileReadsBack) {
    ASSERT_EQ(RunImport(std::filesystem::path(VT_RECORDS_TEST_DATA) / "small_clinic.xml"), "true");
    // Session 2 has no customer in the file and is dropped together with its link. Audiogram 1
    // still arrives through session 1, and the numeric references have become characters again.
    EXPECT_EQ(ClinicView(target),
              (std::vector<std::string>{
                  "Ann \xF0\xA0\x80\x80 Euro \xE2\x82\xAC 1961-12-31 555 ",
                  "三 张 1950-03-04  says \"hi\" <b> & co\nline two / session first fit"
                  " a0:ACL:{\"pointType\":\"ACL_L\",\"items\":{\"125\":20}} a1:BCL:{} "
                  "f0:NAL-R:{\"gain\":[1,2]}"}));
    EXPECT_EQ(CountRows(target, "audiogram"), 2)
        << "the orphan session's link brings no second copy";
}

TEST_F(Import, ChineseTextCutByTheDecodersReadBlocksComesBackWhole) {
    // Long enough to cross several read blocks; the ASCII lead shifts which boundary falls
    // inside a two-byte character.
    std::string chinese;
    // In GB2312 each of these characters takes two bytes, 140000 in all.
    for (int i = 0; i < 70000; ++i) chinese += "张";
    // One leading byte moves each character by one position. A block boundary at a given offset
    // inside the text therefore splits a character in exactly one of the two runs.
    for (const char* lead : {"", "x"}) {
        const std::string comment = lead + chinese;
        const auto file = dir / "long.xml";
        vt::test::writeFile(
            file,
            "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<record><T_Customer><Row id=\"1\" "
            "first_name=\"A\" last_name=\"B\" birthday=\"C\" sex=\"0\" comment=\"" +
                vt::codepage::convert(comment, "UTF-8", "GB2312") + "\"/></T_Customer></record>");
        // Each run needs a clinic of its own: the customer has the same name and birthday both
        // times and would be skipped as known the second time.
        auto clinic = CreateClinicDatabase(dir / (std::string("long") + lead + ".db"));
        TDataModule1 importer;
        importer.DataModuleCreate(clinic.string());
        ASSERT_EQ(Success(importer.ImportData(PathRequest(file.string()))), "true")
            << "lead \"" << lead << "\"";
        Database db;
        db.Open(clinic);
        auto row = db.Prepare("SELECT comment FROM customer");
        ASSERT_TRUE(row.Step());
        EXPECT_EQ(*row.Text(0), comment) << "lead \"" << lead << "\"";
    }
}

TEST_F(Import, AnExportWithBytesThatAreNoGb2312ChangesNothing) {
    SeedTarget(target);
    auto before = Snapshot(target);
    // Ends inside the value of first_name, so the bytes under test are the whole name.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<record><T_Customer><Row id=\"1\" "
        "first_name=\"";
    const std::string tail = "\" last_name=\"B\" birthday=\"C\" sex=\"0\"/></T_Customer></record>";
    for (const char* bytes :
         {"\xFF\xFF", "\xD5"}) {  // no GB2312 pair; half a character at the end of the value
        // After the lone \xD5 comes the closing quote, which is no second byte of a character. A
        // decoder that took the two as a pair would lose the end of the value.
        vt::test::writeFile(dir / "bad.xml", head + bytes + tail);
        EXPECT_EQ(RunImport(dir / "bad.xml"), "false");
        EXPECT_EQ(Snapshot(target), before);
    }
}

TEST_F(Import, ElementAndAttributeNamesMatchWithoutRegardToCase) {
    // Table and attribute names vary in case, while Row keeps its spelling: "row" is refused as a
    // child in the malformed cases above.
    vt::test::writeFile(dir / "case.xml",
                        "<record><t_customer><Row ID=\"1\" First_Name=\"A\" LAST_NAME=\"B\" "
                        "birthday=\"C\" sex=\"1\"/>"
                        "</t_customer><T_SESSION><Row id=\"4\" customer_id=\"1\" "
                        "comment=\"c\"/></T_SESSION></record>");
    ASSERT_EQ(RunImport(dir / "case.xml"), "true");
    EXPECT_EQ(ClinicView(target), (std::vector<std::string>{"A B C   / session c"}));
}

TEST_F(Import, MissingFileAnswersFalse) {
    EXPECT_EQ(RunImport(dir / "nothing.xml"), "false");
    EXPECT_EQ(RunImport(dir.path()), "false") << "a folder is not a file";
    // An empty parameter array has no first element to take a path from, and must give an answer
    // rather than an exception.
    EXPECT_EQ(Success(module.ImportData(
                  {{"action", "importData"}, {"params", nlohmann::ordered_json::array()}})),
              "false");
}

// Curve blob of the old database: point k has its frequency at 11 + 22k and level at 19 + 22k.
std::string Curve(const std::vector<std::pair<double, double>>& points, std::size_t size = 247) {
    // 247 bytes hold exactly eleven points: the last one, k = 10, has its level at 239 and ends at
    // 246.
    std::string bytes(247, '\0');
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Copied bytewise because these offsets are not aligned for a double.
        std::memcpy(&bytes[11 + 22 * k], &points[k].first, 8);
        std::memcpy(&bytes[19 + 22 * k], &points[k].second, 8);
    }
    // The blob is built at full length first, so a short one ends wherever the size says, even
    // between the two values of a point.
    return bytes.substr(0, size);
}

TEST(LegacyCurve, PointsBecomeAudiogramItems) {
    std::vector<std::pair<double, double>> nine;
    for (int k = 0; k < 9; ++k) nine.push_back({125.0 * (k + 1), 10.0 + k});
    // Points 10 and 11 have the frequency 0 and a level of 99. The frequency alone marks a point
    // as absent, so the 99 must not show up.
    nine.push_back({0, 99});
    nine.push_back({0, 99});
    struct Case {
        const char* name;
        // An empty optional stands for NULL in the old table and gives a curve without items, not
        // an error.
        std::optional<std::string> curve;
        const char* kind;
        char side;
        // In the short case the blob ends at byte 41. The second point's frequency, at 33 to 40,
        // is still complete, but its level would start at 41 and so reads as 0. In the case of
        // fifteen digits 0.1 + 0.2, stored as 0.30000000000000004, is written as 0.3.
        std::string json;
    } cases[] = {
        {"two points", Curve({{125, 20}, {250, 22.5}}), "ACL", 'L',
         R"({"pointType":"ACL_L","items":{"125":20,"250":22.5}})"},
        {"bone conduction is dashed", Curve({{1000, -5}}), "BCL", 'R',
         R"({"pointType":"BCL_R","lineType":"dashed","items":{"1000":-5}})"},
        {"NULL curve", std::nullopt, "ACL", 'L', R"({"pointType":"ACL_L","items":{}})"},
        {"last two points absent", Curve(nine), "UCL", 'R',
         R"({"pointType":"UCL_R","items":{"125":10,"250":11,"375":12,"500":13,"625":14,"750":15,"875":16,)"
         R"("1000":17,"1125":18}})"},
        {"short value counts as zeros", Curve({{500, 30}, {1000, 40}}, 41), "ACL", 'R',
         R"({"pointType":"ACL_R","items":{"500":30,"1000":0}})"},
        {"fifteen digits", Curve({{0.1 + 0.2, 1.0 / 3}}), "ACL", 'L',
         R"({"pointType":"ACL_L","items":{"0.3":0.333333333333333}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LegacyCurveJson(c.curve, c.kind, c.side), c.json) << c.name;
}

TEST(LegacyCurve, RightCharsCountsCharactersNotBytes) {
    EXPECT_EQ(RightChars("CL000123", 6), "000123");
    // A text shorter than the count comes back whole, without padding.
    EXPECT_EQ(RightChars("123", 6), "123");
    // Each of these characters takes three bytes in UTF-8, so a cut by bytes would leave two of
    // them instead of six.
    EXPECT_EQ(RightChars("甲乙丙丁戊己庚", 6), "乙丙丁戊己庚");
}

TEST_F(Import, OldAccessDatabaseBringsClientsSessionsAndAudiograms) {
    legacy->tables["ClientInfo"] = {
        {{"Clientid", "HX20000042"},
         {"firstname", "Wang"},
         {"surname", "Fang"},
         {"birthday", "1948-05-06"},
         {"sex", "1"},
         {"city", "Xi'an"},
         {"address", "A"},
         {"zipcode", "710000"},
         {"phone", "123"}},
    };
    legacy->tables["fittingRecord"] = {
        {{"id", "17"},
         {"Clientid", "HX20000042"},
         {"audioCurveAL", Curve({{125, 20}})},
         {"audioCurveBR", Curve({{500, 15}})}},
        {{"id", "18"}, {"Clientid", "ZZ99999999"}},  // a client the old database does not have
    };
    // ".MDB" anywhere in the path, in any case, means an old database.
    std::filesystem::create_directory(dir / "old.Mdb files");
    // The name ends in .xml and the content is not XML, so the import can succeed only if the
    // folder's name sends it to the old database reader.
    vt::test::writeFile(dir / "old.Mdb files" / "clients.xml", "not read as XML");
    ASSERT_EQ(RunImport(dir / "old.Mdb files" / "clients.xml"), "true");

    Database db;
    db.Open(target);
    auto customer = db.Prepare(
        "SELECT first_name,last_name,birthday,sex,country,city,zip_code,telephone,email "
        "FROM customer");
    // A fatal check, because the columns of this row are read next.
    ASSERT_TRUE(customer.Step());
    EXPECT_EQ(*customer.Text(0) + "|" + *customer.Text(1) + "|" + *customer.Text(2) + "|" +
                  *customer.Text(3) + "|" + *customer.Text(4) + "|" + *customer.Text(5) + "|" +
                  *customer.Text(6) + "|" + *customer.Text(7),
              "Wang|Fang|1948-05-06|1||Xi'an|710000|123");
    // A column the old database does not supply stays NULL, whereas a NULL that travels through
    // XML arrives as an empty text.
    EXPECT_FALSE(customer.Text(8).has_value());
    EXPECT_FALSE(customer.Step());
    auto view = ClinicView(target);
    ASSERT_EQ(view.size(), 1u);
    // One fitting record becomes one session with six audiograms, three kinds for each ear. Curves
    // missing from the old row still give an audiogram, with no items.
    EXPECT_EQ(view[0],
              "Wang Fang 1948-05-06 123  / session "
              " a0:ACL:{\"pointType\":\"ACL_L\",\"items\":{\"125\":20}}"
              " a0:BCL:{\"pointType\":\"BCL_L\",\"lineType\":\"dashed\",\"items\":{}}"
              " a0:UCL:{\"pointType\":\"UCL_L\",\"items\":{}}"
              " a1:ACL:{\"pointType\":\"ACL_R\",\"items\":{}}"
              " a1:BCL:{\"pointType\":\"BCL_R\",\"lineType\":\"dashed\",\"items\":{\"500\":15}}"
              " a1:UCL:{\"pointType\":\"UCL_R\",\"items\":{}}");
    // The staging table holds six links for each of the two fitting records. Record 18 is
    // therefore staged as well, and drops out only because its client is missing.
    EXPECT_EQ(CountRows(target, "T_session_audiogram"), 12);

    // The same old database again: the client is known now.
    ASSERT_EQ(RunImport(dir / "old.Mdb files" / "clients.xml"), "true");
    // The client is recognised although the first import gave it a fresh id.
    EXPECT_EQ(CountRows(target, "customer"), 1);
}

TEST_F(Import, OldClientIdsThatAreNotAllDigitsStayTextAndKeepTheirSessions) {
    // The last six characters of "HX20AB0042" are "AB0042": an id, not a number.
    legacy->tables["ClientInfo"] = {
        {{"Clientid", "HX20AB0042"},
         {"firstname", "Li"},
         {"surname", "Na"},
         {"birthday", "1950-01-02"},
         {"sex", "1"}},
        {{"Clientid", "HX20000043"},
         {"firstname", "Zhou"},
         {"surname", "Bo"},
         {"birthday", "1951-01-02"},
         {"sex", "0"}},
    };
    // An id with letters and one with digits only stand in the same import, so both forms have to
    // match between the two tables.
    legacy->tables["fittingRecord"] = {
        {{"id", "5"}, {"Clientid", "HX20AB0042"}, {"audioCurveAL", Curve({{250, 30}})}},
        {{"id", "6"}, {"Clientid", "HX20000043"}},
    };
    // The file only has to exist; its content comes from the fake reader.
    vt::test::writeFile(dir / "clients.mdb", "");
    ASSERT_EQ(RunImport(dir / "clients.mdb"), "true") << (log.empty() ? "" : log.back());
    EXPECT_EQ(CountRows(target, "customer"), 2);
    EXPECT_EQ(CountRows(target, "session"), 2);
    auto view = ClinicView(target);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_NE(view[0].find("Li Na"), std::string::npos) << view[0];
    // The curve of 250 Hz at 30 was given to Li Na's record alone, so finding it here proves the
    // pairing and not merely the number of sessions.
    EXPECT_NE(view[0].find("{\"250\":30}"), std::string::npos)
        << "the session went with its client";
    EXPECT_NE(view[1].find("Zhou Bo"), std::string::npos) << view[1];
    EXPECT_NE(view[1].find("/ session"), std::string::npos) << view[1];
}

TEST_F(Import, UnreadableOldDatabaseChangesNothing) {
    SeedTarget(target);
    auto before = Snapshot(target);
    vt::test::writeFile(dir / "clients.mdb", "");
    // Makes the reader itself fail, before a row has been delivered.
    legacy->fail = true;
    EXPECT_EQ(RunImport(dir / "clients.mdb"), "false");
    EXPECT_EQ(Snapshot(target), before);

    // From here on reading works and the fault lies in a value, so the import gets further before
    // it has to be undone.
    legacy->fail = false;
    legacy->tables["ClientInfo"] = {{{"Clientid", "ABCDEFGH"},
                                     {"firstname", "x"},
                                     {"surname", "y"},
                                     {"birthday", "z"},
                                     {"sex", "male"}}};  // sex is no number
    // An empty table is present, so the absence of fitting records cannot be what makes the import
    // fail.
    legacy->tables["fittingRecord"] = {};
    EXPECT_EQ(RunImport(dir / "clients.mdb"), "false");
    EXPECT_EQ(Snapshot(target), before);
}

}  // namespace
}  // namespace vt::records::test
