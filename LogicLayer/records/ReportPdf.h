#pragma once
// Lays a report template out on A4 pages of a PDF file with cairo and pango.
#include <filesystem>
#include <functional>
#include <string>

#include "ReportTemplates.h"

namespace vt::records {

struct ReportPdfJob {
    std::function<std::string(const std::string&)> value;  // the variable event
    std::function<void(const std::string&)> log;           // pictures that could not be shown
    std::string title;                                     // the document name
    std::string printDate;                                 // as the footer shows it
};

// Texts are printed as they stand (no markup); a picture file that is missing or unreadable
// leaves its frame empty. Raises std::runtime_error when the file cannot be written.
void RenderReportPdf(const ReportTemplate& report, const ReportPdfJob& job,
                     const std::filesystem::path& file);

// "[name]" in the text replaced by value(name); the answers are not searched again.
std::string ExpandReportText(const std::string& text,
                             const std::function<std::string(const std::string&)>& value);

}  // namespace vt::records
