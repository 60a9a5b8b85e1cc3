/*
 * Supplies the code that families over outside drivers share: program type answers, data log
 * decoding, product words, guided gain tables and option labels. Two base classes wrap the two
 * driver styles. Each hands its role table to TChipFamily and keeps the driver table for reading,
 * loading, locking and integer response curves, which the role tables do not carry. Loads and
 * locks first ask MayWriteInstrument, and a nonzero answer is returned without touching the
 * driver. The curve methods work through the object's own buffers, so a later fetch overwrites an
 * earlier one.
 */
#include "UOutsideFamily.h"

#include <algorithm>
#include <cstring>

#include "UnInterface.h"

namespace devbridge {

// The first rule that lists Input decides, and later rules are not looked at, so rule order
// matters. With Inputs {4, 5}, Kept {2, 3} and Derived 2, input 4 keeps a stored 3 but turns a
// stored 0 into 2. An input that no rule lists leaves Stored as it is.
std::int16_t ReconciledProgramType(std::span<const TProgramTypeRule> Rules, std::int16_t Input,
                                   std::int16_t Stored) {
    for (const TProgramTypeRule& rule : Rules) {
        if (std::find(rule.Inputs.begin(), rule.Inputs.end(), Input) == rule.Inputs.end()) continue;
        if (std::find(rule.Kept.begin(), rule.Kept.end(), Stored) != rule.Kept.end()) return Stored;
        return rule.Derived;
    }
    return Stored;
}

// Address is pointed at F.ProgramTypeValue, not at the record, so the answer lives only as long as
// F and changes with the next call. The stored type in the record is not rewritten here.
void AnswerProgramType(TChipFamily& F, std::int16_t Stored, std::span<const TProgramTypeRule> Rules,
                       void*& Address, std::int32_t& Count) {
    std::int16_t answer = Stored;
    std::int32_t element = paramIndexScalar;
    // Without an input field or a valid current program there is nothing to reconcile against, and
    // the stored type is the answer.
    if (TLocated input = F.FindParam("InputMux", element); input && F.ValidProgram(F.CurrentPg)) {
        std::int16_t m;
        std::memcpy(&m, input.Address, 2);
        answer = ReconciledProgramType(Rules, m, Stored);
    }
    element = 0;
    F.FindParam("PgType", element);
    F.ProgramTypeValue = answer;
    Address = &F.ProgramTypeValue;
    Count = 1;
}

void DecodeDataLog(std::span<const std::byte> Log, TDataLogStruct& Rec) {
    constexpr std::size_t clockAt = 4, countAt = 8, eventsAt = 16, words = 500;
    // An offset past the end reads as 0, so a short log gives zero fields instead of an overrun.
    // The copy also avoids relying on the alignment of the bytes.
    auto word = [&](std::size_t offset) {
        std::int32_t v = 0;
        if (offset + 4 <= Log.size()) std::memcpy(&v, Log.data() + offset, 4);
        return v;
    };
    // The size test comes first because the subtraction is unsigned and would wrap for a log under
    // 16 bytes. A log of 30 bytes gives (30 - 16) / 4 = 3 whole words.
    const std::size_t available =
        Log.size() > eventsAt ? std::min(words, (Log.size() - eventsAt) / 4) : 0;
    auto event = [&](std::size_t j) { return word(eventsAt + 4 * j); };

    Rec.TotalHours = word(clockAt);
    const std::int32_t count = word(countAt);
    Rec.PBNum = Rec.LowBatNum = Rec.VCNum = Rec.StartupNum = 0;
    std::int32_t decoded = 0;
    std::size_t j = 0;
    // Here i counts events and j counts words; they drift apart because a power-on takes two
    // words. The loop ends at whichever limit comes first, and a zero or negative count decodes
    // nothing.
    for (std::int32_t i = 0; i < count && j < available; ++i) {
        const std::int32_t w = event(j);
        TDataLogEvent entry{};
        // The kind sits from bit 17 up, the program in bits 15-16, the volume in bits 10-14 and,
        // for kinds 2 to 4, the time in the low 10 bits. The word 300132 splits into kind 2,
        // program 1, volume 5 and time 100.
        entry.EventKind = w / 131072;
        entry.EventProgram = (w >> 15) & 3;
        entry.EventVC = (w >> 10) & 31;
        switch (entry.EventKind) {
            case 1:
                ++Rec.StartupNum;
                // A power-on in the last word has lost its time word.
                entry.EventTime = j + 1 < available ? event(j + 1) : 0;
                // Steps over the time word too, or it would be decoded as an event of its own.
                j += 2;
                break;
            case 2:
                ++Rec.VCNum;
                entry.EventTime = w & 1023;
                ++j;
                break;
            case 3:
                ++Rec.PBNum;
                entry.EventTime = w & 1023;
                ++j;
                break;
            case 4:
                ++Rec.LowBatNum;
                entry.EventTime = w & 1023;
                ++j;
                break;
            default:
                // An unlisted kind raises none of the four counters, but it is still stored and
                // included in TotalNum.
                ++j;
                break;
        }
        // With no event array the pass still produces the counts.
        if (Rec.Events != nullptr) Rec.Events[decoded] = entry;
        ++decoded;
    }
    // This is the number actually decoded, which is below the log's own count when the words run
    // out first.
    Rec.TotalNum = decoded;
}

// Product fields live at family-specific offsets in the config block, given by W. Any kind other
// than these three leaves F unchanged.
void ReadProductWords(TChipFamily& F, TParamKind Kind, const TProductWords& W) {
    auto word = [&](std::uint16_t at) { return F.ReadWord(TBlockKind::Config, {at, 4}); };
    switch (Kind) {
        case TParamKind::ProductID:
            F.ProductID = ProductWord(word(W.ID));
            break;
        case TParamKind::ProductPG:
            F.ProductPG = ProductWord(word(W.PG));
            break;
        case TParamKind::ProductSN:
            F.ProductSN = ProductSerial(word(W.SerialHigh), word(W.SerialLow));
            break;
        default:
            break;
    }
}

// The counterpart of ReadProductWords; both must be given the same offsets for a value to come
// back as written.
void WriteProductWords(TChipFamily& F, TParamKind Kind, const TProductWords& W) {
    auto put = [&](std::uint16_t at, std::int32_t v) {
        F.WriteWord(TBlockKind::Config, {at, 4}, v);
    };
    switch (Kind) {
        case TParamKind::ProductID:
            put(W.ID, F.ProductID);
            break;
        case TParamKind::ProductPG:
            put(W.PG, F.ProductPG);
            break;
        case TParamKind::ProductSN:
            // The serial is split into a high and a low 16-bit part: 200000 is stored as 3 and
            // 3392, since 3 * 65536 + 3392 = 200000.
            put(W.SerialHigh, F.ProductSN / 65536);
            put(W.SerialLow, F.ProductSN % 65536);
            break;
        default:
            break;
    }
}

// BandMax goes to the BEQGain entries alone and MpoMax to the MPO entry alone. The 15 for Ratio
// and the 47 for MatrixGain are fixed, so a family with other values there needs its own table.
TGuidedGainTable vocab::FourChannelGuidedGain(std::int16_t BandMax, std::int16_t MpoMax) {
    TGuidedGainTable gg;
    gg[ggLowGain] = {Gain("BEQGain", 0, 5, BandMax)};
    gg[ggHighGain] = {Gain("BEQGain", 6, 11, BandMax)};
    gg[ggHGainOver4K] = {Gain("BEQGain", 8, 11, BandMax)};
    gg[ggHGainOver3K] = {Gain("BEQGain", 6, 11, BandMax)};
    gg[ggOverallGain] = {Gain("MatrixGain", -1, -1, 47)};
    gg[ggMPO] = {Gain("MPO", -1, -1, MpoMax)};
    gg[ggLHGain] = {Gain("Ratio", 0, 1, 15)};
    gg[ggHHGain] = {Gain("Ratio", 2, 3, 15)};
    gg[ggFBCEnable] = {FeedbackValue()};
    gg[ggSetHGain] = {Gain("Ratio", 0, 3, 15)};
    // The one row with two entries: it pairs a subtracting Ratio change with a MatrixGain entry.
    gg[ggSetLGain] = {Gain("Ratio", 0, 3, 15, TGainChange::Subtract),
                      Gain("MatrixGain", -1, -1, 47)};
    gg[ggOptimise] = {Gain("BEQGain", 3, 6, BandMax)};
    return gg;
}

// Lists the offsets of consecutive fields in order: First 3 and Count 2 give those of fields 3 and
// 4. A Count of zero or less gives an empty list.
std::vector<std::uint16_t> FieldsAt(int First, int Count, int ProgramSlots) {
    std::vector<std::uint16_t> offsets;
    for (int f = First; f < First + Count; ++f) offsets.push_back(FieldAt(f, ProgramSlots));
    return offsets;
}

// ---- Vesk-style drivers --------------------------------------------------------------------

TFamilyDriver VeskRoles(const TVeskDriverTable& t, bool Vesk2Records) {
    // The read, load and lock roles are left unset, because TVeskStyleFamily makes those calls
    // through its own table.
    TFamilyDriver d;
    d.SetInterfaceType = t.set_interface_type;
    d.SetRLChannel = t.set_RL_channel;
    d.Initialize = t.initialize;
    d.Detect = t.detect;
    // This driver's audio_on takes no argument, so the one the role receives is dropped.
    d.AudioOn = [f = t.audio_on](std::int16_t) { return f(); };
    d.Mute = t.mute;
    // All four record calls must switch together; mixing them would read a record in one layout
    // and write it in the other.
    d.SetParams = Vesk2Records ? t.Vesk2_set_params : t.set_params;
    d.GetParams = Vesk2Records ? t.Vesk2_get_params : t.get_params;
    d.SetConfig = Vesk2Records ? t.Vesk2_set_config : t.set_config;
    d.GetConfig = Vesk2Records ? t.Vesk2_get_config : t.get_config;
    d.SetMicResponse = [f = t.set_mic_response](std::int32_t* v) { return f(v); };
    d.SetRecResponse = [f = t.set_rec_response](std::int32_t* v) { return f(v); };
    d.GetFRArray = t.get_FR_array;
    d.AutoFit = t.AutoFit;
    d.SetActiveProgram = t.set_active_program;
    d.GetActiveProgram = t.get_active_program;
    d.Close = t.close;
    d.Connected = t.connected;
    d.SetPlatformId = t.set_platform_id;
    return d;
}

TVeskStyleFamily::TVeskStyleFamily(const TFamilyTraits& FamilyTraits, const TVeskDriverTable& T,
                                   TFamilyDriver Roles)
    : TChipFamily(FamilyTraits, std::move(Roles)), Table(T) {}

// The page is narrowed to an unsigned 16-bit value, so -1 reaches the driver as 65535.
std::int16_t TVeskStyleFamily::WriteParam(std::int32_t Page) {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return Table.load(static_cast<std::uint16_t>(Page));
}

std::int16_t TVeskStyleFamily::ReadInstrument() {
    return Table.read(readAll);
}

std::int16_t TVeskStyleFamily::SaveParam() {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return Table.lock();
}

// The copy stops at the shorter of FRArrayPoints and the caller's span. It happens even when the
// driver reports an error, so check the result before using the points.
std::int16_t TVeskStyleFamily::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                          std::int32_t) {
    const std::int16_t r = Table.get_IntFR_array(static_cast<std::int16_t>(Level), IntFRBuf.data());
    std::copy_n(IntFRBuf.begin(), std::min<std::size_t>(FRArrayPoints, Points.size()),
                Points.begin());
    return r;
}

