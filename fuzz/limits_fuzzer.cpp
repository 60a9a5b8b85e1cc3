// Limits.xml and the parameter configuration files, as an installation or an editor may leave
// them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "logiclayer/Limits.h"
#include "logiclayer/unPublicLibrary.h"

// The first byte modulo 3 picks the reader and the remaining bytes are its text: a first byte of 4
// gives 1, the parameter configuration file. An input holding only that byte still runs, with
// empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        // Unlike the other two cases, this one has no try, so an exception leaving ReadLimitsFile
        // stops the fuzzer.
        case 0:
            (void)vt::logic::ReadLimitsFile(vt::fuzz::writeScratch("Limits.xml", text));
            break;
        case 1:
            try {
                (void)vt::logic::ReadParamConfigFile(vt::fuzz::writeScratch("paramset", text));
            } catch (const std::exception&) {
            }
            break;
        default:
            try {
                (void)vt::logic::ReadLenientNameSet(text, "BasicPA");
            } catch (const std::exception&) {
            }
            break;
    }
    return 0;
}
