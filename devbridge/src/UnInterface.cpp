#include "UnInterface.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <vector>

namespace devbridge {

namespace {

constexpr std::int32_t fitModeNoInstrument = 1;

std::unique_ptr<TChipOperation>* slotOf(std::int32_t Side) {
    auto& f = Facade();
    if (Side == channelLeft) return &f.LeftOperation;
    if (Side == channelRight) return &f.RightOperation;
    return nullptr;
}

std::int32_t otherSide(std::int32_t Side) {
    return Side == channelLeft ? channelRight : channelLeft;
}

TOperationFactory& factory() {
    auto& f = Facade();
    if (!f.OperationFactory) f.OperationFactory = std::make_unique<TOperationFactory>();
    return *f.OperationFactory;
}

TChipOperation* current() {
    return OperationOf(Facade().CurrentSide);
}

// Forwards to the current ear's object, or answers rcNoChip when it has none.
template <class F>
std::int32_t forward(F&& Call) {
    TChipOperation* o = current();
    if (o == nullptr) return rcNoChip;
    return Call(*o);
}

// An ear in fit mode has no instrument to read, load, burn or switch: its values live in the
// object, and the driver it would reach belongs to the other ear.
template <class Op>
std::int32_t forwardToInstrument(Op&& Call) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.WithoutInstrument()) return 0;
        return Call(o);
    });
}

// The other ear's object when it can carry this ear's blocks, else nullptr.
TChipOperation* carrierOf(std::int32_t Side, TChipOperation& Ear) {
    TChipOperation* c = OperationOf(otherSide(Side));
    if (c == nullptr || !c->SameLayout(Ear)) return nullptr;
    return c;
}

// Hands the ear's blocks to the driver through the carrier (results not used).
void sendThroughCarrier(TChipOperation& Ear, TChipOperation& Carrier) {
    for (TBlockKind kind : AllBlockKinds)
        if (Ear.HasBlock(kind)) Carrier.SendBlock(kind, Ear.Block(kind));
}

// The carrier's driver gets the carrier's own blocks back: a later write or burn of the
// carrier's instrument must not carry the other ear's values.
void handBackToCarrier(TChipOperation& Ear, TChipOperation& Carrier) {
    for (TBlockKind kind : AllBlockKinds)
        if (Ear.HasBlock(kind)) Carrier.SendBlock(kind, Carrier.Block(kind));
}

// Runs Work on the carrier with the fit-mode ear's program selected on it; then the carrier
// gets its own blocks and its own program back.
template <class Work>
std::int32_t onCarrier(TChipOperation& Ear, TChipOperation& Carrier, Work&& Run) {
    const std::int32_t carrierPg = Carrier.CurrentPg;
    Carrier.SetCurrentPg(Ear.CurrentPg);
    const std::int32_t result = Run();
    handBackToCarrier(Ear, Carrier);
    Carrier.SetCurrentPg(carrierPg);
    return result;
}

// Runs a fit on the carrier with this ear's blocks, keeps the fitted blocks in the ear and
// gives the carrier its own back.
template <class Fit>
std::int32_t fitThroughCarrier(TChipOperation& Ear, Fit&& RunFit) {
    TChipOperation* c = carrierOf(Facade().CurrentSide, Ear);
    if (c == nullptr) return rcNoChip;
    return onCarrier(Ear, *c, [&] {
        c->ExchangeUndo(Ear);
        for (TBlockKind kind : AllBlockKinds)
            if (Ear.HasBlock(kind)) c->SwapInBlock(kind, Ear.Block(kind));
        const std::int32_t result = RunFit(*c);
        c->ExchangeUndo(Ear);
        for (TBlockKind kind : AllBlockKinds)
            if (Ear.HasBlock(kind)) Ear.PutBlock(kind, c->Block(kind));
        for (TBlockKind kind : AllBlockKinds)
            if (Ear.HasBlock(kind)) c->RestoreBlock(kind);
        return result;
    });
}