// Audio has to come on first, and its failure is returned before mute is tried. A 2 from mute
// counts as success, while a 2 from audio_on is passed on unchanged.
std::int16_t TVeskStyleFamily::MuteAfterAudioOn() {
    const std::int16_t r = Table.audio_on();
    if (r != 0) return r;
    const std::int16_t m = Table.mute();
    return m == 2 ? 0 : m;
}

// Fetches the curve at level 50 and leaves R untouched on any failure. A driver exception becomes
// CurveUnavailable, while an ordinary error code is returned as it came.
std::int16_t TVeskStyleFamily::IntCorrectionCurve(std::array<double, 65>& R) {
    std::array<std::int16_t, 65> points{};
    std::int16_t r = 0;
    try {
        r = Table.get_IntFR_array(50, points.data());
    } catch (const std::exception&) {
        return CurveUnavailable;
    }
    if (r != 0) return r;
    // The driver's 65 Int16 points sit at the start of the buffer.
    std::memcpy(ResponseBuf.data(), points.data(), sizeof points);
    // The points are in tenths, so 123 becomes 12.3.
    for (int i = 0; i < 65; ++i) R[static_cast<std::size_t>(i)] = points[i] / 10.0;
    return 0;
}

// ---- plain-name drivers --------------------------------------------------------------------

