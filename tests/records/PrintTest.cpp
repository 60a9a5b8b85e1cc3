// "print" of the data module: the report's variables, the PDF it writes and the preview wait.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "PdfTools.h"
#include "UnData.h"
#include "testsupport/TestSupport.h"

namespace vt::records::test {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Images of the PDF, as pdfimages lists them (two header lines).
int countImages(const fs::path& pdf) {
    std::string list = runCommand("pdfimages -list '" + pdf.string() + "'");
    // Each image takes one line, so a list of four lines means two images. If the command prints
    // nothing the result is -2, which cannot pass for a report without images.
    return static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2;
}

// Runs the data module inside the test process with a preview callback in place of a viewer. A
// test calls module() to choose the language and hand over the services, then Print, and reads
// what the callback noted in `shown`, `chartsWhileShown` and the copy shown.pdf.
class Print : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        services.programFolder = dir / "bin";
        services.photoRoot = dir.path();
        // Print calls this while the charts should still be on disk, so their presence has to be
        // noted here; after Print returns they are gone.
        services.preview = [this](const fs::path& pdf) {
            shown.push_back(pdf);
            chartsWhileShown =
                fs::exists(dir / "bin" / "R.bmp") && fs::exists(dir / "bin" / "L.bmp");
            // An exception from the preview makes Print answer with success false, so a missing
            // PDF shows up in the reply.
            if (!fs::exists(pdf)) throw std::runtime_error("no PDF to show");
            // Overwriting lets one test print several times; shown.pdf then holds the latest
            // report.
            fs::copy_file(pdf, dir / "shown.pdf", fs::copy_options::overwrite_existing);
        };
    }
    // Language 0 gives the Chinese texts and 1 the English ones. A test that changes `services`
    // calls this again to hand them over.
    TDataModule1& module(int language) {
        services.language = language;
        data.SetPrintServices(services);
        return data;
    }
    std::string value(int language, const Json& printData, const std::string& name) {
        TDataModule1& m = module(language);
        // The variable event reads the data the last print kept.
        m.Print(Json{{"params", Json::array({{{"data", printData}}})}});
        // The starting text proves that the call writes its answer: a variable without a value
        // must come back empty, not as "stale".
        std::string v = "stale";
        m.rmrprtPrintGetValue(name, v);
        return v;
    }

    vt::test::TempDir dir;
    PrintServices services;
    std::vector<fs::path> shown;
    bool chartsWhileShown = false;
    TDataModule1 data;
};

TEST_F(Print, VariablesInBothLanguages) {
    const Json client{{"first_name", "Ada"},
                      {"last_name", "Lee"},
                      {"age", 71},
                      {"sex", 1},
                      {"country", "Norway"},
                      {"city", "Oslo"},
                      {"address", "Main 1"},
                      {"zip_code", "0150"},
                      {"comment", "wears glasses"},
                      {"ha_experience", 2},
                      {"left_a_125Hz", 35},
                      {"right_u_8000Hz", 0},
                      {"photo", "p\\a.png"}};
    struct Case {
        const char* name;
        Json change;  // merged into the client
        const char* chinese;
        const char* english;
    };
    // The rows also fix the lookup rules. Names match in any letter case, so "LEFT_A_125HZ" finds
    // 35dB. The postcode variable is "zipcode", while the data key "zip_code" gives nothing. A
    // threshold of 0 prints as empty, and so does an experience code outside 0 to 3.
    const Case cases[] = {
        {"first_name", {}, "Ada", "Ada"},
        {"LAST_NAME", {}, "Lee", "Lee"},
        {"Country", {}, "Norway", "Norway"},
        {"city", {}, "Oslo", "Oslo"},
        {"address", {}, "Main 1", "Main 1"},
        {"zipcode", {}, "0150", "0150"},
        {"memo", {}, "wears glasses", "wears glasses"},
        {"age", {}, "71", "71"},
        {"id", {}, "", ""},
        {"telephone", {}, "", ""},
        {"EMAIL", {}, "", ""},
        {"sex", {}, "男", "Male"},
        {"sex", {{"sex", 2}}, "女", "Female"},
        {"ha_experience", {{"ha_experience", 0}}, "无佩戴经验", "No experience"},
        {"ha_experience", {{"ha_experience", 1}}, "一年佩戴经验", "1 year"},
        {"ha_experience", {}, "一年到三年佩戴经验", "1-3 years"},
        {"ha_experience", {{"ha_experience", 3}}, "三年以上佩戴经验", "More than 3 years"},
        {"ha_experience", {{"ha_experience", 4}}, "", ""},
        {"left_a_125Hz", {}, "35dB", "35dB"},
        {"LEFT_A_125HZ", {}, "35dB", "35dB"},
        {"right_u_8000Hz", {}, "", ""},
        {"right_b_1000Hz", {}, "", ""},
        {"left_a_130Hz", {}, "", ""},
        {"zip_code", {}, "", ""},
        {"no_such_variable", {}, "", ""},
    };
    for (int language : {0, 1}) {
        for (const Case& c : cases) {
            Json d = client;
            // A row written with {} holds a null value, not an object, and leaves the client as it
            // is; otherwise the row's keys replace the client's.
            if (c.change.is_object()) d.update(c.change);
            EXPECT_EQ(value(language, d, c.name), language == 0 ? c.chinese : c.english)
                << c.name << " " << c.change.dump() << " language " << language;
        }
    }
    // The backslash becomes a slash and the photo root goes in front, so "p\a.png" ends in
    // /p/a.png. The path is given even though no such file exists here.
    EXPECT_EQ(value(0, client, "photo"), dir.path().string() + "/p/a.png");
}

