// The instruments a settings file can name. Each platform's instrument adds its line here.
#include "bench/Bench.h"

namespace vt::bench {

std::map<std::string, InstrumentFactory> builtinInstruments() {
    return {
        {"loopback", [] { return std::make_shared<LoopbackInstrument>(); }},
    };
}

}  // namespace vt::bench