TFamilyDriver PlainRoles(const TPlainDriverTable& t) {
    // Read, load and lock stay unset here as well, since TPlainDriverFamily calls them on its
    // table. Unlike VeskRoles, this fills the last-error and program selection roles.
    TFamilyDriver d;
    d.SetInterfaceType = t.Set_interface_type;
    d.SetRLChannel = t.Set_RL_channel;
    d.Initialize = t.Initialize;
    d.LastInterfaceError = t.Get_last_interface_error;
    d.Detect = t.Detect;
    d.AudioOn = t.Audio_on;
    d.Mute = t.Mute;
    d.SetParams = t.Set_params;
    d.GetParams = t.Get_params;
    d.SetConfig = t.Set_config;
    d.GetConfig = t.Get_config;
    d.SetMicResponse = [f = t.Set_mic_response](std::int32_t* v) { return f(v); };
    d.SetRecResponse = [f = t.Set_rec_response](std::int32_t* v) { return f(v); };
    d.GetFRArray = t.Get_FR_array;
    d.AutoFit = t.AutoFit;
    d.SetActiveProgram = t.Set_active_program;
    d.GetActiveProgram = t.Get_active_program;
    d.SelectProgram = t.SetProgram;
    d.Close = t.Close;
    d.Connected = t.Connected;
    d.SetPlatformId = t.Set_platform_id;
    return d;
}

