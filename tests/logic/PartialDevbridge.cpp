// Exports three of the 47 Devbridge names; each answers a code the test can recognise.
#include "devbridge/UnInterface.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default"))) VT_STDCALL

PARTIAL_EXPORT std::int32_t SetDllType(std::int32_t Code, std::int32_t Side) {
    return 1000 + Code * 10 + Side;
}
PARTIAL_EXPORT std::int32_t ReadParam() {
    return 77;
}
PARTIAL_EXPORT std::int32_t doOptimise(std::int32_t Step, TParamRec*, std::int32_t High) {
    return Step + High;
}
