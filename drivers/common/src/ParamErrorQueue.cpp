/*
 * Queues parameter errors as fixed-size name and message pairs and hands them out oldest first,
 * removing each as it is read.
 */
#include "drivers/common/ParamErrorQueue.h"

#include <cstring>

namespace vt::boxes {

// Returns 1 when queued. Null or oversized text is refused with 0 instead of being cut.
int ParamErrorQueue::push_param_error(const char* name, const char* message) {
    if (name == nullptr || message == nullptr) return 0;
    const std::size_t name_length = std::strlen(name);
    const std::size_t message_length = std::strlen(message);
    if (name_length > sizeof(param_error_entry::name) - 1 ||
        message_length > sizeof(param_error_entry::message) - 1) {
        return 0;
    }
    // Zeroing the entry supplies the terminators that memcpy leaves out.
    param_error_entry entry{};
    std::memcpy(entry.name, name, name_length);
    std::memcpy(entry.message, message, message_length);
    entries_.push_back(entry);
    return 1;
}

bool ParamErrorQueue::pop_param_error(char* name, char* message) {
    if (entries_.empty()) return false;
    // Copies the whole field, so the caller's buffers need its full size even for short text.
    std::memcpy(name, entries_.front().name, sizeof(param_error_entry::name));
    std::memcpy(message, entries_.front().message, sizeof(param_error_entry::message));
    entries_.pop_front();
    return true;
}

int ParamErrorQueue::GetNextParamError(char* paramName, char* errorDescription) {
    if (!pop_param_error(paramName, errorDescription)) {
        // The result is 0 either way; an empty name tells the caller the queue has run out.
        paramName[0] = '\0';
        errorDescription[0] = '\0';
    }
    return 0;
}

}  // namespace vt::boxes
