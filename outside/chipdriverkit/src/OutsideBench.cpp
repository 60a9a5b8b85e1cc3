/*
 * Builds simulated instruments and seats them in the two slots of the bench. A maker fills the
 * driver's typed records and flattens them to byte images, which is the form the driver model
 * copies in and out. The driver name and record set stored with the images tell the model whether
 * it may talk to the instrument and how to file its records. The makers are also registered by
 * name at start-up, so settings files can ask for them.
 */
#include "chipdriverkit/OutsideBench.h"

#include <cstring>
#include <string>

#include "brannic/BrannicRecords.h"
#include "quorthvesk3/Vesk3Records.h"
#include "sorvel/SorvelRecords.h"
#include "veskdriver/VeskRecords.h"

namespace vt::outside {

namespace {

// T must be a plain record without pointers to owned data, as its bytes are copied whole, padding
// included. The image has exactly sizeof(T) bytes and does not depend on the record afterwards.
template <class T>
std::vector<std::uint8_t> bytesOf(const T& record) {
    std::vector<std::uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &record, sizeof(T));
    return b;
}

// Identity every simulated outside instrument reports.
constexpr std::int16_t SimManfID = 7;
// Product and serial go into both the detect page and the configuration record, so an instrument
// gives the same identity either way.
constexpr std::int32_t SimProduct = 4660;
constexpr std::int32_t SimSerialHigh = 2;
constexpr std::int32_t SimSerialLow = 5000;

template <class Detect>
Detect detectPage(std::int16_t platformId) {
    // Starts zeroed, so fields not set below read as 0.
    Detect d{};
    d.Platform_ID = platformId;
    d.AlgVer_Major = 1;
    d.MANF_ID = SimManfID;
    d.Product = SimProduct;
    d.SerialHigh = SimSerialHigh;
    d.SerialLow = SimSerialLow;
    return d;
}

// Gains that sit mid-range, so any fitting change shows.
template <class Params>
void fillPrograms(Params& p, int programs, int matrixField, int beqFirst, int beqCount) {
    for (int pg = 0; pg < programs; ++pg) {
        // Matrix code 20 leaves room both ways in the range 0 to 47; the driver model reads it as
        // 27 dB, and band code 3 as 6 dB.
        p.Field[matrixField][pg] = 20;
        for (int b = 0; b < beqCount; ++b) p.Field[beqFirst + b][pg] = 3;
    }
}

// The identity words of a configuration record of the Vesk kind.
template <class Config>
Config veskConfig() {
    Config c{};
    c.number_of_programs = 3;
    c.ManfID = SimManfID;
    c.ProductID = SimProduct;
    // The cast takes the member's own type, so one template serves records that store this word in
    // different widths.
    c.SerialHigh = static_cast<decltype(c.SerialHigh)>(SimSerialHigh);
    c.SerialLow = SimSerialLow;
    c.AlgVerMajor = 1;
    return c;
}

}  // namespace

// Ownership is shared, so a test that keeps its pointer can inspect the instrument while it is
// seated.
void seatInstrument(int side, std::shared_ptr<OutsideInstrument> instrument) {
    if (instrument)
        vt::bench::Bench::instance().insert(side, std::move(instrument));
    else
        vt::bench::Bench::instance().remove(side);
}

std::shared_ptr<OutsideInstrument> instrumentAt(int side) {
    if (side < 0 || side > 1) return nullptr;
    // The cast gives nullptr both for an empty slot and for an instrument of another type.
    return std::dynamic_pointer_cast<OutsideInstrument>(vt::bench::Bench::instance().slot(side));
}

bool slotTaken(int side) {
    // Unlike `instrumentAt`, this counts instruments of any type; the driver model needs the
    // difference to tell a wrong instrument from a missing one.
    return side >= 0 && side <= 1 && vt::bench::Bench::instance().slot(side) != nullptr;
}

// Empties both slots, whatever type of instrument sits there.
void clearSlots() {
    vt::bench::Bench::instance().remove(0);
    vt::bench::Bench::instance().remove(1);
}

namespace {

// Settings files name the outside instruments too.
const bool registered = [] {
    using vt::bench::Bench;
    // Runs during static initialisation. The id is captured by value because the maker is called
    // after the loop variable is gone.
    for (std::int16_t id = 0; id <= 6; ++id)
        Bench::registerInstrument("vesk" + std::to_string(id),
                                  [id] { return makeVeskInstrument(id); });
    Bench::registerInstrument("vesk3", [] { return makeVesk3Instrument(); });
    Bench::registerInstrument("brannic", [] { return makeBrannicInstrument(); });
    // The two Sorvel names differ only in the algorithm version written to the configuration
    // record.
    Bench::registerInstrument("sorvel4", [] { return makeSorvelInstrument(4); });
    Bench::registerInstrument("sorvel", [] { return makeSorvelInstrument(5); });
    return true;
}();

}  // namespace

