#pragma once
// The two printed-report templates of the data module, held as data: what each page shows and
// where, in millimetres from the top-left corner inside the page margins.
#include <string>
#include <vector>

namespace vt::records {

enum class ReportItemKind {
    Text,     // text with [variables] replaced by the variable event's answers
    Picture,  // the picture file that the named variable answers
    Frame,    // an empty picture frame
    Date,     // the print date (page footer)
    PageNo,   // the page number (page footer)
};

struct ReportItem {
    ReportItemKind Kind = ReportItemKind::Text;
    std::string Text;  // the text, or the variable of a picture
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double FontPoints = 9;
    bool Bold = false;
};

struct ReportPage {
    std::vector<ReportItem> Items;
};

struct ReportTemplate {
    std::string Name;
    std::vector<ReportPage> Pages;
};

// A4 portrait with 15 mm margins on every side.
inline constexpr double kReportPageWidthMm = 210;
inline constexpr double kReportPageHeightMm = 297;
inline constexpr double kReportMarginMm = 15;

const ReportTemplate& rmrprtPrintA();    // Chinese texts
const ReportTemplate& rmrprtPrintAEn();  // English texts

}  // namespace vt::records
