#pragma once
// The parameter-error queue as the range checks see it.
namespace kestal6::param_errors {
void clear();
void push(const char* name, const char* message);
}  // namespace kestal6::param_errors
namespace kestal6::param_errors {
// The exports haveAnyParamErrors and GetNextParamError over the driver's one queue.
int haveAny();
int next(char* name, char* message);
}  // namespace kestal6::param_errors
