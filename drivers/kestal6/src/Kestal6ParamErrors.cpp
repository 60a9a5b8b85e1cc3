#include "Kestal6ParamErrors.h"

#include "drivers/common/ParamErrorQueue.h"

namespace kestal6::param_errors {
namespace {
// One queue per driver library, created at load.
vt::boxes::ParamErrorQueue& queue() {
    static vt::boxes::ParamErrorQueue q;
    return q;
}
}  // namespace
void clear() {
    queue().clear_param_errors();
}
void push(const char* name, const char* message) {
    queue().push_param_error(name, message);
}
int haveAny() {
    return queue().haveAnyParamErrors();
}
int next(char* name, char* message) {
    return queue().GetNextParamError(name, message);
}
}  // namespace kestal6::param_errors
