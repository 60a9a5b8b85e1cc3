#include "platform/ReportViewer.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "platform/EventLoop.h"
#include "platform/Process.h"

namespace vt::viewer {

void showModal(const std::filesystem::path& document, EventLoop* loop) {
    std::filesystem::path program = "/usr/bin/xdg-open";
    if (const char* chosen = std::getenv("VELTARO_REPORT_VIEWER");
        chosen != nullptr && *chosen != '\0') {
        program = chosen;
    }
    // An argument vector, never a shell: the customer's name in the path stays a name.
    auto started = process::spawn(program, {document.string()});
    if (!started.ok()) throw std::runtime_error("no report preview: " + started.error);
    std::optional<int> code;
    auto ended = [&] {
        if (!code) code = process::waitForExit(started.pid, std::chrono::milliseconds(0));
        // Reaped elsewhere: gone all the same.
        if (!code && !process::isRunning(started.pid)) code = -1;
        return code.has_value();
    };
    if (loop != nullptr) {
        if (!loop->runUntil(ended))
            throw std::runtime_error("the program ended during the report preview");
    } else {
        while (!code) code = process::waitForExit(started.pid, std::chrono::hours(1));
    }
}

}  // namespace vt::viewer