TPlainDriverFamily::TPlainDriverFamily(const TFamilyTraits& FamilyTraits,
                                       const TPlainDriverTable& T)
    : TChipFamily(FamilyTraits, PlainRoles(T)), Table(T) {}

// The page stays signed in this driver style, so -1 arrives as -1.
std::int16_t TPlainDriverFamily::WriteParam(std::int32_t Page) {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return Table.Load(static_cast<std::int16_t>(Page));
}

std::int16_t TPlainDriverFamily::ReadInstrument() {
    return Table.Read(-1);
}

std::int16_t TPlainDriverFamily::SaveParam() {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return Table.Lock();
}

std::int16_t TPlainDriverFamily::IntFRArray(std::int32_t Level, std::span<std::int16_t> Points) {
    const std::int16_t r = Table.Get_IntFR_array(static_cast<std::int16_t>(Level), IntFRBuf.data());
    std::copy_n(IntFRBuf.begin(), std::min<std::size_t>(FRArrayPoints, Points.size()),
                Points.begin());
    return r;
}

// Differs from IntFRArray in how it treats a driver exception: the caller then gets the curve
// already in IntFRBuf, with result 0.
std::int16_t TPlainDriverFamily::GuardedIntFRArray(std::int32_t Level,
                                                   std::span<std::int16_t> Points) {
    std::int16_t r = 0;
    // The driver writes into a local copy, so a call that throws halfway cannot leave a mixed
    // curve in IntFRBuf. A call that returns, even with an error code, does replace the buffer.
    std::array<std::int16_t, FRArrayPoints> fetched = IntFRBuf;
    try {
        r = Table.Get_IntFR_array(static_cast<std::int16_t>(Level), fetched.data());
        IntFRBuf = fetched;
    } catch (const std::exception&) {
        r = 0;
    }
    std::copy_n(IntFRBuf.begin(), std::min<std::size_t>(FRArrayPoints, Points.size()),
                Points.begin());
    return r;
}

