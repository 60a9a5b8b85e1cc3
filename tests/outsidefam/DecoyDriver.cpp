// A library exporting plain driver names, linked ahead of Brannic: a lookup in the process's
// flat symbol space finds these first.
#include <cstdint>

#include "platform/Abi.h"

VT_EXPORT std::int16_t VT_STDCALL Initialize() {
    return 99;
}
VT_EXPORT std::int16_t VT_STDCALL Read(std::int16_t) {
    return 99;
}
VT_EXPORT std::int16_t VT_STDCALL Detect(void*) {
    return 99;
}