std::int32_t setFitModeByCode(std::int32_t Mode, std::int32_t Side) {
    auto& f = Facade();
    if (Side == channelBoth) {
        if (f.LeftOperation) f.LeftOperation->FitMode = Mode;
        if (f.RightOperation) f.RightOperation->FitMode = Mode;
        return 0;
    }
    auto* slot = slotOf(Side);
    if (slot == nullptr) return 0;
    if (!*slot) return rcNoChip;
    if ((*slot)->PlatformId == -1) {
        // Nothing was detected on this ear: it becomes a copy of the other ear's family.
        TChipOperation* c = OperationOf(otherSide(Side));
        if (c == nullptr) return rcNoChip;
        auto replacement = factory().CreateOperation(c->DllType);
        if (!replacement || !replacement->CloneBlocksFrom(*c)) return rcNoChip;
        replacement->FitMode = Mode;
        replacement->DllType = c->DllType;
        replacement->Ear = Side;
        *slot = std::move(replacement);
    } else {
        (*slot)->FitMode = Mode;
    }
    f.CurrentSide = otherSide(Side);
    return 0;
}

}  // namespace

TFacadeState& Facade() {
    // Never destroyed: at exit the objects would close servers of libraries whose own state is
    // already gone. Closing is the caller's explicit step (ChipClose). A caller that unloads the
    // library leaves the state behind on purpose; the leak checker is told so.
    static TFacadeState& state = []() -> TFacadeState& {
        auto* kept = new TFacadeState;
#if defined(__SANITIZE_ADDRESS__)
        __lsan_ignore_object(kept);
#endif
        return *kept;
    }();
    return state;
}

void ResetFacade() {
    Facade() = TFacadeState{};
}

TChipOperation* OperationOf(std::int32_t Side) {
    auto* slot = slotOf(Side);
    return slot ? slot->get() : nullptr;
}

std::int32_t CheckChannel(std::int32_t Side) {
    return OperationOf(Side) ? 1 : -1;
}

std::int32_t SetDllType(std::int32_t Code, std::int32_t Side) {
    if (Code >= 100) return setFitModeByCode(Code - 100, Side);
    TOperationFactory& fac = factory();
    if (auto* slot = slotOf(Side)) {
        if (!*slot) {
            if (Code < 0 || Code >= FamilyCodeCount) return rcNoChip;
            *slot = fac.CreateOperation(static_cast<std::int16_t>(Code));
            if (!*slot) return rcNoChip;
        }
        (*slot)->DllType = static_cast<std::int16_t>(Code);
        (*slot)->Ear = Side;
    }
    Facade().CurrentSide = Side;
    return 0;
}

std::int32_t GetDllType(std::int32_t Side) {
    TChipOperation* o = OperationOf(Side);
    return o ? o->DllType : rcNoChip;
}

void SetInterfaceType(std::int32_t Type, const char*) {
    Facade().InterfaceType = Type;
}

std::int32_t SetRLChannel(std::int32_t Side) {
    TChipOperation* o = OperationOf(Side);
    if (o == nullptr) return rcNoChip;
    auto& f = Facade();
    f.CurrentSide = Side;
    if (o->FitMode == fitModeNoInstrument) return 0;
    const std::int32_t r = o->SetRLChannel(Side);
    // A box that did not open leaves the ear unselected as much as a refused side does.
    const std::int32_t opened = f.InterfaceType != typeSimulation ? o->Initialize() : 0;
    return r != 0 ? r : opened;
}

std::int32_t SetCurrentPg(std::int32_t Pg) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.FitMode != fitModeNoInstrument) return o.SetCurrentPg(Pg);
        if (carrierOf(Facade().CurrentSide, o) == nullptr) return rcNoChip;
        // The program is the fit-mode ear's own; the carrier gets it only around a curve or a
        // fit.
        o.CurrentPg = Pg;
        return 0;
    });
}

std::int32_t GetCurrentPg(std::int16_t* Pg) {
    return forward([&](TChipOperation& o) { return o.GetCurrentPg(Pg); });
}

std::int32_t SetProgramNo(std::int32_t Count) {
    return forward(
        [&](TChipOperation& o) { return o.SetProgramNo(static_cast<std::int16_t>(Count)); });
}

std::int32_t GetProgramNo(std::int32_t* Count) {
    return forward([&](TChipOperation& o) { return o.GetProgramNo(Count); });
}

std::int32_t Initialize() {
    return forward([](TChipOperation& o) { return o.Initialize(); });
}
std::int32_t AudioOn() {
    return forwardToInstrument([](TChipOperation& o) { return o.AudioOn(); });
}
std::int32_t Mute() {
    return forwardToInstrument([](TChipOperation& o) { return o.Mute(); });
}

