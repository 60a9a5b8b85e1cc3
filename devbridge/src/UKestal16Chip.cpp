/*
 * Drives one ear's instrument through the Kestal16 server and holds references to the server's
 * dictionaries of programs, configuration and manufacturer data. Values go out in stages:
 * SetAllParam or the block methods hand dictionaries to the server, WriteParam loads them into the
 * instrument and SaveParam locks them there. Reading runs the other way, with the server's Read
 * first and the dictionaries fetched after it. Two flags tie the steps together: EarUnsure records
 * a refused ear selection, which the read, write and save methods settle first, and LoadTorn stops
 * a lock after a failed load.
 */
#include "UKestal16Chip.h"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "UnInterface.h"

using namespace devbridge::kestal16;

namespace {

// Program type -> input mux of this family.
constexpr std::pair<const char*, const char*> ProgramTypeInputs[] = {
    {"0", "0"}, {"1", "0"}, {"2", "0"}, {"3", "0"},  {"4", "2"},   {"5", "11"},
    {"6", "0"}, {"7", "0"}, {"8", "4"}, {"9", "10"}, {"10", "13"},
};

// A value written the way the server reads numbers: general format, 15 significant digits,
// the locale's decimal separator, "E" and a bare exponent.
std::u16string formatValue(float value) {
    char buffer[64];
    // Printed as a 15-digit general number and then reshaped: 2^-20 prints as 9.5367431640625e-07
    // and leaves as 9.5367431640625E-7.
    std::snprintf(buffer, sizeof buffer, "%.15Lg", static_cast<long double>(value));
    std::string text = buffer;
    if (auto e = text.find('e'); e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        const bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
        // Drops leading zeros but keeps the last digit, so "07" becomes "7" and an exponent of
        // zeros alone would still leave "0".
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    return Kestal16_TLB::AsciiToWide(text);
}

// The integers carry the bit patterns of floats, not numbers to convert: 0x3F800000 and 0x40200000
// become the text for 1 and 2.5 with one space between them. An empty span gives an empty text.
std::u16string responseText(std::span<const std::int32_t> values) {
    std::u16string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += u' ';
        text += formatValue(std::bit_cast<float>(values[i]));
    }
    return text;
}

}  // namespace

TKestal16Operation::TKestal16Operation() {
    for (const auto& [type, input] : ProgramTypeInputs) PgTypeMap.AddItem(type, input);
    try {
        Server = std::make_unique<TG_Kestal16>();
    } catch (const std::exception&) {
        Server.reset();  // every later server call fails
    }
    DllType = dtKestal16;
}

TKestal16Operation::~TKestal16Operation() {
    try {
        // Close comes while the dictionary references are still held. Server is declared before
        // them, so it is destroyed after them. An exception must not leave a destructor, hence the
        // catch.
        if (Server) Server->Close();
    } catch (const std::exception&) {
        // closing is best effort; the references are released regardless
    }
}

// The way to the wrapper for the methods below: it raises when the constructor could not create
// the server, so callers use the reference without a null test.
TG_Kestal16& TKestal16Operation::server() {
    if (!Server)
        throw EOleException(Kestal16_TLB::E_POINTER, "The Kestal16 server wrapper is missing");
    return *Server;
}

std::int16_t TKestal16Operation::SetInterfaceType(std::int32_t Type) {
    // Set before the server is asked, so the facade keeps the new type even when the call below
    // raises.
    devbridge::Facade().InterfaceType = Type;
    try {
        // The server numbers the mCard box 2.
        return server().SetInterfaceType(
            static_cast<std::int16_t>(Type == typeMicrocard ? 2 : Type));
    } catch (const std::exception&) {
        return 0;
    }
}

std::int16_t TKestal16Operation::SetRLChannel(std::int32_t Side) {
    // Unknown until the server takes it: a refusal may leave it on either ear.
    ServerChannel = -1;
    // Set ahead of the call so that it also holds when the call raises; keepOwnEar relies on it to
    // select the ear again before the instrument is used.
    EarUnsure = true;
    const std::int16_t code = server().SetRLChannel(static_cast<std::int16_t>(Side));
    if (code == 0) {
        ServerChannel = Side;
        EarUnsure = false;
    }
    // The facade moves to the new side even when the server answered a failure code; if the call
    // raised, this line is not reached.
    devbridge::Facade().CurrentSide = Side;
    return code;
}

