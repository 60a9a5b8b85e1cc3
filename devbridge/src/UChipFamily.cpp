/*
 * Runs a chip family from its traits tables: record blocks held as raw bytes, a vocabulary that
 * maps parameter names to fields in them, and driver functions that carry the blocks to and from
 * the instrument. Parameter calls go through Lookup and FindParam to a field address, with
 * CurrentPg as the unstated argument that picks the program slot. Edits stay in the object's
 * blocks until SetAllParam or SendParams hands them to the driver; WriteParam and SaveParam then
 * run the driver's own load and lock steps. Both of those refuse until a read has set
 * ReadSinceDetection, and MDAFromInstrument likewise guards the manufacturer block. Guided gain
 * and autofit change parameter words in place and finish by sending them.
 */
#include "UChipFamily.h"

#include <strings.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "UnInterface.h"

namespace devbridge {

namespace {

// A driver's open that found no working box.
constexpr std::int16_t noProgrammer = 1;
// The box libraries' own small codes (2 to 5) read as driver codes; from here on a box code
// (205: HI-PRO firmware older than 2.1) means nothing else.
constexpr std::int16_t firstBoxOwnCode = 200;

// The end is exclusive: in a 256-byte record a 2-byte word fits at 254 but not at 255. An empty
// block fits no word, so a family without a block needs no special case in the readers and
// writers.
bool fits(std::size_t size, std::size_t offset, std::size_t width) {
    return offset + width <= size;
}

// The first test is negated so that NaN, which fails every comparison, lands on the lowest value
// instead of reaching a cast with undefined behaviour. The cast itself truncates, so a caller that
// wants rounding does it beforehand, as GetFRArray does.
std::int16_t clampToInt16(double v) {
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    if (!(v >= lo)) return static_cast<std::int16_t>(lo);
    if (v > hi) return static_cast<std::int16_t>(hi);
    return static_cast<std::int16_t>(v);
}

// A 16- or 32-bit little-endian word of a record; 0 when it lies outside.
std::int32_t wordOf(std::span<const std::byte> record, TRecordWord w) {
    if (!fits(record.size(), w.Offset, w.Width)) return 0;
    if (w.Width == 4) {
        std::int32_t v;
        std::memcpy(&v, record.data() + w.Offset, 4);
        return v;
    }
    // The 16-bit word is signed and widens with its sign: bytes FF FF come back as -1, not 65535.
    // Copying the bytes also spares the offset from having to be aligned.
    std::int16_t v;
    std::memcpy(&v, record.data() + w.Offset, 2);
    return v;
}

// Runs the bound steps in order up to the first that fails; that step's code, else 0. A step
// after a failed one would work on what the failure left (a stale read, a half-loaded block).
std::int16_t runSteps(std::initializer_list<const std::function<std::int16_t()>*> steps) {
    // A step the driver table leaves unbound is skipped and counts as success, so a list may name
    // functions that some drivers lack. The steps are passed by address, so they must outlive the
    // call.
    for (const auto* step : steps) {
        if (!*step) continue;
        if (const std::int16_t r = (*step)(); r != 0) return r;
    }
    return 0;
}

// The first non-zero code of a sequence whose later steps still run.
void keepFirstFailure(std::int16_t& first, std::int16_t code) {
    // With codes 0, 3 and 5 in turn the caller ends up with 3: a later failure does not hide the
    // earlier one, and a later success does not clear it.
    if (first == 0) first = code;
}

std::int32_t roundHalfEven(double v) {
    return static_cast<std::int32_t>(std::nearbyint(v));
}

// A family's tables address its own records; a wrong offset is a programming error that must
// not turn into a write outside the block.
void checkTraits(const TFamilyTraits& traits) {
    // Gives the size the traits declare for a block, so the tables are checked before any field is
    // addressed. A block the family lacks has size 0, and any field placed in it fails the check.
    auto sizeOf = [&](TBlockKind kind) {
        switch (kind) {
            case TBlockKind::Config:
                return traits.ConfigSize;
            case TBlockKind::Params:
                return traits.ParamsSize;
            case TBlockKind::MDA:
                return traits.MDASize;
        }
        return std::size_t{0};
    };
    // A per-program field is an array of 16-bit words, one per slot, so its whole run has to fit:
    // with 4 slots a field at offset 40 needs bytes 40 to 47. The floor of 1 still checks one word
    // when the traits give no slots.
    const std::size_t perProgram = 2 * static_cast<std::size_t>(std::max(traits.ProgramSlots, 1));
    for (const TParamDef& def : traits.Vocabulary) {
        for (std::uint16_t offset : def.Offsets)
            if (!fits(sizeOf(def.Block), offset, def.PerProgram ? perProgram : 2))
                throw std::logic_error(std::string("vocabulary field outside its block: ") +
                                       def.Name);
    }
    if (!fits(traits.ConfigSize, traits.ProgramCountOffset, 2))
        throw std::logic_error("program count outside the configuration");
    if (traits.ProgramType &&
        !fits(sizeOf(traits.ProgramType->Block), traits.ProgramType->Word.Offset,
              traits.ProgramType->Word.Width))
        throw std::logic_error("program-type word outside its block");
}

}  // namespace

// Builds the traits for a pass code on the first request and hands back the same object on later
// ones. The slot holds a pointer, so the traits keep their address however the cache arranges its
// slots. If Make throws, the slot stays empty and the next request tries again.
const TFamilyTraits& KeptTraits(TTraitsCache& Cache, std::int32_t PassCode,
                                TFamilyTraits (*Make)(std::int32_t)) {
    auto& slot = Cache[PassCode];
    if (!slot) slot = std::make_unique<TFamilyTraits>(Make(PassCode));
    return *slot;
}

// The blocks start zero-filled at the sizes the traits give and keep those sizes, since drivers
// write into them through bare pointers. A size of 0 for the manufacturer data leaves MDA empty,
// which the other methods take to mean that the family has no such block.
TChipFamily::TChipFamily(const TFamilyTraits& FamilyTraits, TFamilyDriver FamilyDriver)
    : Traits(FamilyTraits),
      Driver(std::move(FamilyDriver)),
      Config(FamilyTraits.ConfigSize),
      Params(FamilyTraits.ParamsSize),
      ParamsUndo(FamilyTraits.ParamsSize),
      ParamsBackup(FamilyTraits.ParamsSize),
      ConfigBackup(FamilyTraits.ConfigSize),
      MDA(FamilyTraits.MDASize),
      MDABackup(FamilyTraits.MDASize) {
    // Throws on a bad table, so construction fails before a method can use a wrong offset. Later
    // code relies on this: FindParam computes field addresses without checking them against the
    // block size again.
    checkTraits(Traits);
    for (const auto& [type, input] : Traits.PgTypePairs) PgTypeMap.AddItem(type, input);
    DllType = Traits.DllType;
}

// ---- blocks -------------------------------------------------------------------------------

std::span<std::byte> TChipFamily::Block(TBlockKind Kind) {
    // The span views the live block, so writes through it change the object. It lasts until the
    // block's storage is replaced, as ReadParam, FetchMDA and a successful fetch inside
    // SetManfData do; the same holds for addresses that FindParam takes from it.
    switch (Kind) {
        case TBlockKind::Config:
            return Config;
        case TBlockKind::Params:
            return Params;
        case TBlockKind::MDA:
            return MDA;
    }
    return {};
}

std::span<std::byte> TChipFamily::BackupBlock(TBlockKind Kind) {
    switch (Kind) {
        case TBlockKind::Config:
            return ConfigBackup;
        case TBlockKind::Params:
            return ParamsBackup;
        case TBlockKind::MDA:
            return MDABackup;
    }
    return {};
}

// Hands the given bytes to the driver and leaves the object's own block unchanged. The size has to
// match exactly, because the driver gets a pointer without a length and would read past a shorter
// record.
std::int16_t TChipFamily::SendBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    auto own = Block(Kind);
    if (own.empty() || Data.size() != own.size()) return rcNoChip;
    // The driver's setter takes a mutable record; it gets a copy so the caller's stays as it was.
    std::vector<std::byte> copy(Data.begin(), Data.end());
    switch (Kind) {
        case TBlockKind::Config:
            return Driver.SetConfig(1, copy.data());
        case TBlockKind::Params:
            return Driver.SetParams(1, copy.data());
        case TBlockKind::MDA:
            return Driver.SetMDA(1, copy.data());
    }
    return rcNoChip;
}

