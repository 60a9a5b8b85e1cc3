#pragma once
// The parameter-error queue as the range checks see it.
namespace kestal6::param_errors {
void clear();
void push(const char* name, const char* message);
}  // namespace kestal6::param_errors
namespace kestal6::param_errors {
bool empty();
// Oldest entry into buffers of 20 and 100 bytes; false when empty.
bool pop(char* name, char* message);
}  // namespace kestal6::param_errors