TEST_F(Print, PictureVariablesWriteFilesBesideTheProgram) {
    TDataModule1& m = module(0);
    m.Print(Json{{"params", Json::array({{{"data", {{"right_a_1000Hz", 40}}}}})}});
    std::string v;
    // Print removes its charts when the preview is over, so the files measured below are written
    // by these variable calls themselves.
    m.rmrprtPrintGetValue("AudioR", v);
    EXPECT_EQ(v, (dir / "bin" / "R.bmp").string());
    // A BMP has 54 bytes of headers, then 300 rows of 300 pixels at 3 bytes each, 270054 in all. A
    // row of 900 bytes is a multiple of four and needs no padding.
    EXPECT_EQ(fs::file_size(v), 54u + 300 * 300 * 3);
    m.rmrprtPrintGetValue("audiol", v);
    EXPECT_EQ(v, (dir / "bin" / "L.bmp").string());
    EXPECT_EQ(fs::file_size(v), 54u + 300 * 300 * 3);
    for (int n = 1; n <= 4; ++n) {
        m.rmrprtPrintGetValue("AudioPg" + std::to_string(n), v);
        fs::path pg = dir / "bin" / ("pg" + std::to_string(n) + ".bmp");
        EXPECT_EQ(v, pg.string());
        // Stops the test here if the file is missing, because file_size would throw.
        ASSERT_TRUE(fs::exists(pg));
        EXPECT_EQ(fs::file_size(pg), 0u) << "charts 11-14 draw nothing";
    }
}

TEST_F(Print, ShowsTheReportAndRemovesTheChartsAfter) {
    // The folder exists but the picture does not, so it is the file itself that is missing.
    fs::create_directories(dir / "p");
    TDataModule1& m = module(1);
    Json reply = m.Print(Json{{"params", Json::array({{{"data",
                                                        {{"first_name", "A<b>"},
                                                         {"last_name", "R&D"},
                                                         {"comment", "x < y & z"},
                                                         {"photo", "p\\missing.png"},
                                                         {"right_a_1000Hz", 40}}}}})}});
    EXPECT_EQ(reply, (Json{{"result", {{"success", true}}}}));
    ASSERT_EQ(shown.size(), 1u);
    // In the file name "<" and ">" become underscores while "&" and the blank stay; the title
    // checked below keeps the name as it was given.
    EXPECT_EQ(shown[0], dir / "bin" / "reports" / "A_b_ R&D.pdf");
    EXPECT_TRUE(chartsWhileShown);
    EXPECT_FALSE(fs::exists(dir / "bin" / "R.bmp"));
    EXPECT_FALSE(fs::exists(dir / "bin" / "L.bmp"));
    // Markup characters print as they stand; the missing photo leaves its frame empty.
    std::string text = pdfText(dir / "shown.pdf");
    EXPECT_NE(text.find("Name：A<b> R&D"), std::string::npos) << text;
    EXPECT_NE(text.find("x < y & z"), std::string::npos) << text;
    EXPECT_EQ(pdfInfo(dir / "shown.pdf", "Title"), "A<b> R&D");
    EXPECT_EQ(countImages(dir / "shown.pdf"), 2) << "the two charts, no photo";
}