// A manufacturer-data block taken from elsewhere was not read from this ear's instrument.
bool TChipFamily::PutBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    if (!TChipOperation::PutBlock(Kind, Data)) return false;
    if (Kind == TBlockKind::MDA) MDAFromInstrument = false;
    return true;
}

// The undo copy and its kept flag travel together; swapping one alone could let UndoAutofit
// restore a blank copy. Nothing happens for another kind of object, for the object itself, or when
// the parameter records differ in size.
void TChipFamily::ExchangeUndo(TChipOperation& Other) {
    auto* other = dynamic_cast<TChipFamily*>(&Other);
    if (other == nullptr || other == this || other->ParamsUndo.size() != ParamsUndo.size()) return;
    std::swap(ParamsUndo, other->ParamsUndo);
    std::swap(ParamsUndoKept, other->ParamsUndoKept);
}

// The origin flag is saved beside the block and cleared for the time foreign bytes are in place,
// so WriteMDAToInstrument refuses to burn them. There is one saved flag, so a swap has to be
// restored before the next one of this kind, or the original flag is lost.
std::int16_t TChipFamily::SwapInBlock(TBlockKind Kind, std::span<const std::byte> Data) {
    if (Kind == TBlockKind::MDA) {
        MDAFromInstrumentBackup = MDAFromInstrument;
        MDAFromInstrument = false;
    }
    return TChipOperation::SwapInBlock(Kind, Data);
}

void TChipFamily::RestoreBlock(TBlockKind Kind) {
    TChipOperation::RestoreBlock(Kind);
    if (Kind == TBlockKind::MDA) MDAFromInstrument = MDAFromInstrumentBackup;
}

std::int32_t TChipFamily::ReadWord(TBlockKind Kind, TRecordWord Word) {
    return wordOf(Block(Kind), Word);
}

// A word outside the block is dropped without a sign, the counterpart of ReadWord giving 0 there.
// Except at width 4 the low 16 bits are stored: 70000 would be kept as 4464.
void TChipFamily::WriteWord(TBlockKind Kind, TRecordWord Word, std::int32_t Value) {
    auto block = Block(Kind);
    if (!fits(block.size(), Word.Offset, Word.Width)) return;
    if (Word.Width == 4) {
        std::memcpy(block.data() + Word.Offset, &Value, 4);
    } else {
        const auto v = static_cast<std::int16_t>(Value);
        std::memcpy(block.data() + Word.Offset, &v, 2);
    }
}

// Offset is the field's word for program 0, and the others follow at 2 bytes apiece: a field at 40
// has program 3 at 46. An invalid program reads as 0, and SetProgramWord ignores it, so neither
// can stray into a neighbouring field.
std::int16_t TChipFamily::ProgramWord(std::uint16_t Offset, std::int32_t Pg) {
    if (!ValidProgram(Pg)) return 0;
    return static_cast<std::int16_t>(
        ReadWord(TBlockKind::Params, {static_cast<std::uint16_t>(Offset + 2 * Pg), 2}));
}

void TChipFamily::SetProgramWord(std::uint16_t Offset, std::int32_t Pg, std::int16_t Value) {
    if (ValidProgram(Pg))
        WriteWord(TBlockKind::Params, {static_cast<std::uint16_t>(Offset + 2 * Pg), 2}, Value);
}

// The configuration word is used as the highest program index, not as a number of programs: 3
// means programs 0 to 3, and a blank configuration's 0 means one program. The cap keeps a corrupt
// word from running past the slots, and a negative word makes the callers' loops run zero times.
std::int32_t TChipFamily::HighestProgram() {
    const std::int32_t highest = ReadWord(TBlockKind::Config, {Traits.ProgramCountOffset, 2});
    return std::min(highest, Traits.ProgramSlots - 1);
}

// ---- vocabulary ---------------------------------------------------------------------------

const TParamDef* TChipFamily::Lookup(const char* Name) const {
    if (Name == nullptr) return nullptr;
    for (const TParamDef& def : Traits.Vocabulary)
        if (strcasecmp(def.Name, Name) == 0) return &def;
    return nullptr;
}

// Sets the option labels and range that GetParamDetail reports. Without an explicit range the
// labels' indexes serve, so four labels give 0 to 3. A name without labels leaves the earlier
// detail untouched, and a labels-only name changes the labels but not the range.
void TChipFamily::FillDetail(const TParamDef& Def) {
    if (Def.Labels.empty()) return;
    SetOptionLabels(Def.Labels);
    if (Def.Kind == TParamKind::LabelsOnly) return;
    if (Def.Range) {
        Detail.Min = Def.Range->first;
        Detail.Max = Def.Range->second;
    } else {
        Detail.Max = Def.Labels.Count - 1;
        Detail.Min = 0;
    }
}

