#pragma once
// Log sink of remote fitting: "remote.log" in a folder, and optionally a memo that shows the lines.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "logiclayer/BoundedLogFile.h"

class TMemo;

// "remote.log" in `Dir`, bounded as log.txt is; write errors lose the line.
class TGameLogFile {
public:
    // Creates the folder and an empty "remote.log" when missing; a folder that cannot be made
    // raises "错误的路径，日志类对象不能被创建".
    explicit TGameLogFile(std::filesystem::path dir);
    void WriteLine(const std::string& line);
    const std::filesystem::path& FileName() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    vt::logic::BoundedLogFile log_;
};

class TIOer {
public:
    using LogEvent = std::function<void(const std::string& line)>;

    // With an empty folder there is no file sink.
    TIOer(TMemo* container, const std::filesystem::path& dir);
    virtual ~TIOer();

    TMemo* Container;
    std::uint16_t MaxLines = 1000;  // the container is cleared when it reaches this many lines
    bool Timestamp = true;
    LogEvent OnLog;
    bool Separated = false;
    std::string Separator = std::string(63, '=');
    bool ToContainer = true;
    TGameLogFile* LogFile() { return logFile_.get(); }

    void Log(const std::string& msg, int imageIndex = -1);
    // Answers the line's index in the container, -1 when it shows nothing.
    virtual int AddToContainer(const std::string& line, int imageIndex);

private:
    std::unique_ptr<TGameLogFile> logFile_;
};