std::int16_t TKestal16Operation::Initialize() {
    return 0;
}

// Rec is filled only after a successful detection; on a failure code it stays as the caller passed
// it. The platform number kept here is the one Autofit later hands to the server.
std::int16_t TKestal16Operation::Detect(TDetectRec& Rec) {
    const std::int16_t code = server().Detect();
    if (code != 0) return code;
    PlatformId = server().GetPlatformId();
    const ParamsDictionary data = server().GetDetectData();
    Rec.ManfID = static_cast<std::int16_t>(GetValue(data, "MANF_ID"));
    Rec.ProductID = devbridge::ProductWord(GetValue(data, "MANF_reserve_2"));
    Rec.ProductSN = devbridge::ProductSerial(GetValue(data, "MANF_reserve_3"),
                                             GetValue(data, "MANF_reserve_4"));
    return 0;
}

std::int16_t TKestal16Operation::AudioOn() {
    return server().AudioOn(static_cast<std::int16_t>(CurrentPg));
}

std::int16_t TKestal16Operation::Mute() {
    return server().Mute();
}

// Sends the three blocks to the server without loading the instrument. A refused block does not
// stop the later ones, and the first failure is the answer: codes 0, 3 and 5 give 3. An exception
// from the configuration or manufacturer data call goes on to the caller.
std::int16_t TKestal16Operation::SetAllParam() {
    std::int16_t code = 0;
    try {
        code = server().SetParams(Params);
    } catch (const std::exception&) {
        // the configuration and manufacturer data still go out; the failure is the answer
        code = ServerCallFailed;
    }
    const std::int16_t config = server().SetConfig(Config);
    if (code == 0) code = config;
    const std::int16_t mda = server().SetMDA(MDA, 0);
    if (code == 0) code = mda;
    return code;
}

// The page number is ignored, because the server loads as a whole. The dictionaries are not sent
// here, so changes to them must have been handed to the server beforehand.
std::int16_t TKestal16Operation::WriteParam(std::int32_t) {
    const std::int16_t selected = keepOwnEar();
    return selected != 0 ? selected : load();
}

// Loads through this method rather than the server directly, because SaveParam trusts LoadTorn to
// tell whether the last load was complete.
std::int16_t TKestal16Operation::load() {
    LoadTorn = true;  // also when the server raises part way
    const std::int16_t code = server().Load();
    LoadTorn = code != 0;
    return code;
}

std::int16_t TKestal16Operation::ReadParam() {
    std::int16_t code = keepOwnEar();
    if (code == 0) code = server().Read();
    // On failure the references held so far stay in place, and so do the kept program values.
    if (code != 0) return code;
    Params = server().GetParams();
    Config = server().GetConfig();
    MDA = server().GetMDA(0);
    MDAFromInstrument = true;
    KeptParams = ProgramsDictionary();  // the instrument's values replace what was kept
    return 0;
}

// Reads the instrument like ReadParam, but lays the program values set aside by CopyBlocksFrom
// over the result instead of discarding them.
std::int16_t TKestal16Operation::ReadParamOnly() {
    const std::int16_t selected = keepOwnEar();
    if (selected != 0) return selected;
    const std::int16_t code = server().Read();
    // Taken before the code is tested, so Config is refreshed even when the read failed, while
    // Params and MDA are left alone.
    Config = server().GetConfig();
    if (code != 0) return code;
    // What the instrument holds, with the kept program values over it: the entries the facade
    // does not know and the manufacturer data stay the instrument's own.
    Params = server().GetParams();
    MDA = server().GetMDA(0);
    MDAFromInstrument = true;
    if (KeptParams) {
        // The count is the highest program number, so the loop includes it: 3 means programs 0 to
        // 3.
        const std::int32_t last = programCount();
        for (std::int32_t pg = 0; pg <= last; ++pg) {
            try {
                CopyEntries(GetProgram(KeptParams, pg), GetProgram(Params, pg),
                            EntryGroup::Program);
            } catch (const std::exception&) {
                // a program the kept fitting does not have keeps the instrument's values
            }
        }
        // Dropped once applied; otherwise the next read would lay the same old values over newer
        // ones.
        KeptParams = ProgramsDictionary();
    }
    return 0;
}