// Turns a name into a field address for CurrentPg, filling the detail on the way. Element is both
// input and output: it asks for an element or, as paramIndexScalar, for the whole field, and comes
// back as paramIndexEnd for an unknown or unsupported name. Wide in the result marks 32-bit
// values, which callers must not copy as 16-bit ones.
TLocated TChipFamily::FindParam(const char* Name, std::int32_t& Element) {
    const TParamDef* def = Lookup(Name);
    if (def == nullptr || def->Kind == TParamKind::Unsupported) {
        Element = paramIndexEnd;
        return {};
    }
    FillDetail(*def);
    switch (def->Kind) {
        case TParamKind::ProductID:
            // Refreshes the member from the record's words before its address is given out, so the
            // caller sees what the blocks hold now. These addresses point at object members, not
            // into a block, which is why ApplyRecord has to call WriteProduct after changing one.
            ReadProduct(def->Kind);
            return {&ProductID, true};
        case TParamKind::ProductSN:
            ReadProduct(def->Kind);
            return {&ProductSN, true};
        case TParamKind::ProductPG:
            ReadProduct(def->Kind);
            return {&ProductPG, true};
        case TParamKind::Value:
            break;
        default:
            // The name is known but has no field of its own. Element stays as passed, so
            // GetParamDetail still reports success with the labels just filled in.
            return {};
    }
    if (def->Offsets.empty()) return {};
    // A program outside the record's slots has no field to address.
    if (def->PerProgram && !ValidProgram(CurrentPg)) return {};
    auto block = Block(def->Block);
    auto fieldAt = [&](std::size_t k) {
        std::size_t offset =
            def->Offsets[k] + (def->PerProgram ? 2 * static_cast<std::size_t>(CurrentPg) : 0);
        return static_cast<void*>(block.data() + offset);
    };
    const auto n = static_cast<std::int32_t>(def->Offsets.size());
    // A field with a single offset ignores the requested element, so a scalar can be asked for
    // with any index.
    if (n == 1) return {fieldAt(0), false};
    if (Element >= 0 && Element < n) return {fieldAt(static_cast<std::size_t>(Element)), false};
    if (Element == paramIndexScalar) {
        // The elements may lie apart in the record, so they are gathered into one widened array,
        // and Element becomes its length. It is a copy for reading: to change an element in the
        // record, ask for it by its index. The next such request reuses the buffer.
        ElementBuf.resize(static_cast<std::size_t>(n));
        for (std::int32_t k = 0; k < n; ++k) {
            std::int16_t v;
            std::memcpy(&v, fieldAt(static_cast<std::size_t>(k)), 2);
            ElementBuf[static_cast<std::size_t>(k)] = v;
        }
        Element = n;
        return {ElementBuf.data(), true};
    }
    return {};
}

// Hooks for families that keep product words in their blocks, as BrannicNR does. Without an
// override, FindParam hands out the product members as they stand, and storing one changes no
// block.
void TChipFamily::ReadProduct(TParamKind) {}
void TChipFamily::WriteProduct(TParamKind) {}

// Program types are packed four bits apiece, with program 0 lowest: in 0x4321 program 1 has type
// 2. A 16-bit word thus serves programs 0 to 3 and a 32-bit one 0 to 7; beyond that the answer is
// 0. Traits.ProgramType must be set, which GetParam and ApplyRecord test first.
std::int16_t TChipFamily::ProgramTypeOf(std::int32_t Pg) {
    const TProgramTypeTraits& pt = *Traits.ProgramType;
    if (!ValidProgram(Pg) || 4 * Pg + 4 > pt.Word.Width * 8) return 0;
    const auto word = static_cast<std::uint32_t>(ReadWord(pt.Block, pt.Word));
    return static_cast<std::int16_t>((word >> (4 * Pg)) & 0xF);
}

void TChipFamily::SetProgramType(std::int32_t Pg, std::int32_t Type) {
    const TProgramTypeTraits& pt = *Traits.ProgramType;
    if (!ValidProgram(Pg) || 4 * Pg + 4 > pt.Word.Width * 8) return;
    auto word = static_cast<std::uint32_t>(ReadWord(pt.Block, pt.Word));
    // Clears the program's four bits and puts the new type there, leaving the other programs
    // alone: type 5 for program 2 turns 0x4321 into 0x4521. The work is done unsigned because the
    // top program's bits reach the sign bit of a 32-bit word.
    word = (word & ~(0xFu << (4 * Pg))) | ((static_cast<std::uint32_t>(Type) & 0xF) << (4 * Pg));
    WriteWord(pt.Block, pt.Word, static_cast<std::int32_t>(word));
}

// The return code is 0 even for a name that is not known; the caller tells from Count, which is
// then paramIndexEnd. The program type takes its own path because it is worked out from the stored
// type and the program's input field rather than read from one field.
std::int16_t TChipFamily::GetParam(const char* Name, void*& Address, std::int32_t& Count) {
    const TParamDef* def = Lookup(Name);
    if (def && def->Kind == TParamKind::ProgramType && Traits.ProgramType) {
        const TProgramTypeTraits& pt = *Traits.ProgramType;
        std::int32_t element = paramIndexScalar;
        const std::int16_t stored = ProgramTypeOf(CurrentPg);
        std::int16_t answer = stored;
        if (TLocated input = FindParam(pt.InputName, element); input && !input.Wide) {
            std::int16_t c;
            std::memcpy(&c, input.Address, 2);
            // The first rule that lists the input decides, and later ones are not consulted. Take
            // a rule with input 2, kept type 5 and derived type 1: on input 2 a stored 5 is
            // answered as 5, while a stored 3 is answered as 1.
            for (const TProgramTypeRule& rule : ProgramTypeRules()) {
                if (std::find(rule.Inputs.begin(), rule.Inputs.end(), c) == rule.Inputs.end())
                    continue;
                // Answered only: the word is the instrument's own (a factory word on some), and
                // a read never changes what the next write sends.
                if (std::find(rule.Kept.begin(), rule.Kept.end(), stored) == rule.Kept.end())
                    answer = rule.Derived;
                break;
            }
        }
        // Looking up the input field above may have filled the detail with that field's labels and
        // range, so the program type's own are put back here.
        FillDetail(*def);
        ProgramTypeValue = answer;
        Address = &ProgramTypeValue;
        Count = 1;
        MDAEditing = false;
        return 0;
    }
    Count = paramIndexScalar;
    TLocated at = FindParam(Name, Count);
    // FindParam leaves the scalar marker in place for a single field, and that becomes a count of
    // 1. An array has already set its length, and the end marker for an unknown name passes
    // through.
    if (Count == paramIndexScalar) Count = 1;
    Address = at.Address;
    MDAEditing = false;
    return 0;
}

std::int16_t TChipFamily::GetParamDetail(const char* Name, TPA*& Address) {
    // Element 0 asks for one field, so an array parameter is not gathered into the shared buffer
    // just to learn its range.
    std::int32_t element = 0;
    FindParam(Name, element);
    Address = &Detail;
    // A name the family does not know leaves the detail of the name asked before: a caller
    // must not take that range for this name's.
    return element == paramIndexEnd ? static_cast<std::int16_t>(rcNotAvailable) : 0;
}

void TChipFamily::StoreValue(const TLocated& At, std::int32_t Value) {
    const auto low = static_cast<std::int16_t>(Value);
    std::memcpy(At.Address, &low, 2);
}

