// SetInterfaceType answers a code in HalvikDLL, where Devbridge's answers nothing: it is kept
// apart from Devbridge's prototypes.
#include "UnInterface.h"

extern "C" __attribute__((visibility("default"))) std::int32_t VT_STDCALL
SetInterfaceType(std::int32_t Type, const char* HostName) {
    try {
        return halvik::DoSetInterfaceType(Type, HostName);
    } catch (...) {
        return 0;
    }
}