std::int16_t TKestal16Operation::SaveParam() {
    const std::int16_t selected = keepOwnEar();
    if (selected != 0) return selected;
    // A lock would make a partly loaded working memory permanent, so it is refused until a load
    // succeeds.
    if (LoadTorn) return LoadNotWhole;
    const std::int16_t code = server().Lock();
    if (RereadAfterSave) {
        // Autofit sets this flag. It is cleared before the read, so a read that raises is not
        // repeated at the next save. The read's own code is not passed on: the caller gets the
        // lock's answer.
        RereadAfterSave = false;
        ReadParam();
    }
    return code;
}

std::int16_t TKestal16Operation::SetMicResponse(std::span<const std::int32_t> Values) {
    return server().SetMicResponse(responseText(Values));
}

std::int16_t TKestal16Operation::SetRecResponse(std::span<const std::int32_t> Values) {
    return server().SetRecResponse(responseText(Values));
}

std::int16_t TKestal16Operation::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                            std::int32_t) {
    Fr = server().GetFRArray(static_cast<std::int16_t>(Level));
    // A shorter curve leaves the remaining tenths at 0, and a longer one is cut at FRArrayPoints.
    const std::int32_t n = std::min(Count(Fr), FRArrayPoints);
    std::int16_t tenths[FRArrayPoints] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        // Tenths of a dB, halves to even.
        const long double v = std::nearbyint(static_cast<long double>(Item(Fr, i)) * 10);
        // Clamped before the cast, since a value outside 16 bits has no defined conversion. A
        // point of 0.25 dB becomes 2.5 and then 2, and 4000 dB would become 32767.
        tenths[i] = static_cast<std::int16_t>(std::clamp<long double>(v, INT16_MIN, INT16_MAX));
    }
    // A caller's span may be shorter or longer than the curve; elements beyond FRArrayPoints are
    // not touched.
    const std::size_t copied = std::min<std::size_t>(Points.size(), FRArrayPoints);
    std::copy_n(tenths, copied, Points.begin());
    return 0;
}

std::int16_t TKestal16Operation::TestTone(std::int32_t, std::int32_t, std::int32_t) {
    return server().TestTone(10);
}

std::int16_t TKestal16Operation::SetCurrentPg(std::int32_t Pg) {
    const std::int16_t code = server().SetActiveProgram(static_cast<std::int16_t>(Pg));
    // A refused switch leaves the server on the program it had.
    if (code == 0) CurrentPg = Pg;
    return code;
}

// Reports the server's active program and leaves CurrentPg alone. The two can differ, because
// Autofit moves CurrentPg without switching the server.
std::int16_t TKestal16Operation::GetCurrentPg(std::int16_t* Pg) {
    const std::int16_t program = server().GetActiveProgram();
    if (Pg != nullptr) *Pg = program;
    return 0;
}

// A fit-mode ear's server serves no instrument: the count is the object's own.
std::int16_t TKestal16Operation::SetProgramNo(std::int16_t Count) {
    if (WithoutInstrument()) {
        SetValue(Config, "Num_Programs", Count);
        return 0;
    }
    // Starts from the server's present configuration, so that the block sent back differs from it
    // in the program count alone.
    Config = server().GetConfig();
    SetValue(Config, "Num_Programs", Count);
    return server().SetConfig(Config);
}

std::int16_t TKestal16Operation::GetProgramNo(std::int32_t* Count) {
    // Without an instrument the object's own Config holds the count that SetProgramNo stored, so
    // it must not be replaced by the server's.
    if (!WithoutInstrument()) Config = server().GetConfig();
    const std::int32_t n = GetValue(Config, "Num_Programs");
    if (Count != nullptr) *Count = n;
    return 0;
}

std::int16_t TKestal16Operation::ChipClose() {
    return server().Close();
}

std::int16_t TKestal16Operation::Connected() {
    return server().Connected();
}

std::int16_t TKestal16Operation::SetValidationMode(std::int32_t Mode) {
    return server().SetValidationMode(static_cast<std::int16_t>(Mode));
}

