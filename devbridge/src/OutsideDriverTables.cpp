/*
 * Fills tables of std::function slots with the exports of the outside driver libraries, so that
 * chip families can call different drivers through one table shape. Each Bind function creates a
 * Binder for a library and name prefix, lets a shared template bind the common set, adds the
 * driver's extras and returns the table by value. A missing required export does not fail the
 * binding; its slot throws when called. The slots hold bare function pointers and the Binder is
 * gone once the Bind function returns, so the driver must stay loaded for as long as the table is
 * used.
 */
#include "OutsideDriverTables.h"

#include <stdexcept>
#include <type_traits>

#include "brannic/BrannicApi.h"
#include "brannicnr/BrannicNRRecords.h"
#include "platform/DynLib.h"
#include "quorthvesk3/Vesk3Api.h"
#include "sorvel/SorvelApi.h"
#include "tovrek/TovrekApi.h"
#include "ulmar/UlmarRecords.h"
#include "veskdriver/VeskDriverApi.h"

namespace devbridge {

namespace {

// Binds exports of one library; records travel as the driver's own record types.
class Binder {
public:
    // The prefix goes before every name looked up; drivers that export bare names pass an empty
    // one.
    Binder(const char* library, std::string prefix)
        : lib_(vt::DynLib::alreadyLoaded(library)), library_(library), prefix_(std::move(prefix)) {}

    // `Fn` is the export's function type from the driver's API header.
    template <class Fn, class R, class... A>
    void bind(const char* name, std::function<R(A...)>& slot) {
        // With prefix "Sorvel_" and name "Initialize" this looks up "Sorvel_Initialize". Fn is
        // named by the caller, while R and A are deduced from the slot.
        const std::string full = prefix_ + name;
        auto fn = lib_.get<Fn>(full.c_str());
        if (fn == nullptr) {
            // The message is built now and captured by value, because the Binder's strings will be
            // gone when the slot is called. It reads, for example, "Tovrek.dll: Tovrek_AutoFit is
            // not available".
            slot = [missing = library_ + ": " + full](A...) -> R {
                throw std::runtime_error(missing + " is not available");
            };
            // Without this return the throwing slot would be replaced by one that calls a null
            // pointer.
            return;
        }
        // A wrapper is needed because the slot's void* arguments do not convert implicitly to the
        // driver's record pointers.
        slot = [fn](A... args) -> R { return call(fn, args...); };
    }

    // A name the library may lack: then the slot stays empty.
    void bindOptional(const char* name, std::function<std::int16_t()>& slot) {
        const std::string full = prefix_ + name;
        // The types match exactly, so the pointer is stored without a wrapper. Users must test the
        // slot first, since calling an empty std::function throws.
        if (auto fn = lib_.get<std::int16_t(VT_STDCALL*)()>(full.c_str())) slot = fn;
    }

private:
    // Record arguments arrive as void* from the families and go out as the driver's types.
    template <class R, class... P, class... A>
    static R call(R(VT_STDCALL* fn)(P...), A... args) {
        // Both packs expand in step, so a slot and an export with different argument counts do not
        // compile. The cast from void* is unchecked: the family must pass the record type this
        // driver expects.
        return fn(static_cast<P>(args)...);
    }

