// docs/protocol.md is the front end's only reference of the actions: an action added to the table
// without its section there is one the front end cannot learn about.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UnDataPrint.h"
#include "devbridge/Upublic.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/Hipro.h"
#include "logiclayer/MemberForms.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "logiclayer/unDeviceAction.h"
#include "logiclayer/unPublicLibrary.h"

namespace {

// The names that have a section: each heading line `### "name"`.
std::set<std::string> DocumentedActions(const std::string& text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    const std::string heading = "### \"";
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 matches only at the start of the line, so this is a
        // prefix test.
        if (line.rfind(heading, 0) != 0) continue;
        // The heading text already holds the opening quote, so the search starts behind it. In ###
        // "get" the name starts at 5 and the closing quote is at 8, which leaves three characters.
        const auto end = line.find('"', heading.size());
        if (end != std::string::npos)
            names.insert(line.substr(heading.size(), end - heading.size()));
    }
    return names;
}

// A file that cannot be opened gives an empty string and no exception;
// EveryRegisteredActionHasItsSection turns that into a failure that shows the path.
std::string ProtocolText() {
    std::ifstream file(VT_PROTOCOL_DOC);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ProtocolDoc, EveryRegisteredActionHasItsSection) {
    const std::string text = ProtocolText();
    ASSERT_FALSE(text.empty()) << "cannot read " << VT_PROTOCOL_DOC;
    const std::set<std::string> documented = DocumentedActions(text);

    TAnalysisTransaction transaction(nullptr);
    vt::logic::RegisterActions(transaction);
    const auto& registered = transaction.Actions().names();
    // With an empty table the loop would check nothing and the test would pass.
    ASSERT_FALSE(registered.empty());
    for (const std::string& name : registered)
        EXPECT_TRUE(documented.count(name))
            << "docs/protocol.md has no section ### \"" << name << "\"";
}

// A section for a name the table does not hold describes a request that answers error 4.
TEST(ProtocolDoc, EverySectionNamesARegisteredAction) {
    TAnalysisTransaction transaction(nullptr);
    vt::logic::RegisterActions(transaction);
    const auto& registered = transaction.Actions().names();
    const std::set<std::string> known(registered.begin(), registered.end());
    for (const std::string& name : DocumentedActions(ProtocolText()))
        EXPECT_TRUE(known.count(name))
            << "docs/protocol.md documents \"" << name << "\", which no handler serves";
}

// The cells of each row of the first table after the heading line `heading`.
std::vector<std::vector<std::string>> TableAfter(const std::string& text,
                                                 const std::string& heading) {
    // Reading passes through three states: before the heading, before the first row, and inside
    // the table, which ends at the first line without a leading bar. A missing heading or table
    // gives an empty result.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    bool inSection = false;
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inSection) {
            // The whole line has to be equal, so a trailing space in the document is enough to
            // leave the section unfound.
            inSection = line == heading;
            continue;
        }
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        if (line.rfind("|---", 0) == 0) continue;
        std::vector<std::string> cells;
        // Starts behind the leading bar, and each cell ends at the next one: | 2 | mapped | gives
        // 2 and mapped. A bar inside a cell would split it in two.
        std::size_t at = 1;
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            const auto first = cell.find_first_not_of(' ');
            // A blank cell has no first character, and substr would throw on npos. It becomes an
            // empty string and so keeps its column.
            cell = first == std::string::npos
                       ? ""
                       : cell.substr(first, cell.find_last_not_of(' ') - first + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    if (!rows.empty()) rows.erase(rows.begin());  // the header
    return rows;
}

// Text without the separator comes back whole, and empty text gives one empty string. The
// separator must not be empty, since the position would then not move on and the loop would not
// end.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t next; (next = text.find(by, at)) != std::string::npos; at = next + by.size())
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

// The names in backticks of a cell.
std::vector<std::string> Quoted(const std::string& cell, char mark = '`') {
    std::vector<std::string> names;
    for (std::size_t at = cell.find(mark); at != std::string::npos;) {
        const auto end = cell.find(mark, at + 1);
        if (end == std::string::npos) break;
        names.push_back(cell.substr(at + 1, end - at - 1));
        at = cell.find(mark, end + 1);
    }
    return names;
}

// One row of the error-code table.
struct CodeRow {
    std::set<std::string> errCodes;  // as the reply writes them: 2, or "2" for the text form
    std::set<std::string> rules;
    std::vector<std::int32_t> facadeCodes;
    // The first three cells joined again, for the failure messages.
    std::string line;
};

