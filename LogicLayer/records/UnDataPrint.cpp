// "print" of the data module: the client's report as a PDF, shown in the desktop's viewer.
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "ReportPdf.h"
#include "ReportTemplates.h"
#include "UnData.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/ReportViewer.h"

namespace records = vt::records;
using nlohmann::ordered_json;

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values, which the bytes of UTF-8 text are where char is
    // signed; hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The data's text of a key; numbers in decimal, anything absent empty.
std::string textOf(const ordered_json& data, const std::string& key) {
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // dump gives JSON text, so 42 becomes "42". Strings return above because dump would put them
    // in quotes.
    return it->dump();
}

// The data's integer of a key; an absent key reads 0, as the front end's JSON library had it.
// Print refuses data whose integers lie out of range before anything reads them.
long long integerOf(const ordered_json& data, const std::string& key) {
    return records::ReportInteger(data, key).value_or(0);
}

// Lower-cased threshold variable -> the data key ("left_a_125hz" -> "left_a_125Hz").
const std::map<std::string, std::string>& thresholdKeys() {
    // Built once, from the chart form's own frequency list, so a frequency added there becomes a
    // variable here without further change.
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> m;
        for (const char* side : {"left", "right"}) {
            for (const char* kind : {"a", "b", "u"}) {
                for (int f : records::TfrmCReport::Frequencies) {
                    std::string key =
                        std::string(side) + "_" + kind + "_" + std::to_string(f) + "Hz";
                    m.emplace(lower(key), key);
                }
            }
        }
        return m;
    }();
    return keys;
}

// Template variables shown as the data's text, and the data member each reads.
const std::map<std::string, std::string>& textFields() {
    // The keys must be lower case, since rmrprtPrintGetValue lowers a name before the lookup. Two
    // variables differ from their member: zipcode reads zip_code and memo reads comment.
    static const std::map<std::string, std::string> fields{
        {"first_name", "first_name"}, {"last_name", "last_name"},
        {"country", "country"},       {"city", "city"},
        {"address", "address"},       {"zipcode", "zip_code"},
        {"memo", "comment"}};
    return fields;
}

// The first integer key of the print data whose value no integer can hold.
std::optional<std::string> outOfRangeKey(const ordered_json& data) {
    for (const char* key : {"age", "sex", "ha_experience"}) {
        // An empty result from ReportInteger marks a value that does not fit; the key is then
        // named in Print's reply.
        if (!records::ReportInteger(data, key)) return key;
    }
    for (const auto& [lower, key] : thresholdKeys()) {
        if (!records::ReportInteger(data, key)) return key;
    }
    return std::nullopt;
}