// Applies one change to CurrentPg, which SetParam sets beforehand. Nothing is sent from here: the
// change lands in the object's blocks, and MDAChanged tells SetParam whether a burn is due. A name
// that cannot be located is passed over without an error.
void TChipFamily::ApplyRecord(const TParamRec& Record) {
    const TParamDef* def = Lookup(Record.Name);
    // Only a record that changes the manufacturer data marks the block for writing back.
    const std::vector<std::byte> mdaBefore = MDA;
    auto markIfChanged = [&] {
        if (MDA != mdaBefore) MDAChanged = true;
    };
    if (def && def->Kind == TParamKind::ProgramType && Traits.ProgramType) {
        if (!ValidProgram(CurrentPg)) return;
        SetProgramType(CurrentPg, Record.Value);
        markIfChanged();
        // Choosing a program type also sets the program's input field. The type is looked up as
        // text in the map the constructor filled from PgTypePairs, and a type without an entry
        // there gets UnmappedInput.
        std::string mapped = PgTypeMap.GetValue(std::to_string(Record.Value));
        std::int32_t input = Traits.ProgramType->UnmappedInput;
        if (!mapped.empty()) input = std::atoi(mapped.c_str());
        std::int32_t element = Record.Index;
        if (TLocated at = FindParam(Traits.ProgramType->InputName, element)) StoreValue(at, input);
        return;
    }
    if (def && (def->Kind == TParamKind::ProductID || def->Kind == TParamKind::ProductSN ||
                def->Kind == TParamKind::ProductPG)) {
        std::int32_t element = Record.Index;
        if (TLocated at = FindParam(Record.Name, element)) {
            // Product values are 32 bits wide, so all four bytes are copied here, unlike
            // StoreValue, which writes 16. WriteProduct then carries the member into the family's
            // words, and the comparison must come after it to notice a change in the manufacturer
            // block.
            std::memcpy(at.Address, &Record.Value, 4);
            WriteProduct(def->Kind);
            markIfChanged();
        }
        return;
    }
    std::int32_t element = Record.Index;
    if (TLocated at = FindParam(Record.Name, element)) StoreValue(at, Record.Value);
    if (def && def->MarksMDA) markIfChanged();
}

// Applies the records in order, so a later one wins over an earlier one for the same field.
// However many touch the manufacturer data, the instrument is burnt once, at the end. Parameter
// and configuration changes stay in the object until SetAllParam sends them. The result is the
// burn's code, or 0 when there was none.
std::int16_t TChipFamily::SetParam(std::span<const TParamRec> Records) {
    const std::int32_t saved = CurrentPg;
    MDAEditing = !MDA.empty();
    MDAChanged = false;
    for (const TParamRec& record : Records) {
        if (record.Pg == -1) {
            // Program -1 means every program the configuration has. The limit is read again for
            // each such record, so an earlier record that changed the count word already takes
            // effect here.
            const std::int32_t highest = HighestProgram();
            for (std::int32_t p = 0; p <= highest; ++p) {
                CurrentPg = p;
                ApplyRecord(record);
            }
        } else {
            CurrentPg = record.Pg;
            ApplyRecord(record);
        }
    }
    CurrentPg = saved;
    std::int16_t r = 0;
    if (MDAChanged) r = WriteMDAToInstrument();
    MDAEditing = false;
    MDAChanged = false;
    return r;
}

// Burns the manufacturer block in a fixed order: select the ear, let Prepare bring in the
// instrument's data, hand over the block, load and lock it, then turn the audio on. The first
// failure skips the remaining steps. Prepare is called without a test, so it must not be empty.
std::int16_t TChipFamily::BurnMDA(const std::function<std::int16_t()>& Prepare) {
    if (WithoutInstrument()) return static_cast<std::int16_t>(rcNotAvailable);
    if (Ear != channelLeft && Ear != channelRight) return rcNoChip;
    // The driver keeps one selected ear for both objects of the family: the block goes to this
    // object's ear whichever the driver had.
    std::int16_t r = Driver.SetRLChannel(static_cast<std::int16_t>(Ear));
    if (r == 0) r = Prepare();
    // The block's address is taken after Prepare has run, because SetManfData's Prepare may
    // replace MDA with the freshly fetched one.
    if (r == 0) r = Driver.SetMDA(1, MDA.data());
    if (r == 0) r = runSteps({&Driver.LoadMDA, &Driver.LockMDA});
    if (r == 0) r = Driver.AudioOn(static_cast<std::int16_t>(CurrentPg));
    // Runs after a failure too, so the driver is not left on this ear while the facade works with
    // the other. Its code is ignored, so the result still tells how the burn went.
    const std::int32_t current = Facade().CurrentSide;
    if (current != Ear && (current == channelLeft || current == channelRight))
        Driver.SetRLChannel(static_cast<std::int16_t>(current));
    return r;
}

std::int16_t TChipFamily::WriteMDAToInstrument() {
    // The values stay in the object; an ear without an instrument has nothing to burn.
    if (WithoutInstrument()) return 0;
    // A block that was never read from this ear's instrument would burn zeros or another
    // instrument's factory words.
    if (!MDAFromInstrument) return rcNoChip;
    // Prepare reads the instrument into the driver but does not call FetchMDA: fetching would
    // overwrite the edits in this object that are about to be burnt.
    return BurnMDA([this] { return runSteps({&Driver.ReadMDA}); });
}

// ---- driver operations --------------------------------------------------------------------

std::int16_t TChipFamily::SetInterfaceType(std::int32_t Type) {
    const std::int16_t r = Driver.SetInterfaceType(static_cast<std::int16_t>(Type));
    Facade().InterfaceType = Type;
    return r;
}

std::int16_t TChipFamily::SetRLChannel(std::int32_t Side) {
    // The facade notes the side whatever the driver answers. BurnMDA relies on that note to put
    // the driver back on the right ear, while its own driver calls leave the note alone.
    const std::int16_t r = Driver.SetRLChannel(static_cast<std::int16_t>(Side));
    Facade().CurrentSide = Side;
    return r;
}

std::int16_t TChipFamily::Initialize() {
    const std::int16_t r = Driver.Initialize();
    // The driver answers a box that refused to open as "no programmer" and keeps the box's own
    // code (205: firmware too old) aside; that code tells the clinician what to do.
    if (r == noProgrammer && Driver.LastInterfaceError) {
        const std::int16_t box = Driver.LastInterfaceError();
        // With a driver answer of 1, a box code of 205 is returned as 205, while a box code of 3
        // is dropped and the caller gets 1, since 3 would be taken for a driver code.
        if (box >= firstBoxOwnCode) return box;
    }
    return r;
}