std::vector<CodeRow> ErrorCodeRows() {
    std::vector<CodeRow> rows;
    for (const auto& cells : TableAfter(ProtocolText(), "## Error codes")) {
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
        // next line then keeps cells[2] from being read where there is none.
        EXPECT_EQ(cells.size(), 5u) << "a row of five cells";
        if (cells.size() < 3) continue;
        CodeRow row;
        row.line = cells[0] + " | " + cells[1] + " | " + cells[2];
        // Kept as text with its quotes, so that 2 and "2" stay different answers.
        for (const std::string& code : Split(cells[0], ", ")) row.errCodes.insert(code);
        for (const std::string& rule : Split(cells[1], ", ")) row.rules.insert(rule);
        if (cells[2] != "none") {
            for (const std::string& code : Split(cells[2], ", "))
                row.facadeCodes.push_back(std::stoi(code));
        }
        rows.push_back(row);
    }
    return rows;
}

// The codes the facade answers: its own, every shared driver code, and the box's own code that
// a failed open passes on.
std::set<std::int32_t> FacadeCodes() {
    std::set<std::int32_t> codes{rcNoChip, rcNotAvailable, vt::boxes::kHiproOldFirmware};
    // The shared codes are those from 1 to 99 that have a message of their own. This depends on
    // the exact fallback text, and a shared code of 100 or more would need a wider range.
    for (vt::boxes::errorCode code = 1; code < 100; ++code) {
        if (std::string(vt::boxes::error_message(code)) != "unknown error number")
            codes.insert(code);
    }
    return codes;
}

std::int32_t Mapped(std::int32_t code) {
    return MapChipResult(static_cast<std::int16_t>(code));
}

// The "errCode" text the text form writes for a facade code an operation answers; empty when
// the ear gets no element.
std::string TextCodeOf(std::optional<vt::logic::Json> element) {
    if (!element || !element->contains("errCode")) return {};
    return "\"" + (*element)["errCode"].get<std::string>() + "\"";
}
std::string TextCodeOf(std::int32_t code) {
    return TextCodeOf(vt::logic::TextElementOfCode(0, code));
}
// ... and for the code of a refused ear switch.
std::string SwitchTextCodeOf(std::int32_t code) {
    return TextCodeOf(vt::logic::TextElementOfSwitchCode(0, code));
}

// Goes from the document to the program: for each rule a row names, the answer to each of its
// facade codes must be among the row's errCodes.
TEST(ProtocolDoc, EveryErrorCodeRowIsWhatTheProgramAnswersForItsFacadeCodes) {
    const auto rows = ErrorCodeRows();
    ASSERT_FALSE(rows.empty()) << "docs/protocol.md has no table under \"## Error codes\"";
    const auto facade = FacadeCodes();
    for (const CodeRow& row : rows) {
        for (const std::string& rule : row.rules) {
            EXPECT_TRUE(rule == "mapped" || rule == "facade" || rule == "text" || rule == "own")
                << row.line;
        }
        // Both comparisons are with a whole set, so a row without facade codes must have own as
        // its sole rule or "-1" as its sole code.
        if (row.facadeCodes.empty()) {
            EXPECT_TRUE(row.rules == std::set<std::string>{"own"} ||
                        row.errCodes == std::set<std::string>{"\"-1\""})
                << "only the program's own refusals come from no facade code: " << row.line;
        }
        for (const std::int32_t code : row.facadeCodes) {
            // A driver's own code the table does not know passes the chip-result table as it is.
            EXPECT_TRUE(facade.count(code) || (code > 21 && Mapped(code) == code))
                << code << " is no code of the facade: " << row.line;
            if (row.rules.count("mapped")) {
                EXPECT_TRUE(row.errCodes.count(std::to_string(Mapped(code))))
                    << "mapped " << code << " is " << Mapped(code) << ": " << row.line;
            }
            if (row.rules.count("facade")) {
                EXPECT_TRUE(row.errCodes.count(std::to_string(code))) << row.line;
            }
            // An operation and a refused ear switch may write the same code differently, and the
            // row does not say which it means, so either answer is accepted.
            if (row.rules.count("text")) {
                EXPECT_TRUE(row.errCodes.count(TextCodeOf(code)) ||
                            row.errCodes.count(SwitchTextCodeOf(code)))
                    << "text of " << code << " is " << TextCodeOf(code) << ", of a switch "
                    << SwitchTextCodeOf(code) << ": " << row.line;
            }
        }
    }
}

