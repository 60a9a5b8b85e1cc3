#include "UKestal4Driver.h"

#include "UDriverBinding.h"
#include "platform/Paths.h"

namespace devbridge {

namespace {

// Devbridge links the driver beside itself, so that is where its handle is looked up.
std::filesystem::path ownFolder() {
    static const int anchor = 0;
    return vt::paths::moduleFolder(&anchor);
}

template <class Record, class Fn>
auto withRecord(Fn f) {
    return [f](kestal4::I2 version, void* record) { return f(version, static_cast<Record*>(record)); };
}

template <class Fn>
auto onPage(Fn f, kestal4::I2 page) {
    return [f, page] { return f(page); };
}

}  // namespace

TKestal4Driver BindKestal4Driver(std::vector<std::string>& Missing) {
    TDriverBinding lib("Kestal4.dll", ownFolder());
    TKestal4Driver d;
#define K4_BIND(name) lib.BindPointer(#name, d.name)
    K4_BIND(Set_interface_type);
    K4_BIND(Set_RL_channel);
    K4_BIND(InitializeDriver);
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
    K4_BIND(Close);
    K4_BIND(Connected);
    K4_BIND(Set_platform_id);
#undef K4_BIND
    Missing = lib.Missing();
    // The handle is dropped here; the library stays, because Devbridge itself depends on it.
    return d;
}

TFamilyDriver Kestal4FamilyDriver(const TKestal4Driver& d) {
    using kestal4::I2;
    TFamilyDriver t;
    t.SetInterfaceType = d.Set_interface_type;
    t.SetRLChannel = d.Set_RL_channel;
    t.Initialize = d.InitializeDriver;
    t.Detect = [f = d.Detect](void* rec) {
        return f(static_cast<kestal4::Generic_Detect_data*>(rec));
    };
    t.AudioOn = d.Audio_on;
    t.Mute = d.Mute;
    t.GetParams = withRecord<Kestal4_Params>(d.Get_params);
    t.SetParams = withRecord<Kestal4_Params>(d.Set_params);
    t.GetConfig = withRecord<Kestal4_Config>(d.Get_config);
    t.SetConfig = withRecord<Kestal4_Config>(d.Set_config);
    t.GetMDA = [f = d.Get_MDA](std::int32_t pass, I2 v, void* rec) {
        return f(pass, v, static_cast<Kestal4_MDA*>(rec));
    };
    t.SetMDA = withRecord<Kestal4_MDA>(d.Set_MDA);
    // One whole-image read; the manufacturer-data page only where the MDA block is written.
    t.ReadParams = onPage(d.Read, kestal4::passAll);
    t.ReadMDA = onPage(d.Read, kestal4::passMDA);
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
    t.GetFRArray = [f = d.Get_FR_array](I2 level, float* values) {
        return f(level, reinterpret_cast<Kestal4_Response*>(values));
    };
    t.AutoFit = [f = d.AutoFit](I2 platform, I2 mode, void* target) {
        return f(platform, mode, static_cast<Kestal4_Target*>(target));
    };
    t.SetActiveProgram = d.Set_active_program;
    t.GetActiveProgram = d.Get_active_program;
    t.Close = d.Close;
    t.Connected = d.Connected;
    t.SetPlatformId = d.Set_platform_id;
    return t;
}

}  // namespace devbridge