std::int16_t TChipFamily::Detect(TDetectRec& Rec) {
    const TDetectLayout& layout = Traits.DetectData;
    // The buffer has at least 256 bytes even when the layout declares fewer, because the driver
    // gets no length to stay within. It starts zeroed, and a layout word beyond its end reads as
    // 0.
    std::vector<std::byte> data(std::max<std::size_t>(layout.Size, 256));
    const std::int16_t r = Driver.Detect(data.data());
    // A failed detection leaves PlatformId and the caller's record as they were.
    if (r != 0) return r;
    auto word = [&](TRecordWord w) { return wordOf(data, w); };
    PlatformId = word(layout.Platform_ID);
    Rec.ManfID = static_cast<std::int16_t>(word(layout.MANF_ID));
    Rec.ProductID = ProductWord(word(layout.MANF_reserve_2));
    Rec.ProductSN = ProductSerial(word(layout.MANF_reserve_3), word(layout.MANF_reserve_4));
    return 0;
}

std::int16_t TChipFamily::AudioOn() {
    return Driver.AudioOn(static_cast<std::int16_t>(CurrentPg));
}
std::int16_t TChipFamily::Mute() {
    return Driver.Mute();
}

// Hands the object's blocks to the driver. WriteParam takes nothing from the object, so this has
// to come first for edits to reach the instrument. The later blocks are sent even when an earlier
// one is refused, and the first failure is reported.
std::int16_t TChipFamily::SetAllParam() {
    std::int16_t r = Driver.SetParams(1, Params.data());
    keepFirstFailure(r, Driver.SetConfig(1, Config.data()));
    if (Traits.SetAllSendsMDA && !MDA.empty()) keepFirstFailure(r, Driver.SetMDA(1, MDA.data()));
    return r;
}

std::int16_t TChipFamily::WriteParam(std::int32_t) {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return runSteps({&Driver.LoadParams, &Driver.LoadConfig});
}

// A family without the block or without a getter answers 0, as nothing went wrong. The driver
// fills a copy, so a refused pass code or a failed call leaves MDA unchanged.
std::int16_t TChipFamily::FetchMDA() {
    if (MDA.empty() || !Driver.GetMDA) return 0;
    std::vector<std::byte> fetched = MDA;
    const std::int16_t r = Driver.GetMDA(Traits.FactoryPassCode, 1, fetched.data());
    if (r == 0) MDA = std::move(fetched);
    return r;
}

// Answers 5 while the instrument has not been read, so that WriteParam and SaveParam do not
// replace its settings with blocks that never came from it. Simulation and an ear without an
// instrument have nothing to protect.
std::int16_t TChipFamily::MayWriteInstrument() const {
    constexpr std::int16_t notRead = 5;
    if (ReadSinceDetection || WithoutInstrument() || Facade().InterfaceType == typeSimulation)
        return 0;
    return notRead;
}

std::int16_t TChipFamily::ReadInstrument() {
    if (MDA.empty()) return runSteps({&Driver.ReadParams, &Driver.ReadConfig});
    return runSteps({&Driver.ReadParams, &Driver.ReadConfig, &Driver.ReadMDA});
}

// Reads the instrument into the driver, then takes the blocks over from the driver. When the first
// stage fails the object keeps everything it had. Parameters and configuration are accepted
// separately, so one can be new while the other stays old and the code tells of the failure.
std::int16_t TChipFamily::ReadParam() {
    std::int16_t r = ReadInstrument();
    if (r != 0) return r;
    ReadSinceDetection = true;
    // A block the driver cannot hand over stays as it was.
    std::vector<std::byte> params = Params, config = Config;
    r = Driver.GetParams(1, params.data());
    if (r == 0) Params = std::move(params);
    const std::int16_t c = Driver.GetConfig(1, config.data());
    if (c == 0) Config = std::move(config);
    keepFirstFailure(r, c);
    // Another pass code keeps the block and is not a failure of the read.
    if (FetchMDA() == 0 && !MDA.empty()) MDAFromInstrument = true;
    return r;
}

// Leaves the object's Params alone, so edits not yet sent survive, while the configuration and
// manufacturer data are refreshed. Those two are fetched even after a failed read, and
// MDAFromInstrument is then cleared, which blocks a later burn.
std::int16_t TChipFamily::ReadParamOnly() {
    const std::int16_t r = ReadInstrument();
    if (r == 0) ReadSinceDetection = true;
    Driver.GetConfig(1, Config.data());
    // After a failed read the driver's copy is not known to be the instrument's.
    if (FetchMDA() == 0 && !MDA.empty()) MDAFromInstrument = r == 0;
    return r;
}

std::int16_t TChipFamily::SaveParam() {
    if (const std::int16_t r = MayWriteInstrument(); r != 0) return r;
    return runSteps({&Driver.LockParams, &Driver.LockConfig});
}

std::int16_t TChipFamily::SetMicResponse(std::span<const std::int32_t> Values) {
    // Copies no more than the caller gave, the driver expects or the buffer holds. A short list
    // leaves the earlier numbers in the rest of the buffer, and the driver gets the whole of it.
    // GetFRArray keeps its curve in the same buffer.
    const std::size_t n = std::min({Values.size(), Traits.ResponseValues, ResponseBuf.size()});
    std::copy_n(Values.begin(), n, ResponseBuf.begin());
    return Driver.SetMicResponse(ResponseBuf.data());
}

std::int16_t TChipFamily::SetRecResponse(std::span<const std::int32_t> Values) {
    const std::size_t n = std::min({Values.size(), Traits.ResponseValues, ResponseBuf.size()});
    std::copy_n(Values.begin(), n, ResponseBuf.begin());
    return Driver.SetRecResponse(ResponseBuf.data());
}

// Gives the curve in tenths: 63.27 becomes 633. When the driver throws, the answer is 0 and the
// points come from what the buffer last held. A shorter Points gets the leading values, and a
// longer one keeps its remaining entries.
std::int16_t TChipFamily::GetFRArray(std::int32_t Level, std::span<std::int16_t> Points,
                                     std::int32_t) {
    std::int16_t r = 0;
    auto fetched = ResponseBuf;  // a driver that throws leaves the last curve
    try {
        r = Driver.GetFRArray(static_cast<std::int16_t>(Level),
                              reinterpret_cast<float*>(fetched.data()));
        // The buffer holds integers, but the driver writes floats into it, so from here on its
        // entries are float bit patterns. They are turned back with bit_cast below; a plain
        // conversion would give meaningless numbers.
        ResponseBuf = fetched;
    } catch (const std::exception&) {
        r = 0;
    }
    std::array<std::int16_t, FRArrayPoints> tenths{};
    for (int i = 0; i < FRArrayPoints; ++i)
        tenths[i] = clampToInt16(
            std::nearbyint(static_cast<double>(std::bit_cast<float>(ResponseBuf[i])) * 10.0));
    std::copy_n(tenths.begin(), std::min<std::size_t>(FRArrayPoints, Points.size()),
                Points.begin());
    return r;
}

std::int16_t TChipFamily::TestTone(std::int32_t, std::int32_t, std::int32_t) {
    return rcNoChip;
}

