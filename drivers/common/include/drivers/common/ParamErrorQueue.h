#pragma once
// The faults of the last range check, queued as (parameter name, message) pairs for the caller
// to read one by one after a set call. One queue per driver.
#include <cstddef>
#include <deque>
#include <string>

namespace vt::boxes {

struct param_error_entry {
    char name[20];
    char message[100];
};

class ParamErrorQueue {
public:
    // 1 when queued; 0 (nothing queued) for a name over 19 or a message over 99 characters.
    int push_param_error(const char* name, const char* message);
    bool param_errors_empty() const { return entries_.empty(); }
    // False when empty (buffers untouched); else the oldest entry into 20- and 100-byte buffers.
    bool pop_param_error(char* name, char* message);
    void clear_param_errors() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

    // The exports: haveAnyParamErrors, and GetNextParamError (always 0; empty texts when none).
    int haveAnyParamErrors() const { return entries_.empty() ? 0 : 1; }
    int GetNextParamError(char* paramName, char* errorDescription);

private:
    std::deque<param_error_entry> entries_;
};

}  // namespace vt::boxes