std::int32_t SetParam(std::span<const TParamRec> Records) {
    // The side comes from record 0; without one there is no ear to work on.
    if (Records.empty()) return rcNoChip;
    const std::int32_t side = Records[0].Side;
    TChipOperation* o = OperationOf(side);
    if (o == nullptr) return rcNoChip;
    const std::vector<TParamRec> copy(Records.begin(), Records.end());
    if (o->FitMode == fitModeNoInstrument) {
        TChipOperation* c = carrierOf(side, *o);
        if (c == nullptr) return rcNoChip;
        const std::int32_t r = o->SetParam(copy);
        sendThroughCarrier(*o, *c);
        handBackToCarrier(*o, *c);
        return r;
    }
    const std::int32_t r = o->SetParam(copy);
    if (side != Facade().CurrentSide) return r;
    // The blocks go out even when the manufacturer data failed; the failure is the answer.
    const std::int32_t sent = o->SetAllParam();
    return r != 0 ? r : sent;
}

std::int32_t SetAllParam() {
    return forward([](TChipOperation& o) -> std::int32_t {
        if (o.FitMode == fitModeNoInstrument) return 0;
        return o.SetAllParam();
    });
}

std::int32_t WriteParam(std::int32_t Page) {
    return forwardToInstrument([&](TChipOperation& o) { return o.WriteParam(Page); });
}

std::int32_t GetParam(const char* Name, std::int32_t** Values, std::int32_t* Count) {
    return forward([&](TChipOperation& o) {
        void* address = nullptr;
        std::int32_t count = 0;
        const std::int16_t r = o.GetParam(Name, address, count);
        if (Values) *Values = static_cast<std::int32_t*>(address);
        if (Count) *Count = count;
        return r;
    });
}

std::int32_t GetParamDetail(const char* Name, TPA** Detail) {
    return forward([&](TChipOperation& o) {
        TPA* address = nullptr;
        const std::int16_t r = o.GetParamDetail(Name, address);
        if (Detail) *Detail = address;
        return r;
    });
}

std::int32_t ReadParam() {
    return forwardToInstrument([](TChipOperation& o) { return o.ReadParam(); });
}
std::int32_t ReadParamOnly() {
    return forwardToInstrument([](TChipOperation& o) { return o.ReadParamOnly(); });
}
std::int32_t SaveParam() {
    return forwardToInstrument([](TChipOperation& o) { return o.SaveParam(); });
}

std::int32_t SetMicResponse(std::span<const std::int32_t> Values) {
    return forward([&](TChipOperation& o) {
        const std::vector<std::int32_t> copy(Values.begin(), Values.end());
        return o.SetMicResponse(copy);
    });
}

std::int32_t SetRecResponse(std::span<const std::int32_t> Values) {
    return forward([&](TChipOperation& o) {
        const std::vector<std::int32_t> copy(Values.begin(), Values.end());
        return o.SetRecResponse(copy);
    });
}

std::int32_t GetFRArray(std::int32_t Level, std::span<std::int16_t> Points, std::int32_t Side) {
    const std::int32_t result = forward([&](TChipOperation& o) -> std::int32_t {
        const std::int32_t currentSide = Facade().CurrentSide;
        if (Side == currentSide && o.FitMode == fitModeNoInstrument) {
            TChipOperation* c = carrierOf(currentSide, o);
            if (c == nullptr) return rcNoChip;
            return onCarrier(o, *c, [&] {
                sendThroughCarrier(o, *c);
                return c->GetFRArray(Level, Points, Side);
            });
        }
        const std::int32_t r = o.GetFRArray(Level, Points, Side);
        o.SetAllParam();
        return r;
    });
    // Tenths of a dB to whole dB, whether or not an ear answered; only the caller's entries.
    const std::size_t n = std::min<std::size_t>(FRArrayPoints, Points.size());
    for (std::size_t i = 0; i < n; ++i)
        Points[i] = static_cast<std::int16_t>(std::trunc(Points[i] / 10.0 + 0.5));
    return result;
}

std::int32_t TestTone(std::int32_t A, std::int32_t B, std::int32_t C) {
    return forwardToInstrument([&](TChipOperation& o) { return o.TestTone(A, B, C); });
}

std::int32_t GetTinnitusFR(std::span<std::int32_t>) {
    return forward([](TChipOperation&) { return rcNotAvailable; });
}

std::int32_t Autofit(const TAutofitTarget& Target, std::int32_t Pg) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.FitMode == fitModeNoInstrument)
            return fitThroughCarrier(o, [&](TChipOperation& c) { return c.Autofit(Target, Pg); });
        return o.Autofit(Target, Pg);
    });
}

std::int32_t Autofit2(const TAutofit2Target& Target, std::int32_t Pg) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.FitMode == fitModeNoInstrument)
            return fitThroughCarrier(o, [&](TChipOperation& c) { return c.Autofit2(Target, Pg); });
        return o.Autofit2(Target, Pg);
    });
}

