#pragma once
// Log sink of remote fitting: "remote.log" in a folder, each line stamped with date and time,
// bounded as log.txt is.
#include <filesystem>
#include <mutex>
#include <string>

#include "logiclayer/BoundedLogFile.h"

class TIOer {
public:
    // No view: lines go to the file only.
    explicit TIOer(std::filesystem::path folder);
    bool ViewOutput = false;
    bool TimeStamps = true;
    bool Separators = false;
    void Write(const std::string& line);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
    vt::logic::BoundedLogFile log_;
};
