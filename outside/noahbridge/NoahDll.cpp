// Stand-in of the Noah bridge. It records every call, one line each, in the file named by
// VELTARO_NOAH_CALLS, and is steered by the environment:
//   VELTARO_NOAH_FAIL      comma-separated method names that fail ("create" fails creation)
//   VELTARO_NOAH_REGISTER  answer of Register2Noah4 (default 0)
//   VELTARO_NOAH_CONNECT   answer of Connect2Noah (default 0)
//   VELTARO_NOAH_CLIENT    file with the client object that SelectClient/GetClientData answer
//   VELTARO_NOAH_FITDATA   file with the fitting data that LoadFitData answers (else not found)
//   VELTARO_NOAH_ANSWERS   JSON file {"Method": "answer text", ...}: the text answered instead
//                          by SelectClient, GetClientData, AddFitAction, ModFitAction, LoadFitData
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "noahbridge/VTNoah.h"

namespace {

// An unset variable and an empty one look the same to the callers. Nothing is cached, so a change
// in the environment counts from the next call.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Items are compared exactly, without trimming: in "SelectClient, LoadFitData" the second item
// begins with a space and matches no method.
bool failing(const std::string& method) {
    std::stringstream list(env("VELTARO_NOAH_FAIL"));
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == method) return true;
    }
    return false;
}

// Keeps the lines of calls from several threads apart; it does not reach other processes that
// write to the same file.
std::mutex recordMutex;