std::int32_t ChipClose() {
    auto* slot = slotOf(Facade().CurrentSide);
    if (slot == nullptr || !*slot) return rcNoChip;
    std::int32_t r;
    try {
        r = (*slot)->ChipClose();
    } catch (...) {
        r = 1;
    }
    slot->reset();
    return r;
}

std::int32_t Connected() {
    return forward([](TChipOperation& o) { return o.Connected(); });
}

namespace {
constexpr std::int32_t validationPlatform = 10;
constexpr std::int32_t manfDataPlatform = 20;
}  // namespace

std::int32_t SetValidationMode(std::int32_t Mode) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.PlatformId != validationPlatform || o.FitMode == fitModeNoInstrument)
            return rcNotAvailable;
        return o.SetValidationMode(Mode);
    });
}

std::int32_t PlayTone(std::int32_t Frequency, std::int32_t Level, std::int32_t Duration) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.PlatformId != validationPlatform) return rcNotAvailable;
        return o.PlayTone(static_cast<std::int16_t>(Frequency), static_cast<std::int16_t>(Level),
                          static_cast<std::int16_t>(Duration));
    });
}

std::int32_t GetDataLog(TDataLogStruct* Log) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.PlatformId != validationPlatform) return rcNotAvailable;
        return o.GetDataLog(Log);
    });
}

std::int32_t SetManfData(std::int32_t Index, std::int32_t Count,
                         std::span<const std::int16_t> Words) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.PlatformId != manfDataPlatform) return rcNotAvailable;
        const std::vector<std::int16_t> copy(Words.begin(), Words.end());
        return o.SetManfData(static_cast<std::int16_t>(Index), static_cast<std::int16_t>(Count),
                             copy);
    });
}

std::int32_t GetManfData(std::int32_t Index, std::int32_t Count, std::span<std::int16_t> Words) {
    return forward([&](TChipOperation& o) -> std::int32_t {
        if (o.PlatformId != manfDataPlatform) return rcNotAvailable;
        return o.GetManfData(static_cast<std::int16_t>(Index), static_cast<std::int16_t>(Count),
                             Words);
    });
}

std::int32_t GuidedGain(TGuidedGainOperation Operation, std::int32_t Step,
                        std::span<TParamRec> Records) {
    if (current() == nullptr) return rcNoChip;
    // Record 0 names the ear; an empty array names none.
    if (Records.empty()) return 1;
    const std::int32_t side = Records[0].Side;
    if (side != channelLeft && side != channelRight) return 1;
    TChipOperation* o = OperationOf(side);
    if (o == nullptr) return rcNoChip;
    const std::int32_t r = (o->*Operation)(static_cast<std::int16_t>(Step), Records);
    // The operation hands its parameters to the driver, which is selected on the other ear when
    // this one is not current or has no instrument: that ear gets its own back, so its next
    // write carries its values.
    TChipOperation* other = OperationOf(otherSide(side));
    if ((side != Facade().CurrentSide || o->WithoutInstrument()) && other != nullptr &&
        !other->WithoutInstrument() && other->SameLayout(*o))
        other->SendBlock(TBlockKind::Params, other->Block(TBlockKind::Params));
    return r;
}

std::int32_t doFBCEnable(std::int32_t Value, std::span<TParamRec> Records) {
    const std::int32_t value = static_cast<std::int16_t>(Value) == -1 ? 0 : Value;
    return GuidedGain(&TChipOperation::doFBCEnable, value, Records);
}

std::int32_t SetFitMode(std::int32_t Side, std::int32_t Mode) {
    auto& f = Facade();
    if (Side == channelBoth) {
        if (!f.LeftOperation || !f.RightOperation) return rcNoChip;
        f.LeftOperation->FitMode = Mode;
        f.RightOperation->FitMode = Mode;
        return 0;
    }
    TChipOperation* o = OperationOf(Side);
    if (Side != channelLeft && Side != channelRight) return 0;
    if (o == nullptr) return rcNoChip;
    // Blocks of another family have another layout: that pairing is refused.
    TChipOperation* c = carrierOf(Side, *o);
    if (c == nullptr) return rcNoChip;
    o->FitMode = Mode;
    SetDllType(c->DllType, Side);
    f.CurrentSide = otherSide(Side);
    o->CloneBlocksFrom(*c);
    return 0;
}

}  // namespace devbridge
