#pragma once
// The hidden main form's memo: the latest log lines, kept in memory for inspection. Bounded in
// lines and in bytes, so that a day of large replies does not grow the program.
#include <cstddef>
#include <deque>
#include <string>

class TMemo {
public:
    explicit TMemo(std::size_t maxLines = 1000, std::size_t maxLineBytes = 16384,
                   std::size_t maxBytes = 256 * 1024)
        : maxLines_(maxLines), maxLineBytes_(maxLineBytes), maxBytes_(maxBytes) {}
    void Add(std::string line) {
        // Nobody reads a huge request here; log.txt keeps it whole.
        if (line.size() > maxLineBytes_) {
            line.resize(maxLineBytes_);
            line += " ...";
        }
        bytes_ += line.size();
        lines_.push_back(std::move(line));
        while (lines_.size() > maxLines_ || (bytes_ > maxBytes_ && lines_.size() > 1)) {
            bytes_ -= lines_.front().size();
            lines_.pop_front();
        }
    }
    void Clear() { lines_.clear(); }
    const std::deque<std::string>& Lines() const { return lines_; }
    std::size_t Bytes() const { return bytes_; }

private:
    std::size_t maxLines_;
    std::size_t maxLineBytes_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::deque<std::string> lines_;
};