TEST_F(Print, UnreadablePhotoLeavesItsFrameEmpty) {
    fs::create_directories(dir / "p");
    vt::test::writeFile(dir / "p" / "garbage.png", "not a picture");
    TDataModule1& m = module(0);
    // Tries a file that holds no picture, a folder and an empty name; in each case the report is
    // still printed and shown.
    for (const char* photo : {"p/garbage.png", "p", ""}) {
        Json reply = m.Print(
            Json{{"params", Json::array({{{"data", {{"last_name", "Lee"}, {"photo", photo}}}}})}});
        EXPECT_EQ(reply, (Json{{"result", {{"success", true}}}})) << photo;
        EXPECT_EQ(countImages(dir / "shown.pdf"), 2) << photo;
    }
}

// A FIFO named as the photo held the whole program in open() until a writer came; a device or
// a folder is no picture either.
TEST_F(Print, APhotoThatIsNoRegularFileIsNeitherWaitedForNorRead) {
    fs::create_directories(dir / "p");
    // Nothing ever opens this pipe for writing, so an open that waits for a writer would hang the
    // test.
    ASSERT_EQ(::mkfifo((dir / "p" / "pipe.png").c_str(), 0600), 0);
    TDataModule1& m = module(0);
    // The steps up lead from the photo root to the file system's root if the temporary folder lies
    // at most three levels deep; a further ".." stays at the root. Reading /dev/zero to its end
    // would never finish.
    for (const char* photo : {"p/pipe.png", "../../../dev/zero"}) {
        Json reply = m.Print(
            Json{{"params", Json::array({{{"data", {{"last_name", "Lee"}, {"photo", photo}}}}})}});
        EXPECT_EQ(reply, (Json{{"result", {{"success", true}}}})) << photo;
        EXPECT_EQ(countImages(dir / "shown.pdf"), 2) << photo;
    }
}

// A double beyond the 64-bit range was converted to an integer (undefined; the sanitizer build
// ended without a reply). Such data is refused with its key named, and nothing is printed.
TEST_F(Print, IntegersOutOfRangeAreRefusedBeforeAnythingIsPrinted) {
    TDataModule1& m = module(0);
    const Json valid = {{"last_name", "Lee"}, {"age", 40}};
    m.Print(Json{{"params", Json::array({{{"data", valid}}})}});
    // Forgets the valid print, so that anything found in `shown` later comes from a refused one.
    shown.clear();
    for (const char* key : {"age", "sex", "ha_experience", "left_a_1000Hz"}) {
        // The largest signed 64-bit value is 9223372036854775807. 1 << 63 is just one above it and
        // 9.3e18 is slightly further; the twenty digits check that numbers sent as text are held
        // to the same limit.
        for (const Json& number : {Json(1e300), Json(-1e300), Json(1e19), Json(9.3e18),
                                   Json(std::uint64_t{1} << 63), Json("99999999999999999999")}) {
            Json data = {{"last_name", "Mo"}, {key, number}};
            EXPECT_EQ(m.Print(Json{{"params", Json::array({{{"data", data}}})}}),
                      (Json{{"result",
                             {{"success", false},
                              {"data", "\"" + std::string(key) + "\" is out of range"}}}}))
                << key << " " << number.dump();
        }
    }
    EXPECT_TRUE(shown.empty());
    std::string age;
    m.rmrprtPrintGetValue("age", age);
    EXPECT_EQ(age, "40") << "the data of the last print is kept";
}

