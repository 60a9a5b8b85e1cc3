/*
 * Builds the Chinese and English report templates as plain data and draws nothing itself. Both
 * first pages come from firstPage, which combines one shared layout with a set of strings and a
 * set of positions; the English template adds a second page of four empty frames. The two
 * accessors build their template on first use and hand out the same constant object from then on.
 * Bracketed names stay in the strings until a page is drawn.
 */
#include "ReportTemplates.h"

namespace vt::records {

namespace {

// Filled by position in makeChinese and makeEnglish. As the fields share one type, a changed order
// here still compiles and puts labels in the wrong places unless both lists follow.
struct Texts {
    const char* heading;
    const char* number;
    const char* name;
    const char* age;
    const char* sex;
    const char* country;
    const char* city;
    const char* address;
    const char* postcode;
    const char* telephone;
    const char* email;
    const char* experience;
    const char* remark;
    const char* audiogram;
};

// Where the two templates differ by a millimetre or a few.
struct Offsets {
    double headingLeft;
    double remarkWidth;
    // The memo starts 1 mm after the remark label's box and ends at 171.3 mm in both templates:
    // 17.3 + 154 and 22.3 + 149. Changing the label's width means moving both values.
    double memoLeft;
    double memoWidth;
    double dateLeft;
    double pageLeft;
};

ReportItem text(const char* content, double left, double top, double width, double height,
                double points = 9, bool bold = false) {
    return {ReportItemKind::Text, content, left, top, width, height, points, bold};
}

// `variable` is the bare name without brackets, because a picture's text is looked up whole and
// not expanded.
ReportItem picture(const char* variable, double left, double top, double width, double height) {
    return {ReportItemKind::Picture, variable, left, top, width, height};
}

// The margins leave 297 - 30 = 267 mm of height; the footer boxes end at 263 and 264 mm.
void addFooter(ReportPage& page, const Offsets& at) {
    page.Items.push_back({ReportItemKind::Date, "", at.dateLeft, 258, 25, 5, 9});
    page.Items.push_back({ReportItemKind::PageNo, "", at.pageLeft, 258, 25, 6, 9});
}

ReportPage firstPage(const Texts& t, const Offsets& at) {
    ReportPage page;
    page.Items = {
        text(t.heading, at.headingLeft, 6, 94, 8, 16, true),
        text(t.number, 8.3, 14.3, 25, 6),
        text(t.email, 32.3, 15.3, 71, 6),
        text(t.telephone, 74.3, 16.3, 48, 6),
        text(t.name, 6.3, 33.3, 123, 6),
        text(t.sex, 6.3, 44.3, 37, 6),
        text(t.age, 68.3, 43.3, 61, 6),
        text(t.country, 6.3, 55.3, 123, 6),
        text(t.city, 6.3, 66.3, 123, 6),
        text(t.postcode, 6.3, 77.3, 123, 6),
        text(t.address, 6.3, 88.3, 165, 12),
        picture("photo", 133.3, 33.3, 39, 46),
        text(t.remark, 6.3, 105.3, at.remarkWidth, 6),
        text("[memo]", at.memoLeft, 105.3, at.memoWidth, 19),
        text(t.experience, 6.3, 128.3, 165, 6),
        text(t.audiogram, 65.3, 151.4, 45, 9, 16, true),
        picture("AudioR", 6, 164, 80, 80),
        picture("AudioL", 93, 164.1, 80, 80),
    };
    addFooter(page, at);
    return page;
}

ReportTemplate makeChinese() {
    const Texts t{"个人信息",
                  "编号：[id]",
                  "姓名：[first_name] [last_name]",
                  "年龄：[age]",
                  "性别：[sex]",
                  "国家：[country]",
                  "城市：[city]",
                  "地址：[address]",
                  "邮编：[zipcode]",
                  "电话：[telephone]",
                  "邮箱：[email]",
                  "佩戴经验：[ha_experience]",
                  "备注：",
                  "听力图"};
    const Offsets at{41, 10, 17.3, 154, 8, 153};
    return {"rmrprtPrintA", {firstPage(t, at)}};
}

ReportTemplate makeEnglish() {
    const Texts t{"Personal Information",
                  "编号：[id]",
                  "Name：[first_name] [last_name]",
                  "Age：[age]",
                  "Sex：[sex]",
                  "Country：[country]",
                  "City：[city]",
                  "Address：[address]",
                  "Zip Code：[zipcode]",
                  "电话：[telephone]",
                  "邮箱：[email]",
                  "HA experience：[ha_experience]",
                  "Comment：",
                  "Audiogram"};
    const Offsets at{42, 15, 22.3, 149, 9, 154};
    ReportTemplate report{"rmrprtPrintAEn", {firstPage(t, at)}};
    ReportPage program;
    program.Items.push_back(text("Program Data", at.headingLeft, 6, 94, 8, 16, true));
    // Frames of 66 mm in two rows and two columns: 30 to 96 and 110 to 176 mm down, 16 to 82 and
    // 98 to 164 mm across.
    for (double top : {30.0, 110.0}) {
        for (double left : {16.0, 98.0}) {
            program.Items.push_back({ReportItemKind::Frame, "", left, top, 66, 66});
        }
    }
    addFooter(program, at);
    report.Pages.push_back(std::move(program));
    return report;
}

}  // namespace

const ReportTemplate& rmrprtPrintA() {
    // A local static is initialised once, even when several threads make the first call together,
    // so the returned reference stays valid while the program runs.
    static const ReportTemplate report = makeChinese();
    return report;
}

const ReportTemplate& rmrprtPrintAEn() {
    static const ReportTemplate report = makeEnglish();
    return report;
}

}  // namespace vt::records
