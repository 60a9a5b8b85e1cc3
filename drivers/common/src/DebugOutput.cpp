/*
 * Sends debug text to one process-wide sink that can be replaced at run time, or to standard error
 * while none is set.
 */
#include "drivers/common/DebugOutput.h"

#include <iostream>
#include <mutex>

namespace vt::boxes {

namespace {
std::mutex sink_mutex;
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> current;
    return current;
}
}  // namespace

void output_debug_string(const std::string& text) {
    // The sink runs under this lock, so it must not call either function here.
    std::lock_guard lock(sink_mutex);
    if (sink()) {
        sink()(text);
    } else {
        std::cerr << text;
    }
}

void set_debug_output_sink(std::function<void(const std::string&)> new_sink) {
    std::lock_guard lock(sink_mutex);
    sink() = std::move(new_sink);
}

}  // namespace vt::boxes
