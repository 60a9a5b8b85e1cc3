#pragma once
// Shared start-up work and small shared routines of the logic layer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "logiclayer/Json.h"
#include "logiclayer/THI.h"

// Folders set by LibraryInit: the program's folder and the folder above it.
inline std::filesystem::path ExeFolder;
inline std::filesystem::path InstallRoot;

// Parameter-name sets of "LogicLayer/config": objects whose member names are facade names.
inline vt::logic::Json BasParamNames = vt::logic::Json::object();
inline vt::logic::Json ConParamNames = vt::logic::Json::object();

class LoadParamConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holder of the start-up work; its state is process-wide, as the rest of the logic layer reads it.
class TPublicLibrary {
public:
    // Paths, per-ear state, the Devbridge binding (and the Noah bridge when enabled), then the
    // parameter sets. Raises when "LogicLayer/config" cannot be loaded.
    void LibraryInit(bool noahEnabled);
    void LibraryDone();
    // Deletes "log.txt" (and its older part) and "remote.log", loads the two parameter-name sets.
    void LoadParamConfig();
};

// Appends one entry to "log.txt" in ExeFolder: an empty line, then "hh:nn:ss:zzz" and the text.
void WriteLog(std::string_view text);
// Where WriteLog writes (tests point it elsewhere); empty means ExeFolder/log.txt.
void SetLogFile(const std::filesystem::path& path);
std::filesystem::path LogFile();
// The bound of the log files (log.txt, remote.log): past it a file becomes its older file beside
// it ("log.old.txt") and a new one begins (BoundedLogFile). Veltaro.dat [System] LogFileLimit
// sets it at start.
constexpr std::uint64_t DefaultLogFileLimit = 8 * 1024 * 1024;
void SetLogFileLimit(std::uint64_t bytes);
std::uint64_t LogFileLimit();
// Deletes a log file and its older part; the next line starts a new file.
void StartLogFileAfresh(const std::filesystem::path& file);
// "hh:nn:ss:zzz" of a wall-clock time, in local time.
std::string LogTimeStamp(std::chrono::system_clock::time_point when);

// Facade result code to the reply's "errCode".
std::int32_t MapChipResult(std::int16_t code);

// Lenient UTF-8 decode (a cut sequence takes 0 for its missing bytes), then conversion to the
// code page (an iconv name); characters the code page cannot show become '?'. Stops at NUL.
std::string Utf8ToCodePage(std::string_view text, const std::string& codePage);

std::int64_t RoundHalfUp(double value);

// Ends every process of that program name (not the caller); non-zero when one was ended.
std::int32_t KillProcessByName(std::string_view name);

namespace vt::logic {
// The member names of the object under `key` in a lenient JSON text: a leading /* */ comment,
// names in single or double quotes, members that may have no value. Raises on other text.
Json ReadLenientNameSet(std::string_view text, std::string_view key);

// Reads the persisted parameter-set file: records of (type, PName, PValue).
struct ParamConfigRecord {
    std::string type, name, value;
};
std::vector<ParamConfigRecord> ReadParamConfigFile(const std::filesystem::path& path);
}  // namespace vt::logic
