/*
 * Keeps the logic layer's log, turns chip codes and UTF-8 text into the forms other code wants,
 * and starts and stops the library. The log functions share one file object, one path override and
 * one limit, guarded by a single mutex. LibraryInit has to run first, because it sets ExeFolder,
 * from which the default log path and the config path are built. It gathers binding and Noah
 * errors, lets LoadParamConfig delete the old log, and only then writes them down. LibraryDone
 * releases the bindings and the cached lists again.
 */
#include "logiclayer/unPublicLibrary.h"

#include <ctime>
#include <mutex>

#include "logiclayer/BoundedLogFile.h"
#include "logiclayer/DevbridgeApi.h"
#include "logiclayer/NoahBridge.h"
#include "logiclayer/Startup.h"
#include "logiclayer/unAnalysisTransaction.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {
// Guards logFileOverride, logFile and logFileLimit together. It is not recursive, so code that
// holds it must not call LogFile or WriteLog.
std::mutex logFileMutex;
std::filesystem::path logFileOverride;

vt::logic::BoundedLogFile logFile(DefaultLogFileLimit);
std::uint64_t logFileLimit = DefaultLogFileLimit;

// The caller holds logFileMutex. The default is worked out on each call, so it follows ExeFolder
// once LibraryInit has set it.
std::filesystem::path logFileLocked() {
    return logFileOverride.empty() ? ExeFolder / "log.txt" : logFileOverride;
}
}  // namespace

void SetLogFile(const std::filesystem::path& path) {
    std::lock_guard lock(logFileMutex);
    logFileOverride = path;
    // Closed under the same lock as the path change, so no entry can slip in between the two
    // steps.
    logFile.Close();
}

std::filesystem::path LogFile() {
    std::lock_guard lock(logFileMutex);
    return logFileLocked();
}

void SetLogFileLimit(std::uint64_t bytes) {
    std::lock_guard lock(logFileMutex);
    logFileLimit = bytes;
    logFile.SetLimit(bytes);
}

std::uint64_t LogFileLimit() {
    std::lock_guard lock(logFileMutex);
    return logFileLimit;
}

// Closes the log before deleting it and its older companion. Errors land in ec and are dropped, so
// a file that does not exist is no obstacle.
void StartLogFileAfresh(const std::filesystem::path& file) {
    std::lock_guard lock(logFileMutex);
    logFile.Close();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::filesystem::remove(vt::logic::OlderLogFile(file), ec);
}

std::string LogTimeStamp(std::chrono::system_clock::time_point when) {
    auto seconds = std::chrono::system_clock::to_time_t(when);
    // The remainder leaves the milliseconds within the second, which time_t cannot carry.
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // A stamp such as 08:05:09:007 takes 12 characters and the terminator, so 16 are enough.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return text;
}

// Nothing is put between the stamp and the text, so a caller that wants a gap brings its own
// space, as LibraryInit does for the Noah error. The entry is built before locking to keep the
// lock short.
void WriteLog(std::string_view text) {
    std::string entry = "\r\n" + LogTimeStamp(vt::clock().wallNow());
    entry.append(text);
    entry += "\r\n";
    std::lock_guard lock(logFileMutex);
    logFile.Write(logFileLocked(), entry);
}

// The mapping cannot be reversed: -1 and 3 both give 2, and 20 gives the same 4 as an unlisted 4
// passing through.
std::int32_t MapChipResult(std::int16_t code) {
    switch (code) {
        case -1:
            return 2;
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        case 20:
            return 4;
        default:
            return code;  // a driver's own code passes through
    }
}

