#pragma once
// What the data module's "print" needs of the program around it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt::records {

struct PrintServices {
    int language = 0;                     // 0 the Chinese template, 1 the English one
    std::filesystem::path programFolder;  // R.bmp, L.bmp, pg1-4.bmp and the folder "reports"
    std::filesystem::path photoRoot;      // the folder the photo's path is read under
    // Shows the PDF and returns when the preview is closed; raises when it cannot be shown.
    std::function<void(const std::filesystem::path&)> preview;
};

// The members of "print"'s data the report reads: the client's fields, and the thresholds
// ("left_a_125Hz" ...) that also draw the charts.
std::vector<std::string> ReportDataFields();
std::vector<std::string> ReportThresholdFields();

// A file name for the report of this customer: no folder parts, no characters that file
// systems or viewers stumble over, never empty, bounded in length; ends in ".pdf".
std::string ReportFileName(const std::string& documentName);

}  // namespace vt::records