void record(const std::string& line) {
    std::string path = env("VELTARO_NOAH_CALLS");
    if (path.empty()) return;
    std::lock_guard lock(recordMutex);
    // Opened for appending and closed again on each call, so the line is handed over before the
    // method goes on, and a test may read or remove the file between calls.
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// A file that cannot be opened gives empty text, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scripted answer of a method, read at each call so that a test may change it between calls.
std::optional<std::string> scriptedAnswer(const char* method) {
    std::string path = env("VELTARO_NOAH_ANSWERS");
    if (path.empty()) return std::nullopt;
    // With exceptions switched off, malformed or missing text gives a discarded value. That is no
    // object, so the caller falls back to its default answer.
    nlohmann::json answers = nlohmann::json::parse(readAll(path), nullptr, false);
    if (!answers.is_object() || !answers.contains(method)) return std::nullopt;
    const nlohmann::json& answer = answers[method];
    // Lets the file hold an answer as plain JSON, such as {"LoadFitData":{"a":1}}, without quoting
    // it as a string.
    return answer.is_string() ? answer.get<std::string>() : answer.dump();
}

int envInt(const char* name, int fallback) {
    std::string v = env(name);
    // Text that is not a number becomes 0, the same as the default of both callers.
    return v.empty() ? fallback : std::atoi(v.c_str());
}

// Methods first pass through call, which records them and may throw; those with a text answer then
// prefer the scripted one to the built-in one. No state is kept between calls, so the order of
// calls does not matter here.
class VTNoah final : public vt::noah::IVTNoah {
public:
    void SetModuleID(std::int32_t& moduleId) override {
        call("SetModuleID " + std::to_string(moduleId));
    }
    std::int32_t Register2Noah4(std::string& moduleName, std::int32_t zero,
                                std::string& moduleFile) override {
        call("Register2Noah4 " + moduleName + "|" + std::to_string(zero) + "|" + moduleFile);
        return envInt("VELTARO_NOAH_REGISTER", 0);
    }
    // Shares its name with the form above, so one entry in the fail list and one answer variable
    // serve both. In the record they differ by the number of fields: three there, four here.
    std::int32_t Register2Noah4(std::string& moduleName, std::int32_t zero,
                                const std::string& shellProgram,
                                const std::string& buttonProgram) override {
        call("Register2Noah4 " + moduleName + "|" + std::to_string(zero) + "|" + shellProgram +
             "|" + buttonProgram);
        return envInt("VELTARO_NOAH_REGISTER", 0);
    }
    void UnregisterFromNoah4() override { call("UnregisterFromNoah4"); }
    std::int32_t Connect2Noah(std::int32_t zero) override {
        call("Connect2Noah " + std::to_string(zero));
        return envInt("VELTARO_NOAH_CONNECT", 0);
    }
    void SetSwitchPatientDisconnect(bool value) override {
        call(std::string("SetSwitchPatientDisconnect ") + (value ? "true" : "false"));
    }
    std::string SelectClient() override {
        call("SelectClient");
        if (auto answer = scriptedAnswer("SelectClient")) return *answer;
        return clientAnswer();
    }
    std::string GetClientData() override {
        call("GetClientData");
        if (auto answer = scriptedAnswer("GetClientData")) return *answer;
        return clientAnswer();
    }
    std::string AddFitAction(std::string& description, const std::string& header,
                             const std::string& data) override {
        call("AddFitAction " + description + "|" + header + "|" + data);
        // Here "success" is the number 0 for a stored action, while the client answers use the
        // boolean true; the two must not be unified.
        return scriptedAnswer("AddFitAction").value_or(R"({"success":0,"msg":"stored"})");
    }
    std::string ModFitAction(std::string& description, const std::string& header,
                             const std::string& data, std::int32_t& fitActionId) override {
        call("ModFitAction " + description + "|" + header + "|" + data + "|" +
             std::to_string(fitActionId));
        return scriptedAnswer("ModFitAction").value_or(R"({"success":0,"msg":"modified"})");
    }
    std::string LoadFitData(std::int32_t& dataId) override {
        // The id is only recorded; every id gets the same fitting data.
        call("LoadFitData " + std::to_string(dataId));
        if (auto answer = scriptedAnswer("LoadFitData")) return *answer;
        std::string path = env("VELTARO_NOAH_FITDATA");
        // An unreadable file also gives empty text, which callers take as not found.
        return path.empty() ? std::string() : readAll(path);
    }

private:
    static void call(const std::string& line) {
        // Recorded before the failure test, so failed calls appear in the file too.
        record(line);
        // The name ends at the first space: "Connect2Noah 0" gives "Connect2Noah". Without a space
        // the whole line is the name, so the callers' texts must begin with the exact method name.
        std::string method = line.substr(0, line.find(' '));
        if (failing(method)) throw std::runtime_error("Noah bridge: " + method + " failed");
    }

    static std::string clientAnswer() {
        std::string path = env("VELTARO_NOAH_CLIENT");
        nlohmann::json client = {{"id", 1},
                                 {"firstname", "Test"},
                                 {"lastname", "Client"},
                                 {"number", "1"},
                                 {"birthday", "1970-01-01"},
                                 {"gender", 1},
                                 {"sessions", nlohmann::json::array()}};
        // The file replaces the built-in client as a whole; members it leaves out are not filled
        // in.
        if (!path.empty()) client = nlohmann::json::parse(readAll(path));
        // The client goes in as a nested object, not as quoted text. The outer list becomes an
        // object because each of its pairs begins with a string.
        return nlohmann::json{{"success", true}, {"msg", client}}.dump();
    }
};

}  // namespace

// Failures leave as code 1 with a message, because an exception must not cross the C interface. On
// success the caller gets the only pointer to the new object.
VT_EXPORT std::int32_t VT_STDCALL VTNoah_CreateInstance(vt::noah::IVTNoah** object, char* error,
                                                        std::int32_t size) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr && size > 0) {
            // The copy leaves a long message without an end mark, so the last byte is set by hand:
            // a size of 8 gives at most 7 characters and the zero.
            std::strncpy(error, why.c_str(), static_cast<std::size_t>(size) - 1);
            error[size - 1] = '\0';
        }
        return std::int32_t{1};
    };
    // Tested before the pointer is cleared below, which would otherwise write through null.
    if (object == nullptr) return fail("no place for the object");
    *object = nullptr;
    try {
        record("create");
        if (failing("create")) return fail("Noah bridge: the object could not be created");
        *object = new VTNoah();
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
