/*
 * Resolves the Kestal8 exports by name and reshapes them into the callables the family works with.
 * BindKestal8Driver fills a table of raw function pointers; Kestal8FamilyDriver and
 * Kestal8ExtraCalls then copy those pointers out, so neither result refers back to the table.
 * Check Missing before using them, because a role wrapped around a null pointer fails only when it
 * is called.
 */
#include "UKestal8Driver.h"

#include "UDriverBinding.h"

namespace devbridge {

TKestal8Driver BindKestal8Driver(std::vector<std::string>& Missing) {
    TDriverBinding lib("Kestal8.dll", DevbridgeFolder());
    TKestal8Driver d;
// One token gives both the export name and the field, so each field must be spelled exactly as its
// export.
#define K8_BIND(name) lib.BindPointer(#name, d.name)
    K8_BIND(Set_interface_type);
    K8_BIND(Set_RL_channel);
    K8_BIND(InitializeDriver);
    lib.BindOptional("Get_last_interface_error", d.Get_last_interface_error);
    K8_BIND(Detect);
    K8_BIND(Read);
    K8_BIND(Load);
    K8_BIND(Lock);
    K8_BIND(Audio_on);
    K8_BIND(Mute);
    K8_BIND(Get_params);
    K8_BIND(Set_params);
    K8_BIND(Get_config);
    K8_BIND(Set_config);
    K8_BIND(Set_mic_response);
    K8_BIND(Set_rec_response);
    K8_BIND(Get_FR_array);
    K8_BIND(AutoFit);
    K8_BIND(Set_active_program);
    K8_BIND(Get_active_program);
    K8_BIND(SetProgram);
    K8_BIND(Close);
    K8_BIND(Connected);
    K8_BIND(Set_platform_id);
    K8_BIND(SetValidationMode);
    K8_BIND(PlayTone);
    K8_BIND(Get_DataLog);
#undef K8_BIND
    // Assignment replaces whatever the caller's list held before.
    Missing = lib.Missing();
    return d;
}

TFamilyDriver Kestal8FamilyDriver(const TKestal8Driver& d) {
    using kestal8::I2;
    TFamilyDriver t;
    // Runs first, so the assignments below win wherever both set the same role.
    FillPlainRoles(t, d);
    t.SelectProgram = d.SetProgram;
    // The role takes an untyped pointer, so the caller must pass a Generic_Detect_data record.
    t.Detect = [f = d.Detect](void* rec) {
        return f(static_cast<kestal8::Generic_Detect_data*>(rec));
    };
    t.GetParams = WithRecord(d.Get_params);
    t.SetParams = WithRecord(d.Set_params);
    t.GetConfig = WithRecord(d.Get_config);
    t.SetConfig = WithRecord(d.Set_config);
    t.ReadParams = [f = d.Read] { return f(kestal8::readAll); };
    t.LoadParams = [f = d.Load] { return f(kestal8::loadAll); };
    t.LockParams = d.Lock;
    // The responses travel as the 32-bit values the caller gave; the driver reads them as R4.
    t.SetMicResponse = [f = d.Set_mic_response](std::int32_t* v) {
        return f(reinterpret_cast<const Kestal8_Response*>(v));
    };
    t.SetRecResponse = [f = d.Set_rec_response](std::int32_t* v) {
        return f(reinterpret_cast<const Kestal8_Response*>(v));
    };
    t.GetFRArray = [f = d.Get_FR_array](I2 level, float* values) {
        return f(level, reinterpret_cast<Kestal8_Response*>(values));
    };
    t.AutoFit = [f = d.AutoFit](I2 platform, I2 mode, void* target) {
        return f(platform, mode, static_cast<const Kestal8_Target*>(target));
    };
    return t;
}

// The braces fill TKestal8Extras by position, so this order must follow its field order.
TKestal8Extras Kestal8ExtraCalls(const TKestal8Driver& d) {
    return {d.SetValidationMode, d.PlayTone, d.Get_DataLog};
}

}  // namespace devbridge
