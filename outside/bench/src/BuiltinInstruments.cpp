// The instruments a settings file can name. Each platform's instrument adds its line here.
#include "bench/Bench.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "bench/Kestal8Instrument.h"
#include "bench/TovrekInstrument.h"
#include "bench/UlmarInstrument.h"

namespace vt::bench {

// Every call builds a fresh map, and every factory call builds a new instrument, so two ears given
// the same name still get separate objects. The "ulmar", "brannicnr" and "brannicnr22" entries
// share one class and differ only in the kind passed to its constructor. Keep names unique, since
// the map holds one entry per key.
std::map<std::string, InstrumentFactory> builtinInstruments() {
    return {
        {"loopback", [] { return std::make_shared<LoopbackInstrument>(); }},
        {"kestal6", [] { return std::make_shared<Kestal6Instrument>(); }},
        {"kestal4", [] { return std::make_shared<Kestal4Instrument>(); }},
        {"kestal8", [] { return std::make_shared<Kestal8Instrument>(); }},
        {"ulmar", [] { return std::make_shared<UlmarInstrument>(); }},
        {"brannicnr", [] { return std::make_shared<UlmarInstrument>(UlmarKind::BrannicNR); }},
        {"brannicnr22", [] { return std::make_shared<UlmarInstrument>(UlmarKind::BrannicNR22); }},
        {"tovrek", [] { return std::make_shared<TovrekInstrument>(); }},
    };
}

}  // namespace vt::bench