std::string printDate() {
    std::time_t now = std::chrono::system_clock::to_time_t(vt::clock().wallNow());
    std::tm local{};
    // localtime_r fills the caller's struct, not the shared one that localtime uses.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Writes chart `number` into a file of the program folder and answers the file's path.
std::string saveChart(records::TfrmCReport& form, int number, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    form.SaveEarChart(number, out);
    // Closing flushes the buffer, so the stream is checked again afterwards to catch a write that
    // fails only then, as on a full disk.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

// The charts live beside the program only while the report is shown.
class ChartFiles {
public:
    explicit ChartFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ChartFiles() {
        // A destructor must not throw. With the error_code overload a chart that was never
        // written, or cannot be removed, passes silently.
        std::error_code ec;
        std::filesystem::remove(folder_ / "R.bmp", ec);
        std::filesystem::remove(folder_ / "L.bmp", ec);
    }
    // A copy going out of scope would delete the charts while the report still needs them.
    ChartFiles(const ChartFiles&) = delete;
    ChartFiles& operator=(const ChartFiles&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace

namespace vt::records {

// Lists the members behind textFields, then the four that rmrprtPrintGetValue handles in branches
// of their own. A new branch that reads another member needs an entry here too.
std::vector<std::string> ReportDataFields() {
    std::vector<std::string> fields;
    for (const auto& [variable, member] : textFields()) fields.push_back(member);
    for (const char* member : {"age", "sex", "ha_experience", "photo"}) fields.emplace_back(member);
    return fields;
}

// Names come back in the data's spelling, such as "left_a_125Hz", but in the string order of the
// lowered keys, not by rising frequency.
std::vector<std::string> ReportThresholdFields() {
    std::vector<std::string> fields;
    for (const auto& [lowered, member] : thresholdKeys()) fields.push_back(member);
    return fields;
}

// Makes a file name out of a client's name: "A/B " becomes "A_B.pdf", and ".." becomes
// "report.pdf".
std::string ReportFileName(const std::string& documentName) {
    constexpr std::size_t kMaxBytes = 120;
    std::string name;
    // Unsigned bytes keep UTF-8 text out of the control character test; as negative chars its
    // bytes would count as below 0x20.
    for (unsigned char c : documentName) {
        bool bad =
            c < 0x20 || c == 0x7F ||
            std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
        name += bad ? '_' : static_cast<char>(c);
    }
    // No hidden file, no "." or "..", no name that ends in a blank.
    std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    // The limit counts bytes, not characters: Chinese characters of three bytes each reach it
    // after 40.
    if (name.size() > kMaxBytes)
        name.resize(vt::codepage::completeUtf8Prefix(std::string_view(name).substr(0, kMaxBytes)));
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // Trimming can leave nothing. When both of the client's names are absent, Print passes a
    // single blank and the file is "report.pdf".
    if (name.empty()) name = "report";
    return name + ".pdf";
}

}  // namespace vt::records

void TDataModule1::SetPrintServices(records::PrintServices services) {
    print_ = std::move(services);
}

// Answers one template variable from printData_ and the language in print_, matching names without
// regard to case. An unknown name leaves `value` empty. The chart variables also write a file,
// whose path is the answer that the picture item then opens.
void TDataModule1::rmrprtPrintGetValue(const std::string& name, std::string& value) {
    value.clear();
    const ordered_json& data = printData_;
    const bool english = print_.language == 1;
    const std::string key = lower(name);
    // These three are answered empty on purpose of this branch, so only their labels appear on the
    // page.
    if (key == "id" || key == "telephone" || key == "email") return;
    if (auto field = textFields().find(key); field != textFields().end()) {
        value = textOf(data, field->second);
    } else if (key == "age") {
        value = std::to_string(integerOf(data, "age"));
    } else if (key == "sex") {
        bool male = integerOf(data, "sex") == 1;
        value = english ? (male ? "Male" : "Female") : (male ? "男" : "女");
    } else if (key == "ha_experience") {
        static const char* const kChinese[] = {"无佩戴经验", "一年佩戴经验", "一年到三年佩戴经验",
                                               "三年以上佩戴经验"};
        static const char* const kEnglish[] = {"No experience", "1 year", "1-3 years",
                                               "More than 3 years"};
        long long years = integerOf(data, "ha_experience");
        // The range check matches the four entries of each table; any other number leaves the
        // value empty and never indexes past the end.
        if (years >= 0 && years <= 3) value = english ? kEnglish[years] : kChinese[years];
    } else if (key == "photo") {
        std::string photo = textOf(data, "photo");
        if (vt::codepage::isValidUtf8(photo)) photo = vt::codepage::utf8ToAnsi(photo);
        // Read under the root folder, as the front end names it.
        value = print_.photoRoot.string() + "/" + vt::paths::fromDesktop(photo).string();
    } else if (key == "audior" || key == "audiol" ||
               (key.size() == 8 && key.starts_with("audiopg") && key[7] >= '1' && key[7] <= '4')) {
        // Outside a print the charts come from the data the last print kept.
        if (!chartForm_) {
            // During a print the form already exists. One built here stays until the next Print
            // replaces it.
            chartForm_ = std::make_unique<records::TfrmCReport>();
            chartForm_->DrawFromData(data);
        }
        if (key == "audior") {
            value = saveChart(*chartForm_, 1, print_.programFolder / "R.bmp");
        } else if (key == "audiol") {
            value = saveChart(*chartForm_, 0, print_.programFolder / "L.bmp");
        } else {
            // Charts 11-14 draw nothing: the files stay empty.
            value = saveChart(*chartForm_, 10 + (key[7] - '0'),
                              print_.programFolder / ("pg" + key.substr(7) + ".bmp"));
        }
    } else if (auto it = thresholdKeys().find(key); it != thresholdKeys().end()) {
        long long level = integerOf(data, it->second);
        // A level of 45 prints as "45dB"; 0, which an absent key also reads as, prints nothing.
        if (level != 0) value = std::to_string(level) + "dB";
    }
}

// Checks the request's data, keeps it, draws the charts, renders the PDF and then shows it. The
// value callback reads printData_, chartForm_ and print_, so all three must be ready before
// rendering starts. An exception inside the try block ends as a log line and a false success flag.
ordered_json TDataModule1::Print(const ordered_json& request) {
    ordered_json reply{{"result", ordered_json::object()}};
    // Defaults fill only what SetPrintServices left empty and are kept for later prints. The photo
    // root derives from the program folder, so it has to come second.
    if (print_.programFolder.empty()) print_.programFolder = vt::paths::programFolder();
    if (print_.photoRoot.empty()) print_.photoRoot = print_.programFolder.parent_path();
    if (!print_.preview) {
        print_.preview = [](const std::filesystem::path& pdf) {
            vt::viewer::showModal(pdf, nullptr);
        };
    }
    try {
        // at() throws when a level is missing or of the wrong type, and the catch below turns that
        // into a failure reply.
        const ordered_json& data = request.at("params").at(0).at("data");
        if (!data.is_object()) throw std::runtime_error("\"data\" is not an object");
        // Tested before printData_ is replaced, so refused data leaves the previous print's data
        // in place. Only this failure gives its reason in the reply.
        if (auto bad = outOfRangeKey(data)) {
            Log("print: \"" + *bad + "\" is out of range");
            reply["result"]["success"] = false;
            reply["result"]["data"] = "\"" + *bad + "\" is out of range";
            return reply;
        }
        printData_ = data;
        // Lives to the end of the try block, so the two bitmaps outlast rendering and preview and
        // are also removed when an exception leaves the block.
        ChartFiles charts(print_.programFolder);
        // Always a new form, since a variable asked for outside a print may have left one drawn
        // from older data.
        chartForm_ = std::make_unique<records::TfrmCReport>();
        chartForm_->DrawFromData(printData_);
        const bool english = print_.language == 1;
        const records::ReportTemplate& report =
            english ? records::rmrprtPrintAEn() : records::rmrprtPrintA();
        std::string documentName = textOf(data, "first_name") + " " + textOf(data, "last_name");
        // The titles have to be set before rendering, because the charts are saved only when the
        // template asks for AudioR and AudioL.
        chartForm_->RightEar.Title = english ? "R" : "右";
        chartForm_->LeftEar.Title = english ? "L" : "左";

        std::filesystem::path folder = print_.programFolder / "reports";
        std::filesystem::create_directories(folder);
        // The path depends on the client's name alone, so printing for the same name again
        // overwrites the earlier PDF.
        std::filesystem::path pdf = folder / records::ReportFileName(documentName);
        records::ReportPdfJob job;
        // Capturing `this` is enough because the job is local and ends before Print returns.
        job.value = [this](const std::string& name) {
            std::string value;
            rmrprtPrintGetValue(name, value);
            return value;
        };
        job.log = [this](const std::string& line) { Log(line); };
        job.title = documentName;
        job.printDate = printDate();
        records::RenderReportPdf(report, job, pdf);
        Log("print: " + pdf.string());
        // The reply waits until the preview returns. If the preview throws, the print counts as
        // failed although the PDF is already written.
        print_.preview(pdf);
        reply["result"]["success"] = true;
    } catch (const std::exception& e) {
        Log(std::string("print: ") + e.what());
        reply["result"]["success"] = false;
    }
    // printData_ stays, so a chart variable asked for later draws a new form from this print's
    // data.
    chartForm_.reset();
    return reply;
}
