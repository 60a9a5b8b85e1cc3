/*
 * Binds the exports of the Kestal4 library to typed pointers and adapts them to the signatures the
 * chip family calls. BindKestal4Driver fills the pointer table and reports the names it could not
 * bind. Kestal4FamilyDriver then copies those pointers into callables that fix page numbers and
 * cast untyped records, so binding has to be finished first.
 */
#include "UKestal4Driver.h"

#include "UDriverBinding.h"

namespace devbridge {

namespace {

// Turns a call that takes a page into one without arguments. The pointer is captured by value, so
// the driver table need not outlive the result.
template <class Fn>
auto onPage(Fn f, kestal4::I2 page) {
    return [f, page] { return f(page); };
}

}  // namespace

TKestal4Driver BindKestal4Driver(std::vector<std::string>& Missing) {
    TDriverBinding lib("Kestal4.dll", DevbridgeFolder());
    TKestal4Driver d;
// One token serves as both export name and member name, so the fields of TKestal4Driver must be
// spelled exactly like the exports.
#define K4_BIND(name) lib.BindPointer(#name, d.name)
    K4_BIND(Set_interface_type);
    K4_BIND(Set_RL_channel);
    K4_BIND(InitializeDriver);
    lib.BindOptional("Get_last_interface_error", d.Get_last_interface_error);
    K4_BIND(Detect);
    K4_BIND(Read);
    K4_BIND(Load);
    K4_BIND(Lock);
    K4_BIND(Audio_on);
    K4_BIND(Mute);
    K4_BIND(Get_params);
    K4_BIND(Set_params);
    K4_BIND(Get_config);
    K4_BIND(Set_config);
    K4_BIND(Get_MDA);
    K4_BIND(Set_MDA);
    K4_BIND(Set_mic_response);
    K4_BIND(Set_rec_response);
    K4_BIND(Get_FR_array);
    K4_BIND(AutoFit);
    K4_BIND(Set_active_program);
    K4_BIND(Get_active_program);
    K4_BIND(SetProgram);
    K4_BIND(Close);
    K4_BIND(Connected);
    K4_BIND(Set_platform_id);
#undef K4_BIND
    // Taken after the last bind, since it replaces the caller's list with the names gathered so
    // far.
    Missing = lib.Missing();
    // The handle is dropped here; the library stays, because Devbridge itself depends on it.
    return d;
}

TFamilyDriver Kestal4FamilyDriver(const TKestal4Driver& d) {
    using kestal4::I2;
    TFamilyDriver t;
    FillPlainRoles(t, d);
    // Uses SetProgram, a separate export from Set_active_program, which is bound as well.
    t.SelectProgram = d.SetProgram;
    t.Detect = [f = d.Detect](void* rec) {
        return f(static_cast<kestal4::Generic_Detect_data*>(rec));
    };
    t.GetParams = WithRecord(d.Get_params);
    t.SetParams = WithRecord(d.Set_params);
    t.GetConfig = WithRecord(d.Get_config);
    t.SetConfig = WithRecord(d.Set_config);
    // Written out because this export takes the pass code ahead of the program and record
    // arguments.
    t.GetMDA = [f = d.Get_MDA](std::int32_t pass, I2 v, void* rec) {
        return f(pass, v, static_cast<Kestal4_MDA*>(rec));
    };
    t.SetMDA = WithRecord(d.Set_MDA);
    // One whole-image read; the manufacturer-data page only where the MDA block is written.
    t.ReadParams = onPage(d.Read, kestal4::passAll);
    t.ReadMDA = onPage(d.Read, kestal4::passMDA);
    // Loading uses a page of its own, whereas reading and locking the parameters use passAll.
    t.LoadParams = onPage(d.Load, kestal4::loadProgramConfigUpdates);
    t.LoadMDA = onPage(d.Load, kestal4::passMDA);
    t.LockParams = onPage(d.Lock, kestal4::passAll);
    t.LockMDA = onPage(d.Lock, kestal4::passMDA);
    // The responses travel as the 32-bit values the caller gave; the driver reads them as R4.
    t.SetMicResponse = [f = d.Set_mic_response](std::int32_t* v) {
        return f(reinterpret_cast<Kestal4_Response*>(v));
    };
    t.SetRecResponse = [f = d.Set_rec_response](std::int32_t* v) {
        return f(reinterpret_cast<Kestal4_Response*>(v));
    };
    // The driver gets a bare pointer without a length, so the caller's array must have room for a
    // whole Kestal4_Response.
    t.GetFRArray = [f = d.Get_FR_array](I2 level, float* values) {
        return f(level, reinterpret_cast<Kestal4_Response*>(values));
    };
    t.AutoFit = [f = d.AutoFit](I2 platform, I2 mode, void* target) {
        return f(platform, mode, static_cast<Kestal4_Target*>(target));
    };
    return t;
}

}  // namespace devbridge