std::int16_t TPlainProductFamily::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                             std::int32_t) {
    return IntFRArray(Level, Points);
}

void TPlainProductFamily::ReadProduct(TParamKind Kind) {
    ReadProductWords(*this, Kind, Words);
}

void TPlainProductFamily::WriteProduct(TParamKind Kind) {
    WriteProductWords(*this, Kind, Words);
}

// ---- labels --------------------------------------------------------------------------------

}  // namespace devbridge

// Option labels the outside families use beside the shared tables.
namespace labels {
const char* const LowCut7[7] = {"200Hz", "500Hz", "750Hz", "1000Hz", "1500Hz", "2000Hz", "3000Hz"};
const char* const HighCut7[7] = {"off", "4000Hz", "3150Hz", "2500Hz", "2000Hz", "1600Hz", "1250Hz"};
// Index i means -4 * i dB here, but MPO7NoLimit puts two special entries first: index 2 is -8dB in
// this table and -4dB in that one.
const char* const MPO7Step4[7] = {"0dB", "-4dB", "-8dB", "-12dB", "-16dB", "-20dB", "-24dB"};
const char* const VCSwitch2[2] = {"VC Disabled", "VC Enabled"};
// The first step is 12 dB and the later ones 3 dB. PreGain4 starts at 18dB, which is index 3 here,
// so the two tables cannot share an index.
const char* const PreGain8[8] = {"0dB", "12dB", "15dB", "18dB", "21dB", "24dB", "27dB", "30dB"};
const char* const PreGain4[4] = {"18dB", "21dB", "24dB", "27dB"};
const char* const Ratio7[7] = {"1:1", "1.14:1", "1.33:1", "1.6:1", "2.0:1", "2.65:1", "4.0:1"};
// Entry i is 1 / (1 - 0.05 * i), rounded: index 10 gives 2:1 and index 15 gives 4:1.
const char* const Ratio16[16] = {"1:1",    "1.05:1", "1.11:1", "1.18:1", "1.25:1", "1.33:1",
                                 "1.43:1", "1.54:1", "1.67:1", "1.82:1", "2:1",    "2.22:1",
                                 "2.5:1",  "2.86:1", "3.33:1", "4:1"};
// Same length as LTH7From45 but one step lower: index 1 is 45dB here and 50dB there.
const char* const LTH7From40[7] = {"40dB", "45dB", "50dB", "55dB", "60dB", "65dB", "70dB"};
const char* const LTH7From45[7] = {"45dB", "50dB", "55dB", "60dB", "65dB", "70dB", "75dB"};
const char* const LTH8[8] = {"40dB", "45dB", "50dB", "55dB", "60dB", "65dB", "70dB", "75dB"};
const char* const NoiseRDC4[4] = {"off", "low", "middle", "high"};
// The inner quotation marks are part of the displayed text.
const char* const FBCNotch7[7] = {"off",        "\"4500Hz\"", "\"4000Hz\"", "\"3500Hz\"",
                                  "\"3000Hz\"", "\"2500Hz\"", "\"2000Hz\""};
// Indexes 9 to 15 are filled with Reserved so that every 4-bit value has a text.
const char* const TimeConstDCD16[16] = {"Single mode - Basic A",
                                        "Single mode - Basic B",
                                        "Single mode - Basic C",
                                        "Dual mode - Basic/Fast A",
                                        "Dual mode - Basic/Fast B",
                                        "Dual mode - Basic/Fast C",
                                        "DCD mode - Basic/Fast/Reach A",
                                        "DCD mode - Basic/Fast/Reach B",
                                        "DCD mode - Basic/Fast/Reach C",
                                        "Reserved",
                                        "Reserved",
                                        "Reserved",
                                        "Reserved",
                                        "Reserved",
                                        "Reserved",
                                        "Reserved"};
// The spacing is uneven, so a band's frequency cannot be computed from its index.
const char* const Bands12[12] = {"250Hz",  "500Hz",  "1000Hz", "1500Hz", "2000Hz", "2500Hz",
                                 "3000Hz", "3500Hz", "4250Hz", "5250Hz", "6250Hz", "7250Hz"};
const char* const SwitchMode2[2] = {"momentary (pushbutton)",
                                    "static (toggle/slide/paddle switch)"};
const char* const DirSpacing8[8] = {"5mm", "6mm", "7mm", "8mm", "9mm", "10mm", "12mm", "14mm"};
const char* const OutMode2[2] = {"switching output on, aux output off",
                                 "switching output off, aux output on"};
const char* const ToneFrequency4[4] = {"500Hz", "1000Hz", "1500Hz", "2000Hz"};
// The two level tables share only their first entry; index 3 is 78dB here and 75dB in the 5 dB
// table.
const char* const ToneLevel4Step6[4] = {"60dB", "66dB", "72dB", "78dB"};
const char* const ToneLevel4Step5[4] = {"60dB", "65dB", "70dB", "75dB"};
const char* const VCRange5[5] = {"50dB", "40dB", "30dB", "20dB", "10dB"};
// Index i stands for -i / 10, so index 31 is -3.1.
const char* const MicCal32[32] = {"0",    "-0.1", "-0.2", "-0.3", "-0.4", "-0.5", "-0.6", "-0.7",
                                  "-0.8", "-0.9", "-1.0", "-1.1", "-1.2", "-1.3", "-1.4", "-1.5",
                                  "-1.6", "-1.7", "-1.8", "-1.9", "-2.0", "-2.1", "-2.2", "-2.3",
                                  "-2.4", "-2.5", "-2.6", "-2.7", "-2.8", "-2.9", "-3.0", "-3.1"};
const char* const CalInput2[2] = {"Preamp 0", "Preamp 1"};
// From index 2 on, entry i is -2 * (i - 1) dB, which makes index 11 -20dB.
const char* const MPO12[12] = {"No limit", "MUO",   "-2dB",  "-4dB",  "-6dB",  "-8dB",
                               "-10dB",    "-12dB", "-14dB", "-16dB", "-18dB", "-20dB"};
const char* const MPO7NoLimit[7] = {"No limit", "MUO", "-4dB", "-8dB", "-12dB", "-16dB", "-20dB"};
const char* const InputMux8[8] = {"TC",       "MIC 1",         "DAI",           "MIC 2",
                                  "Cardioid", "SuperCardioid", "HyperCardioid", "Reserved"};
const char* const BEQGain16Step2[16] = {"0",  "2",  "4",  "6",  "8",  "10", "12", "14",
                                        "16", "18", "20", "22", "24", "26", "28", "30"};
const char* const VCSwitchNoLinear[2] = {"No VC", "Linear mode"};
const char* const PowerOnDelay4[4] = {"3 sec", "5 sec", "10 sec", "15 sec"};
}  // namespace labels
