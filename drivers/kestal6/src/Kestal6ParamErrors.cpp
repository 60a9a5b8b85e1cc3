#include "Kestal6ParamErrors.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>

// Local queue until the shared one of the programming-box layer is in.
namespace kestal6::param_errors {
namespace {
std::deque<std::pair<std::string, std::string>>& queue() {
    static std::deque<std::pair<std::string, std::string>> q;
    return q;
}
}  // namespace
void clear() { queue().clear(); }
void push(const char* name, const char* message) {
    if (std::strlen(name) > 19 || std::strlen(message) > 99) return;
    queue().emplace_back(name, message);
}
bool empty() { return queue().empty(); }
bool pop(char* name, char* message) {
    if (queue().empty()) return false;
    std::strcpy(name, queue().front().first.c_str());
    std::strcpy(message, queue().front().second.c_str());
    queue().pop_front();
    return true;
}
}  // namespace kestal6::param_errors
