#pragma once
#include <string_view>

namespace vt::payload {
// The stand-in installer called `name`: records its start and end, obeys the steering variables
// and does the little of the real installer's work that the setup program looks for.
int run(std::string_view name, int argc, char** argv);
}  // namespace vt::payload
