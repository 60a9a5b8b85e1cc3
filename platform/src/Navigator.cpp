#include "platform/Navigator.h"

#include <cstdlib>
#include <fstream>

#include "platform/Process.h"

namespace vt::navigator {

bool open(const std::string& address) {
    if (const char* log = std::getenv("VELTARO_NAVIGATOR_LOG"); log != nullptr && *log != '\0') {
        std::ofstream out(log, std::ios::app);
        out << address << '\n';
        return static_cast<bool>(out);
    }
    // An argument vector, never a shell: the address cannot become a command.
    return process::spawn("/usr/bin/xdg-open", {address}).ok();
}

}  // namespace vt::navigator
