// The legacy reader's parsing of the rows mdb-export prints.
#include <cstdint>
#include <string_view>

#include "MdbToolsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)vt::records::ParseMdbCsv(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        // Refusing a text is an answer; only crashes and undefined behaviour are findings.
    }
    return 0;
}