std::int16_t TChipFamily::SetCurrentPg(std::int32_t Pg) {
    const std::int16_t r = Driver.SetActiveProgram(static_cast<std::int16_t>(Pg));
    // A refused switch leaves the driver on the program it had: every later write, burn and
    // audio-on goes by this one. CF2 brings back answers to reading commands only, so its
    // switch goes out unacknowledged (2); the program's values are still the ones read.
    const bool unacknowledged = r == 2 && Facade().InterfaceType == typeCF2;
    if (r == 0 || unacknowledged) CurrentPg = Pg;
    return r;
}

std::int16_t TChipFamily::GetCurrentPg(std::int16_t* Pg) {
    std::int16_t scratch = 0;
    return Driver.GetActiveProgram(Pg ? Pg : &scratch);
}

// The driver behind a fit-mode ear holds the other ear's configuration: the count is the
// object's own.
std::int16_t TChipFamily::SetProgramNo(std::int16_t Count) {
    const bool driver = !WithoutInstrument();
    // Takes the driver's configuration first, so that the count is the one word that differs when
    // it goes back. This replaces the object's Config, including changes that were not yet sent.
    if (driver) Driver.GetConfig(1, Config.data());
    WriteWord(TBlockKind::Config, {Traits.ProgramCountOffset, 2}, Count);
    return driver ? Driver.SetConfig(1, Config.data()) : std::int16_t{0};
}

std::int16_t TChipFamily::GetProgramNo(std::int32_t* Count) {
    const std::int16_t r =
        WithoutInstrument() ? std::int16_t{0} : Driver.GetConfig(1, Config.data());
    // The count comes from the object's block even when the refresh failed; the return code is
    // what tells the two cases apart. Count may be null when just the code is wanted.
    if (Count) *Count = ReadWord(TBlockKind::Config, {Traits.ProgramCountOffset, 2});
    return r;
}

std::int16_t TChipFamily::ChipClose() {
    return Driver.Close();
}
std::int16_t TChipFamily::Connected() {
    return Driver.Connected();
}

std::int16_t TChipFamily::SetPlatformId(std::int32_t) {
    // The argument is ignored: the driver is given the id from the family's traits. The object
    // notes it too, and RunAutofit later passes that PlatformId to the driver's fit.
    const std::int16_t r = Driver.SetPlatformId(static_cast<std::int16_t>(Traits.FamilyPlatformId));
    PlatformId = Traits.FamilyPlatformId;
    return r;
}

// ---- guided gain --------------------------------------------------------------------------

std::int16_t TChipFamily::SendParams() {
    return Driver.SetParams(1, Params.data());
}

// Applies a gain slot's steps to one program, or to all of them for -1, and sends the parameters
// to the driver. Records serves both ways: the first entry's Pg names the program on entry, and
// the array is then overwritten with the changes made. An empty array is refused with 1, as it
// names no program.
std::int16_t TChipFamily::RunGuidedGain(TGuidedGainSlot Slot, std::int16_t Step,
                                        std::span<TParamRec> Records) {
    const std::vector<TGainStep>& steps = Traits.GuidedGain[Slot];
    if (steps.empty()) return static_cast<std::int16_t>(rcNotAvailable);
    if (Records.empty()) return 1;
    std::int32_t from = Records[0].Pg;
    std::int32_t to = from;
    if (from == -1) {
        from = 0;
        to = HighestProgram();
    } else if (!ValidProgram(from)) {
        from = 0;  // nothing to change; "from - 1" would overflow for the lowest integer
        to = -1;
    }
    std::size_t perProgram = 0;
    // Counts the records one program can produce: a step with a negative First is a scalar and
    // takes one, and a step over elements 0 to 5 takes six. With six per program, an array of 14
    // holds two programs and the third is not started, so no program is changed without being
    // reported.
    for (const TGainStep& step : steps)
        perProgram += step.First < 0 ? 1 : static_cast<std::size_t>(step.Last - step.First + 1);
    const std::int32_t saved = CurrentPg;
    std::size_t written = 0;
    for (std::int32_t p = from; p <= to; ++p) {
        // A program whose changes the caller's array cannot hold is left as it is.
        if (written + perProgram > Records.size()) break;
        CurrentPg = p;
        for (const TGainStep& step : steps) {
            const bool scalar = step.First < 0;
            const std::int32_t first = scalar ? -1 : step.First;
            const std::int32_t last = scalar ? -1 : step.Last;
            for (std::int32_t e = first; e <= last; ++e) {
                std::int32_t element = scalar ? 0 : e;
                TLocated at = FindParam(step.Param, element);
                // A name the family lacks, or a 32-bit value, is skipped, so one step table can
                // name parameters that are not present everywhere. The program then yields fewer
                // records than were counted.
                if (!at || at.Wide) continue;
                std::int16_t v;
                std::memcpy(&v, at.Address, 2);
                // The sum is made in 32 bits and bounded before it is stored: 10 plus a step of 5
                // with an upper bound of 12 gives 12. For a change that neither adds nor
                // subtracts, Step is itself the new value.
                std::int32_t n = step.Change == TGainChange::Add        ? v + Step
                                 : step.Change == TGainChange::Subtract ? v - Step
                                                                        : Step;
                if (step.Bounded) n = std::clamp<std::int32_t>(n, step.Low, step.High);
                StoreValue(at, n);
                if (written < Records.size()) {
                    TParamRec& out = Records[written++];
                    out.Name = step.Param;
                    out.Value = n;
                    out.Index = scalar ? paramIndexScalar : e;
                    out.Pg = static_cast<std::int16_t>(p);
                }
            }
        }
    }
    CurrentPg = saved;
    // The end marker is written when there is room for it. An array filled to its last entry has
    // none, so a reader must also stop at the array's size.
    if (written < Records.size()) Records[written].Index = paramIndexEnd;
    return SendParams();
}

std::int16_t TChipFamily::doLowGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggLowGain, S, R);
}
std::int16_t TChipFamily::doHighGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggHighGain, S, R);
}
std::int16_t TChipFamily::doHGainOver4K(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggHGainOver4K, S, R);
}
std::int16_t TChipFamily::doHGainOver3K(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggHGainOver3K, S, R);
}
std::int16_t TChipFamily::doOverallGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggOverallGain, S, R);
}
std::int16_t TChipFamily::doMPO(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggMPO, S, R);
}
std::int16_t TChipFamily::doLHGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggLHGain, S, R);
}
std::int16_t TChipFamily::doHHGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggHHGain, S, R);
}
std::int16_t TChipFamily::doFBCEnable(std::int16_t V, std::span<TParamRec> R) {
    return RunGuidedGain(ggFBCEnable, V, R);
}
std::int16_t TChipFamily::doSetHGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggSetHGain, S, R);
}
std::int16_t TChipFamily::doSetLGain(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggSetLGain, S, R);
}
std::int16_t TChipFamily::doOptimise(std::int16_t S, std::span<TParamRec> R) {
    return RunGuidedGain(ggOptimise, S, R);
}