std::int16_t TKestal16Operation::PlayTone(std::int16_t Frequency, std::int16_t Level,
                                          std::int16_t Duration) {
    return server().PlayTone(Frequency, Level, Duration);
}

// The caller's log structure is not filled. The codes of the load and of AudioOn are not passed
// on, yet a failed load still sets LoadTorn and so holds back the next save.
std::int16_t TKestal16Operation::GetDataLog(TDataLogStruct*) {
    server().GetDataLog();  // released unread
    load();
    server().AudioOn(static_cast<std::int16_t>(CurrentPg));
    return 0;
}

// The argument is ignored: the family has one platform number, and PlatformId takes it even when
// the server refuses.
std::int16_t TKestal16Operation::SetPlatformId(std::int32_t) {
    const std::int16_t code = server().SetPlatformId(FamilyPlatformId);
    PlatformId = FamilyPlatformId;
    return code;
}

// The three Send methods pass a dictionary to the server and leave the object's own references as
// they are.
std::int16_t TKestal16Operation::SendConfigBlock(const ParamsDictionary& D) {
    return server().SetConfig(D);
}
std::int16_t TKestal16Operation::SendParamsBlock(const ProgramsDictionary& D) {
    return server().SetParams(D);
}
std::int16_t TKestal16Operation::SendMDABlock(const ParamsDictionary& D) {
    return server().SetMDA(D, 0);
}

void TKestal16Operation::SwapInConfigBlock(const ParamsDictionary& D) {
    // There is one backup per block, so a second swap before the restore would overwrite the
    // first. Restoring brings back the reference alone; the server keeps D until another block is
    // sent.
    ConfigBackup = Config;
    Config = D;
    server().SetConfig(D);
}

void TKestal16Operation::SwapInParamsBlock(const ProgramsDictionary& D) {
    ParamsBackup = Params;
    Params = D;
    server().SetParams(D);
}

void TKestal16Operation::SwapInMDABlock(const ParamsDictionary& D) {
    MDABackup = MDA;
    // The flag is saved with its dictionary, so that RestoreMDABlock brings both back together. D
    // did not come from this ear's instrument, so the flag is false meanwhile.
    MDAFromInstrumentBackup = MDAFromInstrument;
    MDA = D;
    MDAFromInstrument = false;
    server().SetMDA(D, 0);
}

namespace {

template <class T>
std::span<std::byte> bytesOf(vt::ComRef<T>& ref) {
    // The span covers the reference itself, not the dictionary's entries, and is valid only while
    // the owning object lives. Copying its bytes raw would bypass the reference count, so
    // receivers turn it back with refOf and assign.
    return {reinterpret_cast<std::byte*>(&ref), sizeof ref};
}

// The reference a block span of another object of this family covers.
template <class T>
const vt::ComRef<T>* refOf(std::span<const std::byte> data) {
    // The size is the sole check and T follows from the block kind, so the span must come from
    // Block of an object of this family, called with the same kind.
    if (data.size() != sizeof(vt::ComRef<T>)) return nullptr;
    return reinterpret_cast<const vt::ComRef<T>*>(data.data());
}

}  // namespace

std::span<std::byte> TKestal16Operation::Block(TBlockKind Kind) {
    switch (Kind) {
        case TBlockKind::Config:
            return bytesOf(Config);
        case TBlockKind::Params:
            return bytesOf(Params);
        case TBlockKind::MDA:
            return bytesOf(MDA);
    }
    // An unknown kind gives an empty span, which refOf turns into a null pointer.
    return {};
}

// A span of the wrong size answers rcNoChip and sends nothing.
std::int16_t TKestal16Operation::SendBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    if (Kind == TBlockKind::Params) {
        const auto* d = refOf<_ProgramsDictionary>(Data);
        return d != nullptr ? SendParamsBlock(*d) : static_cast<std::int16_t>(rcNoChip);
    }
    const auto* d = refOf<_ParamsDictionary>(Data);
    if (d == nullptr) return static_cast<std::int16_t>(rcNoChip);
    return Kind == TBlockKind::Config ? SendConfigBlock(*d) : SendMDABlock(*d);
}

