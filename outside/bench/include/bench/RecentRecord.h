#pragma once
// The latest entries of a stand-in's record: a long run keeps the most recent ones only, so that
// it measures the product and not the record.
#include <cstddef>
#include <deque>
#include <vector>

namespace vt::bench {

template <class T>
class RecentRecord {
public:
    static constexpr std::size_t kKept = 10000;

    void push_back(T entry) {
        entries_.push_back(std::move(entry));
        if (entries_.size() > kKept) entries_.pop_front();
    }
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    operator std::vector<T>() const { return {entries_.begin(), entries_.end()}; }

private:
    std::deque<T> entries_;
};

}  // namespace vt::bench