// ---- manufacturer data -------------------------------------------------------------------

bool TChipFamily::ManfDataRange(std::int16_t Index, std::int16_t Count, std::size_t Words,
                                TRecordWord& First) {
    // Works out where the words start and checks the whole run once, so the callers can step from
    // word to word without further tests. With a first word at 10, 2-byte words, index 3 and count
    // 4, the run takes bytes 16 to 23. A count of 0 is accepted.
    if (!Traits.ManfData || MDA.empty()) return false;
    const TManfDataTraits& md = *Traits.ManfData;
    // More words than the caller passed, or words outside the block, are refused.
    if (Count < 0 || static_cast<std::size_t>(Count) > Words || Index < 0) return false;
    const std::size_t begin = md.FirstWordOffset + static_cast<std::size_t>(Index) * md.WordWidth;
    if (!fits(MDA.size(), begin, static_cast<std::size_t>(Count) * md.WordWidth)) return false;
    First = {static_cast<std::uint16_t>(begin), md.WordWidth};
    return true;
}

std::int16_t TChipFamily::SetManfData(std::int16_t Index, std::int16_t Count,
                                      std::span<const std::int16_t> Words) {
    if (!Traits.ManfData) return static_cast<std::int16_t>(rcNotAvailable);
    TRecordWord word;
    // The range is checked before BurnMDA, so a bad request is refused without touching the
    // instrument.
    if (!ManfDataRange(Index, Count, Words.size(), word)) return rcNoChip;
    // The words go into the block as the instrument holds it now, never into a stale one.
    return BurnMDA([&]() -> std::int16_t {
        std::int16_t r = runSteps({&Driver.ReadMDA});
        // The fetch replaces the object's manufacturer block, dropping edits there that were not
        // burnt. It must come before the loop, which would otherwise have its words overwritten.
        if (r == 0) r = FetchMDA();
        if (r != 0) return r;
        MDAFromInstrument = true;
        for (std::int16_t i = 0; i < Count; ++i) {
            // Words are signed: an audiogram threshold of -10 dB HL stays -10.
            WriteWord(TBlockKind::MDA, word, Words[static_cast<std::size_t>(i)]);
            word.Offset = static_cast<std::uint16_t>(word.Offset + word.Width);
        }
        return 0;
    });
}