// Replaces the object's reference without telling the server. Afterwards both objects share one
// dictionary, so an entry changed through either is seen by both.
bool TKestal16Operation::PutBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    if (Kind == TBlockKind::Params) {
        const auto* d = refOf<_ProgramsDictionary>(Data);
        if (d != nullptr) PutParamsBlock(*d);
        return d != nullptr;
    }
    const auto* d = refOf<_ParamsDictionary>(Data);
    if (d == nullptr) return false;
    if (Kind == TBlockKind::Config)
        PutConfigBlock(*d);
    else
        PutMDABlock(*d);
    return true;
}

// Unlike SendBlock, this answers 0 even for a span of the wrong size, which changes nothing.
std::int16_t TKestal16Operation::SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    if (Kind == TBlockKind::Params) {
        // Copied first: the span may cover the very reference that is swapped out.
        if (const auto* d = refOf<_ProgramsDictionary>(Data))
            SwapInParamsBlock(ProgramsDictionary(*d));
        return 0;
    }
    if (const auto* d = refOf<_ParamsDictionary>(Data)) {
        if (Kind == TBlockKind::Config)
            SwapInConfigBlock(ParamsDictionary(*d));
        else
            SwapInMDABlock(ParamsDictionary(*d));
    }
    return 0;
}

// Counterpart of SwapInBlock and meant to follow it, since it puts back whatever the backup holds
// at that moment.
void TKestal16Operation::RestoreBlock(TBlockKind Kind) {
    switch (Kind) {
        case TBlockKind::Config:
            RestoreConfigBlock();
            break;
        case TBlockKind::Params:
            RestoreParamsBlock();
            break;
        case TBlockKind::MDA:
            RestoreMDABlock();
            break;
    }
}

// Gives this object dictionaries of its own with the other's values, so later edits on one do not
// reach the other. Another chip family answers false and changes nothing; a block the other object
// lacks is skipped.
bool TKestal16Operation::CloneBlocksFrom(TChipOperation& Other) {
    auto* other = dynamic_cast<TKestal16Operation*>(&Other);
    if (other == nullptr) return false;
    if (other == this) return true;
    // Fresh dictionaries of this object's server (its own values), filled entry by entry.
    if (other->Config) {
        Config = server().GetConfig();
        CopyEntries(other->Config, Config, EntryGroup::Config);
    }
    if (other->Params) {
        Params = server().GetParams();
        // Configuration is handled before the programs because the program count is read from it;
        // the other's is used when this object has none.
        const std::int32_t last = GetValue(Config ? Config : other->Config, "Num_Programs");
        for (std::int32_t pg = 0; pg <= last; ++pg) {
            try {
                CopyEntries(GetProgram(other->Params, pg), GetProgram(Params, pg),
                            EntryGroup::Program);
            } catch (const std::exception&) {
                // a program one of the two does not have
            }
        }
    }
    if (other->MDA) {
        MDA = server().GetMDA(0);
        CopyEntries(other->MDA, MDA, EntryGroup::Manufacturer);
    }
    // The values are copies and not this ear's instrument data, so they must not count as fit to
    // be written back.
    MDAFromInstrument = false;
    return true;
}

// Exchanges the references that Autofit restores on an undo, so each object can undo to what the
// other had saved. Another family, or the object itself, leaves them unchanged.
void TKestal16Operation::ExchangeUndo(TChipOperation& Other) {
    if (auto* other = dynamic_cast<TKestal16Operation*>(&Other); other != nullptr && other != this)
        std::swap(ParamsUndo, other->ParamsUndo);
}

bool TKestal16Operation::CopyBlocksFrom(TChipOperation& Other) {
    // An ear's object hands its references over. Detection's settings copy belongs to no ear and
    // its dictionaries to a closed server: the re-detected ear keeps its program values aside
    // until its instrument has been read (ReadParamOnly). A fit-mode ear takes copies
    // (CloneBlocksFrom).
    if (&Other == devbridge::OperationOf(channelLeft) ||
        &Other == devbridge::OperationOf(channelRight))
        return TChipOperation::CopyBlocksFrom(Other);
    auto* other = dynamic_cast<TKestal16Operation*>(&Other);
    if (other == nullptr) return false;
    // Only the reference is set aside; Params and the server stay as they are. ReadParamOnly
    // applies it later, whereas a full ReadParam discards it.
    if (other != this) KeptParams = other->Params;
    return true;
}