// Thresholds sent as texts were printed ("40dB") but left off the chart.
TEST_F(Print, ThresholdsGivenAsTextsAreDrawnAsTheyArePrinted) {
    // 40.7 is cut to 40, not rounded to 41, on the chart as well as in the text.
    for (const Json& level : {Json(40), Json("40"), Json(40.7)}) {
        // "0" and "x" count as no threshold: they print as empty and leave no point in the left
        // ear's series.
        Json data = {{"right_a_1000Hz", level}, {"left_b_250Hz", "0"}, {"left_u_500Hz", "x"}};
        EXPECT_EQ(value(0, data, "right_a_1000Hz"), "40dB") << level.dump();
        EXPECT_EQ(value(0, data, "left_b_250Hz"), "") << level.dump();
        EXPECT_EQ(value(0, data, "left_u_500Hz"), "") << level.dump();
        TfrmCReport form;
        form.DrawFromData(data);
        ASSERT_EQ(form.RightEar.Series[0].Points.size(), 1u) << level.dump();
        // A point is the frequency followed by the level, so right_a_1000Hz with 40 becomes {1000,
        // 40}.
        EXPECT_EQ(form.RightEar.Series[0].Points[0], (std::pair<double, double>{1000, 40}));
        EXPECT_TRUE(form.LeftEar.Series[1].Points.empty());
        EXPECT_TRUE(form.LeftEar.Series[2].Points.empty());
    }
}

TEST_F(Print, FailuresAnswerFalseAndShowNothing) {
    TDataModule1& m = module(0);
    // Three malformed requests: an entry without "data", an empty parameter list, and "data" that
    // is text instead of an object. Each gets a plain failure without a message, unlike an
    // out-of-range number.
    const Json requests[] = {
        Json{{"params", Json::array({Json::object()})}},
        Json{{"params", Json::array()}},
        Json{{"params", Json::array({{{"data", "text"}}})}},
    };
    for (const Json& request : requests) {
        EXPECT_EQ(m.Print(request), (Json{{"result", {{"success", false}}}})) << request.dump();
    }
    EXPECT_TRUE(shown.empty());

    // A preview that cannot be shown is a failure too, and leaves no chart behind.
    services.preview = [](const fs::path&) { throw std::runtime_error("no viewer"); };
    // module() is called again so that the data module gets the services with the throwing
    // preview. The threshold is for the left ear, whose chart is L.bmp.
    EXPECT_EQ(module(0).Print(Json{{"params", Json::array({{{"data", {{"left_a_250Hz", 20}}}}})}}),
              (Json{{"result", {{"success", false}}}}));
    EXPECT_FALSE(fs::exists(dir / "bin" / "L.bmp"));
}

TEST(ReportFileNameTest, StaysOneSafeFileInTheReportsFolder) {
    struct Case {
        std::string name;
        std::string file;
    };
    // Separators, characters with a special meaning and line breaks each become an underscore, and
    // leading dots are dropped: "../../etc/passwd" loses its first two dots and turns into
    // "_.._etc_passwd". When nothing usable is left, as with ".." or a single blank, the name is
    // "report".
    const Case cases[] = {
        {"Ada Lee", "Ada Lee.pdf"},
        {"张 三", "张 三.pdf"},
        {"../../etc/passwd", "_.._etc_passwd.pdf"},
        {"..", "report.pdf"},
        {" ", "report.pdf"},
        {"a\\b:c*d?e\"f<g>h|i\nj", "a_b_c_d_e_f_g_h_i_j.pdf"},
        {".hidden x", "hidden x.pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportFileName(c.name), c.file) << c.name;
    // Long names are cut on a character boundary.
    std::string longName;
    // The character takes three bytes in UTF-8, so the name is 300 bytes long.
    for (int i = 0; i < 100; ++i) longName += "张";
    std::string file = ReportFileName(longName);
    // The limit leaves 120 bytes for the name and 4 for ".pdf".
    EXPECT_LE(file.size(), 124u);
    // Whole characters add a multiple of three and the ending adds 4, so the remainder is 1, as in
    // 120 + 4 = 124; a character cut in the middle would change it.
    EXPECT_EQ(file.size() % 3, 1u) << "whole characters, then \".pdf\"";
}

}  // namespace
}  // namespace vt::records::test