std::int16_t TChipFamily::GetManfData(std::int16_t Index, std::int16_t Count,
                                      std::span<std::int16_t> Words) {
    if (!Traits.ManfData) return static_cast<std::int16_t>(rcNotAvailable);
    TRecordWord word;
    if (!ManfDataRange(Index, Count, Words.size(), word)) return rcNoChip;
    for (std::int16_t i = 0; i < Count; ++i) {
        // The words come from the object's block, not from the instrument, so they are as recent
        // as the last read or edit. A wider word is cut to its low 16 bits.
        Words[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(ReadWord(TBlockKind::MDA, word));
        word.Offset = static_cast<std::uint16_t>(word.Offset + word.Width);
    }
    return 0;
}

// ---- autofit ------------------------------------------------------------------------------

std::vector<std::byte> TChipFamily::DriverTarget(const TAutofitTarget& Target) {
    TAutofitTarget copy = Target;
    // In this class a ResGain of 1 is the request to undo, which Autofit answers itself, so the
    // driver gets the field as 0 whatever the caller put there.
    copy.ResGain = 0;
    std::vector<std::byte> record(sizeof copy);
    std::memcpy(record.data(), &copy, sizeof copy);
    return record;
}

std::int16_t TChipFamily::CorrectionCurve(std::array<double, 65>& R) {
    std::array<float, 65> curve{};
    std::int16_t r = 0;
    try {
        r = Driver.GetFRArray(50, curve.data());
    } catch (const std::exception&) {
        return CurveUnavailable;
    }
    if (r != 0) return r;
    // The curve is kept in the shared buffer as well, so a later GetFRArray whose driver call
    // throws shows this one. A failed call returns before this line and leaves both the buffer and
    // R as they were.
    std::memcpy(ResponseBuf.data(), curve.data(), sizeof curve);
    for (int i = 0; i < 65; ++i) R[i] = curve[i];
    return 0;
}

std::int16_t TChipFamily::UndoAutofit() {
    // Before any fit there is nothing to undo; the blank copy would zero every gain.
    if (!ParamsUndoKept) return 0;
    // The undo copy is copied, not moved, so it stays and undoing again gives the same result. The
    // parameters go to the driver alone; the instrument gets them with the next WriteParam.
    Params = ParamsUndo;
    return SendParams();
}

std::int16_t TChipFamily::Autofit(const TAutofitTarget& Target, std::int32_t Pg) {
    if (!Traits.Autofit) return static_cast<std::int16_t>(rcNotAvailable);
    if (Target.ResGain == 1) return UndoAutofit();
    return RunAutofit(DriverTarget(Target), Target.sng50, Pg);
}

// Fits one program, or all of them for -1, using slot 0 of a working copy as the place where the
// driver fits. The results are then moved to the program's own slot in Params. A failed program
// does not stop the others, and the first failure is returned.
std::int16_t TChipFamily::RunAutofit(std::vector<std::byte> DriverTargetRecord,
                                     const float (&sng50)[AudiometricPoints], std::int32_t Pg) {
    // A program the instrument does not have is refused before the instrument is touched.
    if (Pg != -1 && !ValidProgram(Pg)) return static_cast<std::int16_t>(rcNotAvailable);
    const TAutofitTraits& fit = *Traits.Autofit;
    const std::int32_t saved = CurrentPg;
    const TRecordWord vcEnable{fit.VCEnableOffset, 2};

    Driver.GetConfig(1, Config.data());
    const std::int32_t keptVC = ReadWord(TBlockKind::Config, vcEnable);
    // The volume-control word is 0 for the duration of the fit, and keptVC brings it back
    // afterwards. There is no return between the two places: failures inside the loop use
    // continue, so the word is restored after them as well.
    WriteWord(TBlockKind::Config, vcEnable, 0);
    Driver.SetConfig(1, Config.data());

    // A driver's fit leaves its model on program 0: the correction selects the fitted program,
    // and the program the model was on comes back afterwards.
    std::int16_t modelPg = -1;
    if (Driver.SelectProgram && Driver.GetActiveProgram && Driver.GetActiveProgram(&modelPg) != 0)
        modelPg = -1;

    Driver.GetParams(1, Params.data());
    std::vector<std::byte> work = Params;
    // The undo copy is taken from what the driver held just before the fit, ahead of any change to
    // Params. It covers one fit: the next one overwrites it.
    ParamsUndo = Params;
    ParamsUndoKept = true;
    auto workWord = [&](std::uint16_t offset) {
        std::int16_t v;
        std::memcpy(&v, work.data() + offset, 2);
        return v;
    };
    auto setWorkWord = [&](std::uint16_t offset, std::int16_t v) {
        std::memcpy(work.data() + offset, &v, 2);
    };

    std::int32_t from = Pg, to = Pg;
    if (Pg == -1) {
        from = 0;
        to = HighestProgram();
    }
    std::int16_t result = 0;  // the first failure
    bool lastFitted = false;
    for (std::int32_t p = from; p <= to; ++p) {
        CurrentPg = p;
        // Moves the program's inputs into slot 0: for program 2 and a field at 40, the word at 44
        // of Params goes to 40 of the working copy. The fixed values come second, so they win for
        // a field that is in both lists.
        for (std::uint16_t f : fit.FromProgram) setWorkWord(f, ProgramWord(f, p));
        for (const auto& [f, v] : fit.Slot0Fixed) setWorkWord(f, v);
        // Each program keeps its own values: slot 0 of the working copy holds the previous
        // program's fit by now, and the zeros put there for the fit.
        std::vector<std::int16_t> remembered;
        for (std::uint16_t f : fit.Slot0Remembered) {
            remembered.push_back(ProgramWord(f, p));
            setWorkWord(f, 0);
        }
        // A driver that refused the prepared block would fit whatever it held before.
        std::int16_t code = Driver.SetParams(1, work.data());
        if (code == 0)
            code =
                Driver.AutoFit(static_cast<std::int16_t>(PlatformId), 0, DriverTargetRecord.data());
        lastFitted = code == 0;
        if (!lastFitted) {
            // A failed fit leaves the program as it was; what the driver left is not taken.
            if (result == 0) result = code;
            // Puts the program's own values back over the zeros in the working copy. Params needs
            // no repair, since a program's fit is written there only after it succeeds.
            for (std::size_t k = 0; k < fit.Slot0Remembered.size(); ++k)
                setWorkWord(fit.Slot0Remembered[k], remembered[k]);
            continue;
        }
        Driver.GetParams(1, work.data());
        // Only the listed fields go from slot 0 to the program's slot. The order matters: the
        // fixed values come last and override the fit. BrannicNR's variant, for instance, lists
        // FBC_Enable as 0 for the fit and as 1 afterwards.
        for (std::uint16_t f : fit.Fitted) SetProgramWord(f, p, workWord(f));
        for (std::size_t k = 0; k < fit.Slot0Remembered.size(); ++k)
            SetProgramWord(fit.Slot0Remembered[k], p, remembered[k]);
        for (const auto& [f, v] : fit.FixedAfter) SetProgramWord(f, p, v);
        AfterProgramFit(p);
    }
    // The driver still holds the working copy with its altered slot 0. This replaces it with the
    // merged Params, and it must happen before the correction, which asks the driver for a curve.
    SendParams();
    WriteWord(TBlockKind::Config, vcEnable, keptVC);
    Driver.SetConfig(1, Config.data());

    // CurrentPg is still the last program of the loop, so in a fit of all programs the correction
    // applies to that one. When its fit failed there is no new result to correct, and the step is
    // left out.
    if (Facade().InterfaceType == typeHipro && lastFitted) {
        std::int16_t corrected = 0;
        if (Driver.SelectProgram)
            corrected = Driver.SelectProgram(static_cast<std::int16_t>(CurrentPg));
        if (corrected == 0) corrected = AutofitLevelCorrection(sng50);
        if (corrected == 0)
            SendParams();
        else if (result == 0)
            result = corrected;
    }
    // A value of -1 means the earlier program was not learnt or the driver cannot select one; then
    // the driver stays where it is.
    if (modelPg >= 0) Driver.SelectProgram(modelPg);
    CurrentPg = saved;
    return result;
}

// Compares the mean of three target points with the mean of three curve values, the latter less 50
// each, and shifts the program by the rounded difference. For curve values 100, 110 and 120 the
// second mean is 60; targets averaging 63 give a difference of 3. The changes are made in Params,
// and RunAutofit sends them.
std::int16_t TChipFamily::AutofitLevelCorrection(const float (&sng50)[AudiometricPoints]) {
    const TAutofitTraits& fit = *Traits.Autofit;
    std::array<double, 65> R{};
    // Without the instrument's own curve there is nothing to correct against.
    if (const std::int16_t r = CorrectionCurve(R); r != 0) return r;
    if (!ValidProgram(CurrentPg)) return 0;
    const double a = (static_cast<double>(sng50[1]) + sng50[4] + sng50[7]) / 3.0;
    const double b = (R[4] + R[28] + R[47] - 150.0) / 3.0;
    if (!std::isfinite(a - b)) return CurveUnavailable;
    // Beyond the whole matrix and band range every difference gives the same settings.
    const double reach = fit.MatrixMax + 2.0 * fit.BandMax + 2.0;
    const std::int32_t d = roundHalfEven(std::clamp(a - b, -reach, reach));
    const std::int32_t m = ProgramWord(fit.MatrixGain, CurrentPg);
    // Moves all bands by the same amount but limits each one separately, so bands that reach 0 or
    // BandMax stop there while the others go on moving.
    auto shiftBands = [&](std::int32_t h) {
        for (std::uint16_t band : fit.Bands) {
            const std::int32_t g = ProgramWord(band, CurrentPg) + h;
            SetProgramWord(band, CurrentPg,
                           static_cast<std::int16_t>(std::clamp<std::int32_t>(g, 0, fit.BandMax)));
        }
    };
    std::int32_t newM;
    // The matrix word takes the whole difference when it can: a word of 5 and a difference of 3
    // give 2. With a difference of 9 the word stops at 0, and half of the 4 left over, 2, is added
    // to the bands.
    if (d > 0 && d <= m) {
        newM = m - d;
    } else if (d > 0) {
        // The band shift uses the old matrix value m, not newM, because what is left over is the
        // part m could not absorb.
        newM = 0;
        shiftBands(roundHalfEven((d - m) / 2.0));
    } else if (m - d <= fit.MatrixMax) {
        // Also covers a difference of 0, which leaves the matrix as it is, and negative
        // differences, which raise it: a word of 5 and a difference of -4 give 9.
        newM = m - d;
    } else {
        // The mirror case at the upper end: with a limit of 10, a word of 8 and a difference of -6
        // would need 14, so the word becomes 10 and the bands go down by half of 4, which is 2.
        newM = fit.MatrixMax;
        shiftBands(-roundHalfEven((m - d - fit.MatrixMax) / 2.0));
    }
    // Catches a stored word that was out of range to begin with: a word of -3 with a difference of
    // 0 passes through the branches unchanged and is raised to 0 here.
    newM = std::clamp<std::int32_t>(newM, 0, fit.MatrixMax);
    SetProgramWord(fit.MatrixGain, CurrentPg, static_cast<std::int16_t>(newM));
    return 0;
}

}  // namespace devbridge
