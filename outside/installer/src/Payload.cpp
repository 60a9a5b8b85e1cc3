/*
 * Plays one installer, chosen by name and steered through environment variables. A run logs its
 * start, may hand over to a copy of itself, may fail on request and may wait for a file to appear
 * before it does its small piece of installing. Comma-separated lists say which names each of
 * these steps applies to. Two names unpack the archive carried behind the running program and pass
 * on the exit code of the setup inside it. Problems go to the error stream, and the log gets its
 * closing line after a success.
 */
#include "Payload.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PayloadArchive.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace vt::payload {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kHandedOver = "--handed-over";
constexpr auto kLongestHold = 2min;

// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Blanks around items are trimmed and empty items dropped: " a, ,b" gives "a" and "b". An item of
// blanks alone is emptied by the first erase; the second then gets npos + 1, which is 0, and has
// nothing left to remove.
std::vector<std::string> listOf(const char* variable) {
    std::vector<std::string> items;
    std::string text = environment(variable);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) items.push_back(item);
        // With no comma left, end is the text's size, so this steps past it and ends the loop.
        start = end + 1;
    }
    return items;
}

bool listed(const char* variable, std::string_view name) {
    for (const auto& item : listOf(variable)) {
        if (item == name) return true;
    }
    return false;
}

// Items read name=path and split at the first '=', so "AdobeAIR=/tmp/a=b" holds on /tmp/a=b. The
// first item for a name wins, and a path cannot contain a comma, since that separates items.
std::optional<fs::path> holdFile(std::string_view name) {
    for (const auto& item : listOf("VELTARO_PAYLOAD_HOLD")) {
        auto equals = item.find('=');
        if (equals != std::string::npos && item.substr(0, equals) == name) {
            return fs::path(item.substr(equals + 1));
        }
    }
    return std::nullopt;
}

// One write per line, appended, so concurrent payloads never interleave within a line.
void record(std::string_view name, std::string_view what) {
    std::string file = environment("VELTARO_PAYLOAD_LOG");
    if (file.empty()) return;
    // O_CREAT lets whichever payload comes first make the log.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line = std::string(name) + " " + std::string(what) + "\n";
    if (::write(fd, line.data(), line.size()) < 0) std::cerr << name << ": cannot record\n";
    ::close(fd);
}

// Answers 1 so that callers can report and return the failing exit code in one statement.
int complain(std::string_view name, const std::string& text) {
    std::cerr << name << ": " << text << std::endl;
    return 1;
}

std::optional<fs::path> folderFrom(const char* variable) {
    std::string text = environment(variable);
    if (text.empty()) return std::nullopt;
    return paths::fromDesktop(text);
}

fs::path self() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

// Runs a program the package carries and answers its exit code.
int runAndWait(std::string_view name, const fs::path& program) {
    auto started = process::spawn(program, {});
    if (!started.ok()) return complain(name, started.error);
    auto code = process::waitForExit(started.pid, std::chrono::hours(1));
    if (!code) return complain(name, program.string() + " did not end");
    // The complaint's own 1 is dropped here: the caller gets the program's actual code.
    if (*code != 0) complain(name, program.string() + " ended with code " + std::to_string(*code));
    return *code;
}

// Leaves an empty file, cutting an existing one to nothing. A folder that could not be made shows
// up as a failed open, so its error code is not checked; O_NOFOLLOW makes the open fail when the
// file itself is a link.
bool makeFile(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int unpackAndRun(std::string_view name, const fs::path& folder, const std::string& setup) {
    std::string error;
    // Unpacking comes first because the setup program is itself one of the archive's entries.
    if (!extractAppendedArchive(self(), folder, error)) return complain(name, error);
    return runAndWait(name, folder / setup);
}

int install(std::string_view name) {
    if (name == "dotNetFx40") {
        auto windows = folderFrom("VELTARO_WINDOWS_DIR");
        if (!windows) return complain(name, "VELTARO_WINDOWS_DIR is not set");
        fs::path regAsm = *windows / "Microsoft.NET" / "Framework" / "v4.0.30319" / "RegAsm.exe";
        return makeFile(regAsm) ? 0 : complain(name, "cannot write " + regAsm.string());
    }
    if (name == "AdobeAIR") {
        auto programFiles = folderFrom("PROGRAMFILES");
        if (!programFiles) return complain(name, "PROGRAMFILES is not set");
        std::error_code ec;
        fs::create_directories(*programFiles / "Common Files" / "Adobe AIR" / "Versions" / "1.0",
                               ec);
        return ec ? complain(name, ec.message()) : 0;
    }
    if (name == "QuessanDll") {
        auto windows = folderFrom("VELTARO_WINDOWS_DIR");
        if (!windows) return complain(name, "VELTARO_WINDOWS_DIR is not set");
        return unpackAndRun(name, *windows / "QuessanDll", "Quessan");
    }
    if (name == "VeltaroFit6Installer") {
        auto programFiles = folderFrom("PROGRAMFILES");
        if (!programFiles) return complain(name, "PROGRAMFILES is not set");
        return unpackAndRun(name, *programFiles / "OvrinFit", "Install OvrinFit");
    }
    return 0;  // the runtime installers only leave their trace
}

}  // namespace

int run(std::string_view name, int argc, char** argv) {
    // The copy is recognised by its first argument. It skips the start record, so a handed-over
    // run logs "started" once, and it skips the handoff test, without which each copy would start
    // another.
    const bool handedOver = argc > 1 && argv[1] == kHandedOver;
    if (!handedOver) {
        record(name, "started");
        if (listed("VELTARO_PAYLOAD_HANDOFF", name)) {
            // Like installers that start a copy of themselves and end at once.
            auto child = process::spawn(self(), {std::string(kHandedOver)});
            return child.ok() ? 0 : complain(name, child.error);
        }
    }
    // Tested after the handoff, so for a name in both lists the first process answers 0 and the
    // copy is the one that fails. No "finished" is logged.
    if (listed("VELTARO_PAYLOAD_FAIL", name)) return 1;
    if (auto hold = holdFile(name)) {
        // Bounded, so that a test that never releases it leaves no process behind for long.
        std::error_code ec;
        auto deadline = std::chrono::steady_clock::now() + kLongestHold;
        // With ec given, a failing lookup counts as "not there yet" and the wait goes on instead
        // of throwing.
        while (!fs::exists(*hold, ec)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return complain(name, "held longer than allowed by " + hold->string());
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    int code = install(name);
    if (code == 0) record(name, "finished");
    return code;
}

}  // namespace vt::payload
