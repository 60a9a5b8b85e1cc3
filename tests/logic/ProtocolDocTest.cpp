// docs/protocol.md is the front end's only reference of the actions: an action added to the table
// without its section there is one the front end cannot learn about.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "logiclayer/unAnalysisTransaction.h"

namespace {

// The names that have a section: each heading line `### "name"`.
std::set<std::string> DocumentedActions(const std::string& text) {
    std::set<std::string> names;
    std::istringstream lines(text);
    const std::string heading = "### \"";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(heading, 0) != 0) continue;
        const auto end = line.find('"', heading.size());
        if (end != std::string::npos)
            names.insert(line.substr(heading.size(), end - heading.size()));
    }
    return names;
}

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

}  // namespace