namespace {
// Splits a code point into six-bit groups behind a lead byte. U+00E9 gives 0xC0 | 3 and 0x80 |
// 0x29, the bytes C3 A9. The surrogate test must stay ahead of the three-byte branch, which would
// otherwise encode surrogates.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        out += '?';  // a lone surrogate has no character
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string Utf8ToCodePage(std::string_view text, const std::string& codePage) {
    text = text.substr(0, text.find('\0'));
    std::string decoded;
    decoded.reserve(text.size());
    // Reads past the end give 0, so a cut-off character needs no bounds check: a final lone C3
    // decodes to U+00C0 and the loop ends.
    auto at = [&](std::size_t i) -> std::uint32_t {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t lead = at(i);
        if (lead < 0x80) {
            decoded += static_cast<char>(lead);
            ++i;
        } else if ((lead & 0xE0) == 0xC0) {
            appendUtf8(decoded, ((lead & 0x1F) << 6) | (at(i + 1) & 0x3F));
            i += 2;
        } else if ((lead & 0xF8) == 0xF0 && (at(i + 1) & 0xC0) == 0x80 &&
                   (at(i + 2) & 0xC0) == 0x80 && (at(i + 3) & 0xC0) == 0x80) {
            // A four-byte character read whole, not as a three-byte one plus a stray byte.
            appendUtf8(decoded, ((lead & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) |
                                    ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F));
            i += 4;
        } else {
            // Takes whatever the earlier tests left, not just proper three-byte leads. E2 82 AC
            // gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
            appendUtf8(decoded,
                       ((lead & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F));
            i += 3;
        }
    }
    // Decoding can produce a new terminator, since the pair C0 80 yields code point 0, so the text
    // is cut a second time.
    decoded = decoded.substr(0, decoded.find('\0'));
    return vt::codepage::convert(decoded, "UTF-8", codePage);
}

std::int64_t RoundHalfUp(double value) {
    auto whole = static_cast<std::int64_t>(value);
    return (value - static_cast<double>(whole)) >= 0.5 ? whole + 1 : whole;
}

void TPublicLibrary::LibraryInit(bool noahEnabled) {
    ExeFolder = vt::paths::programFolder();
    InstallRoot = ExeFolder.parent_path();
    RequestQueue.clear();
    ResetChannelInfo();
    RequestBusy = false;
    try {
        const std::int32_t limit =
            vt::IniFile(ExeFolder / "Veltaro.dat").readInteger("System", "LogFileLimit", 0);
        // A missing, zero or negative setting means the default limit, and so does a settings file
        // that cannot be read.
        SetLogFileLimit(limit > 0 ? static_cast<std::uint64_t>(limit) : DefaultLogFileLimit);
    } catch (const std::exception&) {
        SetLogFileLimit(DefaultLogFileLimit);
    }
    std::string bindReport = BindDevbridge();
    NoahConnected = false;
    NoahObject.reset();
    NoahObjectError.clear();
    if (noahEnabled) {
        // A Noah object that cannot be created does not stop the start. NoahObject stays empty and
        // the reason is kept in NoahObjectError.
        try {
            NoahObject = vt::logic::CreateNoahObject("NoahDll.VTNoah");
        } catch (const std::exception& e) {
            NoahObjectError = e.what();
        }
    }
    // The log is started afresh by LoadParamConfig; what binding found goes in after that.
    auto report = [&] {
        if (!bindReport.empty()) WriteLog(bindReport);
        if (!NoahObjectError.empty()) WriteLog(" " + NoahObjectError);
    };
    try {
        LoadParamConfig();
    } catch (...) {
        // The findings are logged even when the configuration fails to load, and the bare throw
        // passes the same exception on.
        report();
        throw;
    }
    report();
}

void TPublicLibrary::LibraryDone() {
    UnbindDevbridge();
    NoahObject.reset();
    RequestQueue.clear();
    for (auto& ear : HI) ear.BasicPAList.clear();
}

// Needs ExeFolder. BasParamNames is already replaced when a missing ConPARAM record throws.
void TPublicLibrary::LoadParamConfig() {
    std::error_code ec;
    StartLogFileAfresh(ExeFolder / "log.txt");
    std::filesystem::remove(ExeFolder / "remote.log", ec);
    auto records = vt::logic::ReadParamConfigFile(ExeFolder / "LogicLayer" / "config");
    // The first record of the type wins and later ones are ignored.
    auto names = [&](const char* type) {
        for (const auto& r : records) {
            if (r.type == type) return vt::logic::ReadLenientNameSet(r.value, type);
        }
        throw LoadParamConfigError(std::string("LogicLayer/config holds no ") + type + " record");
    };
    BasParamNames = names("BasPARAM");
    ConParamNames = names("ConPARAM");
}
