// "print" through the built VeltaroFit: the viewer gets the report PDF while the program keeps
// queueing the front end's requests, and answers them after the print reply.
#include <cairo.h>
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "PdfTools.h"
#include "ProgramFixture.h"

namespace vt::test {
namespace {

using vt::records::test::pdfInfo;
using vt::records::test::pdfText;
using vt::records::test::runCommand;

// pdftotext spaces and breaks lines as it reads the page; the items' words are what count.
std::string withoutBlanks(std::string text) {
    std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
    return text;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool waitFor(const fs::path& file) {
    // Gives up after 3000 sleeps of 10 ms, about 30 seconds, so a viewer that never starts fails
    // the test instead of hanging it.
    for (int i = 0; i < 3000 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(file);
}

// A viewer that records what it was given and stays open until the test releases it.
const char* const kViewer = R"sh(#!/bin/sh
out="$(dirname "$0")"
echo "$#" >> "$out/viewer-runs"
cp "$1" "$out/viewer.pdf"
program="$(dirname "$(dirname "$1")")"
if [ -f "$program/R.bmp" ] && [ -f "$program/L.bmp" ]; then touch "$out/viewer-saw-charts"; fi
touch "$out/viewer-started"
while [ ! -e "$out/viewer-release" ]; do sleep 0.02; done
)sh";

// One report language: the letter passed to the program, the page count as text because it is
// compared with pdfinfo's output, and the items the PDF must contain. PrintTo names the case by
// its letter in gtest's messages.
struct LanguageCase {
    const char* letter;
    const char* pages;
    std::vector<std::string> texts;
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "letter " << c.letter; }
};

class PrintProgram : public Program, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override {
        Program::SetUp();
        fs::path viewer = dir_ / "viewer.sh";
        writeFile(viewer, kViewer);
        fs::permissions(viewer, fs::perms::owner_all);
        // Set before the test calls start(), so that the program can inherit it.
        setenv("VELTARO_REPORT_VIEWER", viewer.c_str(), 1);
        // The photo is read under the folder above the program's.
        fs::create_directories(dir_ / "photos");
        // The size of 40 by 50 differs from the charts' 300 by 300, which lets the test tell the
        // photo from the charts in the image list.
        cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 50);
        cairo_surface_write_to_png(photo, (dir_ / "photos" / "face.png").c_str());
        cairo_surface_destroy(photo);
    }
    // The variable belongs to the whole test process and would otherwise outlast this test.
    void TearDown() override { unsetenv("VELTARO_REPORT_VIEWER"); }
};

TEST_P(PrintProgram, ViewerGetsTheReportWhileRequestsWait) {
    const LanguageCase& c = GetParam();
    start("VeltaroFit", front_.programArguments("test.db", c.letter, "vtfront"));
    Json data = {{"first_name", "Ada"},
                 {"last_name", "Lee"},
                 {"age", 71},
                 {"sex", 2},
                 {"country", "Norway"},
                 {"city", "Oslo"},
                 {"address", "Main Street 1"},
                 {"zip_code", "0150"},
                 {"comment", "wears glasses"},
                 {"ha_experience", 2},
                 {"photo", "photos\\face.png"},
                 {"right_a_1000Hz", 40},
                 {"left_a_1000Hz", 45},
                 {"left_u_4000Hz", 100}};
    front_.send(request("print", "p-1", Json::array({{{"data", data}}}).dump()));
    // The script makes this file after copying the PDF and looking for the charts, just before it
    // starts to wait, so both results are complete from here on.
    ASSERT_TRUE(waitFor(dir_ / "viewer-started")) << log();
    // The script goes two levels up from the PDF it was given, from reports/Ada Lee.pdf to the
    // program's folder, and looks for both charts there.
    EXPECT_TRUE(fs::exists(dir_ / "viewer-saw-charts")) << "R.bmp and L.bmp while the viewer runs";
    // Queued behind the open preview; it starts no second viewer.
    front_.send(request("print", "p-2", R"([{"nodata":1}])"));
    EXPECT_TRUE(fs::exists(folder_ / "R.bmp"));
    // Ends the script's wait loop. The replies are read only after this, since the print reply
    // comes once the viewer has closed.
    writeFile(dir_ / "viewer-release", "");

    auto first = front_.receive(20s);
    auto second = front_.receive(20s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["session"], "p-1");
    EXPECT_EQ((*first)["action"], "print");
    EXPECT_EQ((*first)["result"], (Json{{"success", true}}));
    // The second request has no "data" entry, so it is answered with a failure, and only after the
    // first.
    EXPECT_EQ((*second)["session"], "p-2");
    EXPECT_EQ((*second)["result"], (Json{{"success", false}}));
    EXPECT_FALSE(fs::exists(folder_ / "R.bmp"));
    EXPECT_FALSE(fs::exists(folder_ / "L.bmp"));
    // Each run appends its argument count as a line, so a second viewer would add a line, and a
    // path split at the space in "Ada Lee.pdf" would give 2.
    EXPECT_EQ(readFile(dir_ / "viewer-runs"), "1\n") << "one viewer, one argument";
    EXPECT_TRUE(fs::exists(folder_ / "reports" / "Ada Lee.pdf"));

    // This is the copy the viewer took, so the checks below apply to what it was shown.
    fs::path pdf = dir_ / "viewer.pdf";
    EXPECT_EQ(pdfInfo(pdf, "Title"), "Ada Lee");
    EXPECT_EQ(pdfInfo(pdf, "Pages"), c.pages);
    EXPECT_NE(pdfInfo(pdf, "Page size").find("(A4)"), std::string::npos);
    std::string text = withoutBlanks(pdfText(pdf));
    for (const std::string& item : c.texts) {
        // Blanks are removed on both sides, so a line broken inside an item such as "HA
        // experience：1-3 years" still matches.
        EXPECT_NE(text.find(withoutBlanks(item)), std::string::npos) << item << "\n" << text;
    }
    // Two charts and the photo, at their own sizes.
    std::string images = runCommand("pdfimages -list '" + pdf.string() + "'");
    // The blanks in the pattern belong to the aligned width and height columns of pdfimages, and
    // keep longer numbers that contain 300 from matching.
    EXPECT_EQ(countOf(images, "   300   300 "), 2) << images;
    EXPECT_EQ(countOf(images, "    40    50 "), 1) << images;
    closeAndWait();
}

const std::vector<std::string> kCommon = {"编号：", "电话：", "邮箱：", "wears glasses"};

// Adds the items expected in both languages; the Chinese labels among them also appear in the
// English report.
std::vector<std::string> with(std::vector<std::string> texts) {
    texts.insert(texts.end(), kCommon.begin(), kCommon.end());
    return texts;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PrintProgram,
    ::testing::Values(
        LanguageCase{
            "E", "2",
            with({"Personal Information", "Name：Ada Lee", "Age：71", "Sex：Female",
                  "Country：Norway", "City：Oslo", "Address：Main Street 1", "Zip Code：0150",
                  "HA experience：1-3 years", "Comment：", "Audiogram", "Program Data"})},
        LanguageCase{"C", "1",
                     with({"个人信息", "姓名：Ada Lee", "年龄：71", "性别：女", "国家：Norway",
                           "城市：Oslo", "地址：Main Street 1", "邮编：0150",
                           "佩戴经验：一年到三年佩戴经验", "备注：", "听力图"})}),
    [](const auto& info) { return std::string(info.param.letter); });

}  // namespace
}  // namespace vt::test