std::shared_ptr<OutsideInstrument> makeVeskInstrument(std::int16_t platformId) {
    auto inst = std::make_shared<OutsideInstrument>();
    inst->driver = "VeskDriver";
    inst->platformId = platformId;
    inst->detect = bytesOf(detectPage<Vesk_Detect_data>(platformId));
    // Platforms 5 and 6 use the second record layout. The set number and the record types must
    // change together, since the model files the images under that number.
    if (platformId >= 5) {
        inst->recordSet = 1;
        Vesk2_Params p{};
        fillPrograms(p, VeskPrograms, Vesk2Field::MatrixGain, Vesk2Field::BEQGain1,
                     Vesk2Field::BEQBands);
        inst->params = bytesOf(p);
        inst->config = bytesOf(veskConfig<Vesk2_Config>());
    } else {
        Vesk_Params p{};
        fillPrograms(p, VeskPrograms, VeskField::MatrixGain, VeskField::BEQGain1,
                     VeskField::BEQBands);
        for (int pg = 0; pg < VeskPrograms; ++pg) p.Field[VeskField::InputMux][pg] = 3;
        inst->params = bytesOf(p);
        inst->config = bytesOf(veskConfig<Vesk_Config>());
    }
    return inst;
}

std::shared_ptr<OutsideInstrument> makeVesk3Instrument() {
    auto inst = std::make_shared<OutsideInstrument>();
    inst->driver = "QuorthVesk3";
    // `recordSet` keeps its default 0, so the images go to the first set of this driver's layout.
    // The gains sit at the `Vesk2Field` positions.
    inst->platformId = 6;
    inst->detect = bytesOf(detectPage<Vesk3_Detect_data>(6));
    Vesk3_Params p{};
    fillPrograms(p, VeskPrograms, Vesk2Field::MatrixGain, Vesk2Field::BEQGain1,
                 Vesk2Field::BEQBands);
    inst->params = bytesOf(p);
    inst->config = bytesOf(veskConfig<Vesk3_Config>());
    return inst;
}

std::shared_ptr<OutsideInstrument> makeBrannicInstrument() {
    auto inst = std::make_shared<OutsideInstrument>();
    inst->driver = "Brannic";
    inst->platformId = 9;
    inst->detect = bytesOf(detectPage<Brannic_Detect_data>(9));
    Brannic_Params p{};
    fillPrograms(p, BrannicPrograms, BrannicField::MatrixGain, BrannicField::BEQGain1,
                 BrannicField::BEQBands);
    // This configuration is reached through indexed words and longs instead of named members, so
    // `veskConfig` cannot fill it.
    Brannic_Config c{};
    c.Word[BrannicWord::number_of_programs] = 4;
    c.Word[BrannicWord::ManfID] = SimManfID;
    c.Long[BrannicLong::ProductID] = SimProduct;
    c.Long[BrannicLong::SerialHigh] = SimSerialHigh;
    c.Long[BrannicLong::SerialLow] = SimSerialLow;
    inst->params = bytesOf(p);
    inst->config = bytesOf(c);
    return inst;
}

std::shared_ptr<OutsideInstrument> makeSorvelInstrument(std::int16_t algVerMajor) {
    auto inst = std::make_shared<OutsideInstrument>();
    inst->driver = "Sorvel";
    inst->platformId = 10;
    inst->detect = bytesOf(detectPage<Sorvel_Detect_data>(10));
    Sorvel_Params p{};
    fillPrograms(p, SorvelPrograms, SorvelField::MatrixGain, SorvelField::BEQGain1,
                 SorvelField::BEQBands);
    Sorvel_Config c{};
    c.Word[SorvelWord::number_of_programs] = 4;
    c.Word[SorvelWord::ManfID] = SimManfID;
    // The version given by the caller goes here only; the detect page keeps the value from
    // `detectPage`.
    c.Word[SorvelWord::AlgVerMajor] = algVerMajor;
    c.Long[SorvelLong::ProductID] = SimProduct;
    c.Long[SorvelLong::SerialHigh] = SimSerialHigh;
    c.Long[SorvelLong::SerialLow] = SimSerialLow;
    inst->params = bytesOf(p);
    inst->config = bytesOf(c);
    // A power-on (two words), a volume change and a low-battery warning.
    Sorvel_DataLog log{};
    log.Clock = 1234;
    // Counts events, not words: the power-on takes two words, so three events fill `Events[0]` to
    // `Events[3]`.
    log.EventNum = 3;
    // The event kind sits from bit 17 up: 1 for the power-on, 2 for the volume change and 4 for
    // the low battery. The second word of the power-on carries no kind.
    log.Events[0] = (1 << 17) | (1 << 15);
    log.Events[1] = 1200;
    log.Events[2] = (2 << 17) | (3 << 10) | 17;
    log.Events[3] = (4 << 17) | 99;
    inst->dataLog = bytesOf(log);
    return inst;
}

}  // namespace vt::outside
