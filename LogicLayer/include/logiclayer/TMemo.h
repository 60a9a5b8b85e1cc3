#pragma once
// The hidden main form's memo: the latest log lines, kept in memory for inspection.
#include <cstddef>
#include <deque>
#include <string>

class TMemo {
public:
    explicit TMemo(std::size_t maxLines = 1000, std::size_t maxLineBytes = 16384)
        : maxLines_(maxLines), maxLineBytes_(maxLineBytes) {}
    void Add(std::string line) {
        // Nobody reads a huge request here; log.txt keeps it whole.
        if (line.size() > maxLineBytes_) {
            line.resize(maxLineBytes_);
            line += " ...";
        }
        lines_.push_back(std::move(line));
        if (lines_.size() > maxLines_) lines_.pop_front();
    }
    void Clear() { lines_.clear(); }
    const std::deque<std::string>& Lines() const { return lines_; }

private:
    std::size_t maxLines_;
    std::size_t maxLineBytes_;
    std::deque<std::string> lines_;
};
