#include "logiclayer/unLog.h"

#include <ctime>
#include <fstream>
#include <stdexcept>

#include "logiclayer/TMemo.h"
#include "logiclayer/unPublicLibrary.h"
#include "platform/Clock.h"

namespace {
constexpr const char* kLineBreak = "\r\n";

// The short date and time of the product's locale.
std::string DateTimeToStr(std::chrono::system_clock::time_point when) {
    auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
}  // namespace

TGameLogFile::TGameLogFile(std::filesystem::path dir) : log_(LogFileLimit()) {
    std::error_code ec;
    if (dir.empty() || (!std::filesystem::is_directory(dir, ec) &&
                        (!std::filesystem::create_directories(dir, ec) || ec)))
        throw std::runtime_error("错误的路径，日志类对象不能被创建");
    file_ = std::move(dir) / "remote.log";
    if (!std::filesystem::exists(file_, ec)) std::ofstream(file_, std::ios::binary).flush();
}

void TGameLogFile::WriteLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    try {
        log_.Write(file_, line + kLineBreak);
    } catch (const std::runtime_error&) {
        // A remote log that cannot be written is not the request's failure.
    }
}

TIOer::TIOer(TMemo* container, const std::filesystem::path& dir) : Container(container) {
    if (!dir.empty()) logFile_ = std::make_unique<TGameLogFile>(dir);
}

TIOer::~TIOer() = default;

void TIOer::Log(const std::string& msg, int imageIndex) {
    std::string line;
    if (Timestamp) line = DateTimeToStr(vt::clock().wallNow()) + " ";
    line += msg;
    if (Separated) line += kLineBreak + Separator;
    AddToContainer(line, imageIndex);
    if (logFile_) logFile_->WriteLine(line);
    if (OnLog) OnLog(line);
}

int TIOer::AddToContainer(const std::string& line, int) {
    if (!ToContainer || Container == nullptr) return -1;
    int index = static_cast<int>(Container->Lines().size());
    Container->Add(line);
    if (index >= MaxLines) Container->Clear();
    return index;
}