    vt::DynLib lib_;
    std::string library_;
    std::string prefix_;
};

// On each line the Api type, the export name and the slot must agree. Many signatures are alike,
// so a slot paired with the wrong name could compile and call another driver function.
template <class Api>
void bindVeskSet(Binder& b, TVeskDriverTable& t) {
    b.bind<typename Api::set_interface_type>("set_interface_type", t.set_interface_type);
    b.bind<typename Api::set_RL_channel>("set_RL_channel", t.set_RL_channel);
    b.bind<typename Api::initialize>("initialize", t.initialize);
    b.bind<typename Api::detect>("detect", t.detect);
    b.bind<typename Api::audio_on>("audio_on", t.audio_on);
    b.bind<typename Api::mute>("mute", t.mute);
    b.bind<typename Api::set_params>("set_params", t.set_params);
    b.bind<typename Api::get_params>("get_params", t.get_params);
    b.bind<typename Api::set_config>("set_config", t.set_config);
    b.bind<typename Api::get_config>("get_config", t.get_config);
    b.bind<typename Api::load>("load", t.load);
    b.bind<typename Api::read>("read", t.read);
    b.bind<typename Api::lock>("lock", t.lock);
    b.bind<typename Api::set_mic_response>("set_mic_response", t.set_mic_response);
    b.bind<typename Api::set_rec_response>("set_rec_response", t.set_rec_response);
    b.bind<typename Api::get_IntFR_array>("get_IntFR_array", t.get_IntFR_array);
    b.bind<typename Api::AutoFit>("AutoFit", t.AutoFit);
    b.bind<typename Api::set_active_program>("set_active_program", t.set_active_program);
    b.bind<typename Api::get_active_program>("get_active_program", t.get_active_program);
    b.bind<typename Api::close>("close", t.close);
    b.bind<typename Api::connected>("connected", t.connected);
    b.bind<typename Api::set_platform_id>("set_platform_id", t.set_platform_id);
}

// Covers only the exports the plain drivers have in common. Slots such as SetProgram, PlayTone or
// Get_DataLog are left for the individual Bind functions.
template <class Api>
void bindPlainSet(Binder& b, TPlainDriverTable& t) {
    b.bind<typename Api::Initialize>("Initialize", t.Initialize);
    b.bind<typename Api::Close>("Close", t.Close);
    b.bind<typename Api::Read>("Read", t.Read);
    b.bind<typename Api::Load>("Load", t.Load);
    b.bind<typename Api::Lock>("Lock", t.Lock);
    // Decided at compile time from the driver's own signature, so the slot takes a program number
    // whichever form the driver has.
    if constexpr (std::is_invocable_v<typename Api::Audio_on, std::int16_t>) {
        b.bind<typename Api::Audio_on>("Audio_on", t.Audio_on);
    } else {
        // A driver whose audio-on takes no program turns on its own active one.
        std::function<std::int16_t()> audioOn;
        b.bind<typename Api::Audio_on>("Audio_on", audioOn);
        t.Audio_on = [audioOn](std::int16_t) { return audioOn(); };
    }
    b.bind<typename Api::Mute>("Mute", t.Mute);
    b.bind<typename Api::Connected>("Connected", t.Connected);
    b.bind<typename Api::Detect>("Detect", t.Detect);
    b.bind<typename Api::Get_params>("Get_params", t.Get_params);
    b.bind<typename Api::Set_params>("Set_params", t.Set_params);
    b.bind<typename Api::Get_config>("Get_config", t.Get_config);
    b.bind<typename Api::Set_config>("Set_config", t.Set_config);
    b.bind<typename Api::Get_active_program>("Get_active_program", t.Get_active_program);
    b.bind<typename Api::Set_active_program>("Set_active_program", t.Set_active_program);
    b.bind<typename Api::Set_RL_channel>("Set_RL_channel", t.Set_RL_channel);
    b.bind<typename Api::Set_interface_type>("Set_interface_type", t.Set_interface_type);
    b.bind<typename Api::Set_platform_id>("Set_platform_id", t.Set_platform_id);
    b.bind<typename Api::Set_mic_response>("Set_mic_response", t.Set_mic_response);
    b.bind<typename Api::Set_rec_response>("Set_rec_response", t.Set_rec_response);
    b.bind<typename Api::Get_FR_array>("Get_FR_array", t.Get_FR_array);
    b.bind<typename Api::Get_IntFR_array>("Get_IntFR_array", t.Get_IntFR_array);
    b.bind<typename Api::AutoFit>("AutoFit", t.AutoFit);
}

// The drivers of this system select the program of their response model without a command.
template <class Api>
void bindSelectProgram(Binder& b, TPlainDriverTable& t) {
    // SetProgram is a separate export that borrows the function type of Set_active_program, so
    // here type and name differ on purpose.
    b.bind<typename Api::Set_active_program>("SetProgram", t.SetProgram);
    b.bindOptional("Get_last_interface_error", t.Get_last_interface_error);
}

}  // namespace

// Two binders share one library: the full set comes from the "Vesk_" names, and only the four
// parameter and configuration calls are bound again from "Vesk2_" into slots of their own.
TVeskDriverTable BindVeskDriver() {
    TVeskDriverTable t;
    Binder vesk("VeskDriver.dll", "Vesk_");
    bindVeskSet<VeskApi>(vesk, t);
    Binder vesk2("VeskDriver.dll", "Vesk2_");
    vesk2.bind<Vesk2Api::set_params>("set_params", t.Vesk2_set_params);
    vesk2.bind<Vesk2Api::get_params>("get_params", t.Vesk2_get_params);
    vesk2.bind<Vesk2Api::set_config>("set_config", t.Vesk2_set_config);
    vesk2.bind<Vesk2Api::get_config>("get_config", t.Vesk2_get_config);
    return t;
}

// Same table as for VeskDriver, but get_FR_array is bound here and the Vesk2 slots are not.
TVeskDriverTable BindQuorthVesk3() {
    TVeskDriverTable t;
    Binder b("QuorthVesk3.dll", "Vesk3_");
    bindVeskSet<Vesk3Api>(b, t);
    b.bind<Vesk3Api::get_FR_array>("get_FR_array", t.get_FR_array);
    return t;
}

// The common set alone; SetProgram and Get_last_interface_error are not bound for this driver.
TPlainDriverTable BindBrannic() {
    TPlainDriverTable t;
    Binder b("Brannic.dll", "");
    bindPlainSet<BrannicApi>(b, t);
    return t;
}

// The one plain driver here for which validation mode, tone playing and the data log are bound.
TPlainDriverTable BindSorvel() {
    TPlainDriverTable t;
    Binder b("Sorvel.dll", "Sorvel_");
    bindPlainSet<SorvelApi>(b, t);
    b.bind<SorvelApi::SetValidationMode>("SetValidationMode", t.SetValidationMode);
    b.bind<SorvelApi::PlayTone>("PlayTone", t.PlayTone);
    b.bind<SorvelApi::Get_DataLog>("Get_DataLog", t.Get_DataLog);
    return t;
}

// The export types are assembled from this driver's own records; they decide what the void*
// arguments are cast to, so their order (params, config, detect data, target) matters.
TPlainDriverTable BindUlmar() {
    TPlainDriverTable t;
    Binder b("Ulmar.dll", "");
    using Api = PlainExportTypes<Ulmar_Params, Ulmar_Config, Ulmar_Detect_data, Ulmar_Target>;
    bindPlainSet<Api>(b, t);
    bindSelectProgram<Api>(b, t);
    return t;
}

// Differs from BindUlmar only in library and records; as both export bare names, the library name
// alone tells them apart.
TPlainDriverTable BindBrannicNR() {
    TPlainDriverTable t;
    Binder b("BrannicNR.dll", "");
    using Api = PlainExportTypes<BrannicNR_Params, BrannicNR_Config, BrannicNR_Detect_data,
                                 BrannicNR_Target>;
    bindPlainSet<Api>(b, t);
    bindSelectProgram<Api>(b, t);
    return t;
}

// Combines a name prefix with the SetProgram pair, which bindSelectProgram looks up with that
// prefix too, as "Tovrek_SetProgram".
TPlainDriverTable BindTovrek() {
    TPlainDriverTable t;
    Binder b("Tovrek.dll", "Tovrek_");
    bindPlainSet<TovrekApi>(b, t);
    bindSelectProgram<TovrekApi>(b, t);
    return t;
}

}  // namespace devbridge
