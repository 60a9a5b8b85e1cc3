#pragma once
// The services the start-up creates last (remote fitting, the net-database client). A failed
// earlier step leaves them out; their actions then answer with the cause instead of nothing.
#include <stdexcept>
#include <string>

namespace vt::logic {

// The text of the start-up step that failed; empty while the start-up ran through.
inline std::string StartupFailure;

class ServiceNotStarted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "<service> is not running", with the cause of the failed start-up when there was one.
inline std::string NotStartedText(const std::string& service) {
    std::string text = service + " is not running";
    if (!StartupFailure.empty()) text += ": the start-up failed: " + StartupFailure;
    return text;
}

}  // namespace vt::logic
