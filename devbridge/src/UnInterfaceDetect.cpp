// Detection: a detector family asks the instrument for its platform, and the family of that
// platform is set up in its place.
#include "UnInterface.h"

namespace devbridge {

namespace {

constexpr std::int32_t setupFailed = 2;
constexpr std::int16_t detectorFamily = dtKestal16;
constexpr std::int16_t fallbackDetectorFamily = dtKestal8;

// What one Detect call keeps.
struct TDetectCall {
    std::int32_t SavedPlatformId = -1;
    std::int32_t SavedFamily = -1;
    std::unique_ptr<TChipOperation> SettingsCopy;
    TDetectRec* Rec = nullptr;
};

TDetectCall* activeCall = nullptr;

std::int32_t savedPlatformId() {
    return activeCall ? activeCall->SavedPlatformId : -1;
}

// The set-up's code, or 0 when the ear already has the family: a family whose box did not
// open is no successful detection.
std::int32_t setupIfChanged(std::int32_t Current, std::int32_t Wanted, std::int32_t Side) {
    return Wanted != Current ? SetupChip(Wanted, Side) : 0;
}

// Platform id -> family code; -1 for a platform no family serves.
std::int32_t familyCodeOf(std::int32_t PlatformId) {
    switch (PlatformId) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return dtVesk;
        case 5:
            return dtVesk2;
        case 7:
            return dtTovrek;
        case 9:
            return dtBrannic;
        case 10:
            return dtSorvel;
        case 16:
            return dtBrannicNR;
        case 18:
            return dtUlmar;
        case 20:
            return dtKestal6;
        case 21:
            return dtKestal4;
        case 23:
            return dtKestal8;
        case 24:
            return dtKestal16;
        default:
            return -1;
    }
}

std::int32_t FamilyFromPlatform(TDetectCall& Call, std::int16_t PlatformId, std::int32_t Side,
                                std::int32_t Current) {
    TDetectRec& rec = *Call.Rec;
    if (PlatformId == 6) {
        // Vesk2 first; an instrument it cannot detect is a Vesk3.
        std::int32_t ret = setupIfChanged(Current, dtVesk2, Side);
        rec.DllType = dtVesk2;
        TChipOperation* o = OperationOf(Side);
        if (ret == 0) ret = o ? o->Detect(rec) : setupFailed;
        if (ret != 0) {
            ret = setupIfChanged(dtVesk2, dtVesk3, Side);
            rec.DllType = dtVesk3;
            o = OperationOf(Side);
            if (ret == 0) ret = o ? o->Detect(rec) : setupFailed;
        }
        return ret;
    }
    const std::int32_t code = familyCodeOf(PlatformId);
    if (code < 0) return rcNoChip;
    const std::int32_t r = setupIfChanged(Current, code, Side);
    rec.DllType = static_cast<std::int16_t>(code);
    return r;
}

void restoreSettings(TDetectCall& Call, TChipOperation* Ear) {
    if (Ear == nullptr || !Call.SettingsCopy || Ear->DllType != Call.SavedFamily) return;
    Ear->CopyBlocksFrom(*Call.SettingsCopy);
    Ear->PlatformId = Call.SettingsCopy->PlatformId;
}

// After a failed detection the ear gets the family it had back, with the settings kept.
void setUpOldFamily(TDetectCall& Call, std::int32_t Side) {
    if (Call.SavedFamily == -1) return;
    TChipOperation* ear = OperationOf(Side);
    setupIfChanged(ear ? ear->DllType : -1, Call.SavedFamily, Side);
    restoreSettings(Call, OperationOf(Side));
}

std::int32_t detect(TDetectCall& Call) {
    auto& f = Facade();
    TDetectRec& rec = *Call.Rec;
    const std::int32_t side = rec.Side;
    f.CurrentSide = side;

    if (rec.ManfID == ManfIDKeepSettings) {
        if (!f.OperationFactory) f.OperationFactory = std::make_unique<TOperationFactory>();
        if (TChipOperation* o = OperationOf(side)) {
            Call.SavedFamily = o->DllType;
            Call.SettingsCopy = f.OperationFactory->CreateOperation(o->DllType);
            if (Call.SettingsCopy) {
                Call.SettingsCopy->CopyBlocksFrom(*o);
                Call.SettingsCopy->PlatformId = o->PlatformId;
            }
        }
        rec.ManfID = 0;
    }

    const bool simulation = f.InterfaceType == typeSimulation;
    std::int32_t r;
    if (simulation) {
        r = SetupChip(rec.DllType, side);
    } else {
        rec.DllType = detectorFamily;
        try {
            r = SetupChip(detectorFamily, side);
        } catch (...) {
            rec.DllType = fallbackDetectorFamily;
            r = SetupChip(fallbackDetectorFamily, side);
        }
    }
    if (r != 0 && !simulation) {
        setUpOldFamily(Call, side);
        return r;
    }

    TChipOperation* o = OperationOf(f.CurrentSide);
    if (o == nullptr) return rcNoChip;

    if (simulation) {
        restoreSettings(Call, o);
        return 0;
    }

    o->FitMode = 0;
    const std::int32_t detected = o->Detect(rec);
    Call.SavedPlatformId = o->PlatformId;
    std::int32_t ret = detected;
    if (detected == 0) {
        ret = FamilyFromPlatform(Call, static_cast<std::int16_t>(o->PlatformId), side, o->DllType);
        // A platform whose family cannot be set up leaves the ear without an object.
        if (ret == 0 && OperationOf(side) == nullptr) ret = setupFailed;
        restoreSettings(Call, OperationOf(side));
    }
    if (detected != 0) setUpOldFamily(Call, side);
    return ret;
}

}  // namespace

std::int32_t SetupChip(std::int32_t Code, std::int32_t Side) {
    if (Side != channelLeft && Side != channelRight) return rcNoChip;
    auto& f = Facade();
    ChipClose();
    SetDllType(Code, Side);
    TChipOperation* o = OperationOf(Side);
    // A family that cannot be created (not built, or its outside component missing).
    if (o == nullptr) return setupFailed;
    std::int32_t r;
    try {
        o->SetInterfaceType(f.InterfaceType);
        o->PlatformId = savedPlatformId();
        r = o->Initialize();
        // A refused selection leaves the driver on the other ear's instrument.
        const std::int32_t selected = o->SetRLChannel(Side);
        if (f.InterfaceType == typeSimulation || Code == dtVesk2) {
            o->SetPlatformId(savedPlatformId());
            r = o->Initialize();
        }
        if (r == 0) r = selected;
    } catch (const std::exception&) {
        r = setupFailed;
    }
    return r;
}

std::int32_t Detect(TDetectRec* Rec) {
    if (Rec == nullptr) return rcNoChip;
    TDetectCall call;
    call.Rec = Rec;
    TDetectCall* outer = activeCall;
    activeCall = &call;
    struct Restore {
        TDetectCall* outer;
        ~Restore() { activeCall = outer; }
    } restore{outer};
    return detect(call);
}

}  // namespace devbridge
