#pragma once
// Diagnostic text for a debugger (the desktop's debug-output channel): standard error here,
// or a sink that tests install.
#include <functional>
#include <string>

namespace vt::boxes {

void output_debug_string(const std::string& text);
// nullptr restores standard error.
void set_debug_output_sink(std::function<void(const std::string&)> sink);

}  // namespace vt::boxes