TEST(ProtocolDoc, EveryFacadeCodeHasItsRowInEachRule) {
    const auto rows = ErrorCodeRows();
    // The other direction: rule and code have to stand in the same row, since a code listed under
    // another rule says nothing about this one.
    auto documented = [&rows](std::int32_t code, const char* rule) {
        for (const CodeRow& row : rows) {
            if (row.rules.count(rule) && std::find(row.facadeCodes.begin(), row.facadeCodes.end(),
                                                   code) != row.facadeCodes.end())
                return true;
        }
        return false;
    };
    for (const std::int32_t code : FacadeCodes()) {
        EXPECT_TRUE(documented(code, "mapped")) << "no mapped row for facade code " << code;
        EXPECT_TRUE(documented(code, "facade")) << "no facade row for facade code " << code;
        // A code for which the text form writes no errCode has nothing to document.
        if (!TextCodeOf(code).empty()) {
            EXPECT_TRUE(documented(code, "text")) << "no text row for facade code " << code;
        }
    }
    // A row for the program's own refusals may name no facade code, so the loop above does not ask
    // for it; one such row is enough.
    bool own = false;
    for (const CodeRow& row : rows) own = own || row.rules.count("own");
    EXPECT_TRUE(own) << "the program's own -1 has no row";
}

// The member forms of the doc and of the program agree in both directions.
TEST(ProtocolDoc, MemberFormsAreThoseTheProgramChecks) {
    // Keyed by action and member. An empty action stands for a form given without an action, and a
    // pair documented twice keeps the last form.
    std::map<std::pair<std::string, std::string>, std::string> documented;
    std::istringstream lines(ProtocolText());
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "| member | form |") {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.rfind("|", 0) != 0) break;
        // Cuts the bar and the blank at both ends: | x | y | has 9 characters, and the 5 from
        // position 2 are x | y.
        const auto cells = Split(line.substr(2, line.size() - 4), " | ");
        ASSERT_EQ(cells.size(), 2u) << line;
        for (const std::string& part : Split(cells[1], "; ")) {
            std::string action;
            std::string form = part;
            // In the part in `"get"` text the action loses its quotes and becomes get. The closing
            // backtick is at 9, so the form starts at 11.
            if (part.rfind("in `", 0) == 0) {
                const auto names = Quoted(part);
                ASSERT_EQ(names.size(), 1u) << line;
                action = names[0].substr(1, names[0].size() - 2);
                form = part.substr(part.find('`', 4) + 2);
            }
            for (const std::string& member : Quoted(cells[0])) documented[{action, member}] = form;
        }
    }
    ASSERT_FALSE(documented.empty()) << "docs/protocol.md has no table \"| member | form |\"";

    std::map<std::pair<std::string, std::string>, std::string> program;
    for (const auto& row : vt::logic::MemberForms())
        program[{row.action, row.member}] = vt::logic::MemberFormName(row.form);
    EXPECT_EQ(documented, program);
}

// The print fields of the doc and the members the report reads agree in both directions.
TEST(ProtocolDoc, PrintFieldsAreTheMembersTheReportReads) {
    std::set<std::string> documented;
    std::istringstream lines(ProtocolText());
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| print field |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.rfind("|", 0) != 0) break;
        const std::string names = line.substr(2, line.find(" | ") - 2);
        // A name with <f> stands for one field per frequency: `L<f>` in 500, 1000 gives the list
        // 500 and 1000, and the loop below adds L500 and L1000.
        std::vector<std::string> frequencies;
        if (const auto in = names.find("` in "); in != std::string::npos)
            frequencies = Split(names.substr(in + 5), ", ");
        for (const std::string& name : Quoted(names)) {
            const auto f = name.find("<f>");
            // The bare placeholder is no field; expanded, it would add plain numbers.
            if (name == "<f>") continue;
            if (f == std::string::npos) {
                documented.insert(name);
                continue;
            }
            ASSERT_FALSE(frequencies.empty()) << line;
            for (const std::string& hz : frequencies)
                documented.insert(name.substr(0, f) + hz + name.substr(f + 3));
        }
    }
    ASSERT_FALSE(documented.empty()) << "docs/protocol.md has no table \"| print field |\"";

    std::set<std::string> read;
    for (const std::string& member : vt::records::ReportDataFields()) read.insert(member);
    for (const std::string& member : vt::records::ReportThresholdFields()) read.insert(member);
    EXPECT_EQ(documented, read);
}

}  // namespace
