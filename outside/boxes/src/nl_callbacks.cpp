// The NOAHlink library's callback setters: recorded with whether they got a callback; 0 always.
#include <string>

#include "boxlibs/nl_threewire.h"
#include "bench/Bench.h"

using vt::bench::Bench;
using vt::bench::Box;

namespace {
// The callback is neither kept nor called; only its presence goes into the text, as in
// "_nl_setPowerOffCallback(null)".
std::int32_t recordSetter(const char* name, TNlCallback callback) {
    // Uses record, which is given no failure code, so these setters have no failing path.
    Bench::instance().record(Box::Noahlink, std::string(name) + (callback != nullptr ? "(set)" : "(null)"));
    return 0;
}
}  // namespace

extern "C" {

// The name is passed by hand in each setter and must match the export, since it is what the bench
// records.
std::int32_t VT_STDCALL _nl_setSystemErrorCallback(TNlCallback callback) {
    return recordSetter("_nl_setSystemErrorCallback", callback);
}
std::int32_t VT_STDCALL _nl_setBatteryStatusCallback(TNlCallback callback) {
    return recordSetter("_nl_setBatteryStatusCallback", callback);
}
std::int32_t VT_STDCALL _nl_setPowerOffCallback(TNlCallback callback) {
    return recordSetter("_nl_setPowerOffCallback", callback);
}
std::int32_t VT_STDCALL _nl_setChannelErrorCallback(TNlCallback callback) {
    return recordSetter("_nl_setChannelErrorCallback", callback);
}

}  // extern "C"
