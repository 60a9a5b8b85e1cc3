/*
 * Connects the family code to the driver library. BindKestal6Driver looks up the exports by name
 * and collects those it cannot find. Kestal6FamilyDriver then wraps the typed function pointers as
 * the common roles, which pass records as void pointers, and Kestal6ValidationCalls hands over the
 * two calls that have no common role. The wrappers cast without checking, so the caller must pass
 * a record of this family.
 */
#include "UKestal6Driver.h"

#include <cstring>

#include "UDriverBinding.h"
#include "platform/DynLib.h"

namespace devbridge {

namespace {

// Fn is deduced from the slot, so the looked-up address gets exactly the signature declared in
// TKestal6Driver. A missing name leaves the slot null and the search goes on, which lets the
// caller see the full list.
template <class Fn>
void bind(const vt::DynLib& lib, const char* name, Fn& slot, std::vector<std::string>& missing) {
    slot = lib.get<Fn>(name);
    if (slot == nullptr) missing.emplace_back(name);
}

}  // namespace

TKestal6Driver BindKestal6Driver(std::vector<std::string>& Missing) {
    const vt::DynLib lib = vt::DynLib::alreadyLoaded("Kestal6.dll", DevbridgeFolder());
    TKestal6Driver d;
// One identifier serves as export name and member name, so the two cannot drift apart.
#define K6_BIND(name) bind(lib, #name, d.name, Missing)
    K6_BIND(Set_interface_type);
    K6_BIND(Set_RL_channel);
    K6_BIND(InitializeDriver);
    // Bypasses bind() so that its absence is not reported in Missing; the pointer may be null even
    // after a complete binding.
    d.Get_last_interface_error =
        lib.get<decltype(d.Get_last_interface_error)>("Get_last_interface_error");
    K6_BIND(Detect);
    K6_BIND(Audio_on);
    K6_BIND(Mute);
    K6_BIND(Get_paramsClassic);
    K6_BIND(Set_paramsClassic);
    K6_BIND(Get_config);
    K6_BIND(Set_config);
    K6_BIND(Get_MDA);
    K6_BIND(Set_MDA);
    K6_BIND(ReadParams);
    K6_BIND(ReadConfig);
    K6_BIND(ReadMDA);
    K6_BIND(LoadParams);
    K6_BIND(LoadConfig);
    K6_BIND(LoadMDA);
    K6_BIND(LockParams);
    K6_BIND(LockConfig);
    K6_BIND(LockMDA);
    K6_BIND(Set_mic_response);
    K6_BIND(Set_rec_response);
    K6_BIND(Get_FR_array);
    K6_BIND(AutoFit);
    K6_BIND(Set_active_program);
    K6_BIND(Get_active_program);
    K6_BIND(Close);
    K6_BIND(Connected);
    K6_BIND(Set_platform_id);
    K6_BIND(SetValidationMode);
    K6_BIND(PlayValidationTone);
#undef K6_BIND
    // The handle is dropped here; the library stays, because Devbridge itself depends on it.
    return d;
}

TFamilyDriver Kestal6FamilyDriver(const TKestal6Driver& d) {
    TFamilyDriver t;
    FillPlainRoles(t, d);
    // The lambdas capture the function pointer by value, not the struct d, so the roles stay valid
    // after d is gone.
    t.Detect = [f = d.Detect](void* rec) { return f(static_cast<Generic_Detect_data*>(rec)); };
    t.GetParams = [f = d.Get_paramsClassic](I2 v, void* rec) {
        return f(v, static_cast<Kestal6_ParamsClassic*>(rec));
    };
    t.SetParams = [f = d.Set_paramsClassic](I2 v, void* rec) {
        return f(v, static_cast<Kestal6_ParamsClassic*>(rec));
    };
    t.GetConfig = [f = d.Get_config](I2 v, void* rec) {
        return f(v, static_cast<Kestal6_Config*>(rec));
    };
    t.SetConfig = [f = d.Set_config](I2 v, void* rec) {
        return f(v, static_cast<Kestal6_Config*>(rec));
    };
    // The common role carries a 32-bit pass code, while this driver takes 16 bits; the upper half
    // is dropped.
    t.GetMDA = [f = d.Get_MDA](std::int32_t pass, I2 v, void* rec) {
        return f(static_cast<I2>(pass), v, static_cast<Kestal6_MDA*>(rec));
    };
    t.SetMDA = [f = d.Set_MDA](I2 v, void* rec) {
        return f(v, static_cast<const Kestal6_MDA*>(rec));
    };
    t.ReadParams = d.ReadParams;
    t.ReadConfig = d.ReadConfig;
    t.ReadMDA = d.ReadMDA;
    t.LoadParams = d.LoadParams;
    t.LoadConfig = d.LoadConfig;
    t.LoadMDA = d.LoadMDA;
    t.LockParams = d.LockParams;
    t.LockConfig = d.LockConfig;
    t.LockMDA = d.LockMDA;
    // The responses travel as the 32-bit values the caller gave; the driver reads them as R4.
    t.SetMicResponse = [f = d.Set_mic_response](std::int32_t* v) {
        return f(reinterpret_cast<const float*>(v));
    };
    t.SetRecResponse = [f = d.Set_rec_response](std::int32_t* v) {
        return f(reinterpret_cast<const float*>(v));
    };
    t.GetFRArray = d.Get_FR_array;
    // The driver takes its target record by value.
    t.AutoFit = [f = d.AutoFit](I2 platform, I2 mode, void* target) {
        // Copied into a local because the incoming bytes come from a byte vector; memcpy needs no
        // suitably aligned or typed source.
        Kestal6_Target record;
        std::memcpy(&record, target, sizeof record);
        return f(platform, mode, record);
    };
    return t;
}

// The order follows the members of TKestal6Validation.
TKestal6Validation Kestal6ValidationCalls(const TKestal6Driver& d) {
    return {d.SetValidationMode, d.PlayValidationTone};
}

}  // namespace devbridge
