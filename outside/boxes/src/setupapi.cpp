// Stand-in of the device-installation API as the mCard card search uses it: lists the bench's
// PCMCIA devices under their enumerators.
#include "boxlibs/SetupApi.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "bench/Bench.h"

using vt::bench::Bench;
using vt::bench::Box;
using vt::bench::callText;

namespace {

// What an HDEVINFO handle points to. SetupDiCreateDeviceInfoList allocates it and the caller owns
// it until SetupDiDestroyDeviceInfoList.
struct DeviceList {
    std::vector<vt::bench::PcmciaDevice> devices;
};

void record(std::string call) {
    Bench::instance().record(Box::SetupApi, std::move(call));
}

}  // namespace

extern "C" {

HDEVINFO VT_STDCALL SetupDiCreateDeviceInfoList(const void*, void*) {
    record("SetupDiCreateDeviceInfoList()");
    // An absent API gives the invalid handle, which the other functions test for along with null.
    if (Bench::instance().box(Box::SetupApi).absent) return kInvalidDevInfo;
    return new DeviceList;
}

HDEVINFO VT_STDCALL SetupDiGetClassDevsExA(const void*, const char* enumerator, void*,
                                           std::uint32_t flags, HDEVINFO set, const char*, void*) {
    // A null enumerator is recorded as empty text, because a std::string cannot be built from
    // null.
    record(callText("SetupDiGetClassDevsExA", std::string(enumerator ? enumerator : ""), flags));
    // Only adds to an existing set and creates none; after a failure the caller still has to
    // destroy its own set.
    if (set == nullptr || set == kInvalidDevInfo || enumerator == nullptr) return kInvalidDevInfo;
    auto* list = static_cast<DeviceList*>(set);
    for (const auto& device : Bench::instance().pcmciaDevices()) {
        // Matches without regard to case and appends copies, so asking twice for one enumerator
        // lists its devices twice.
        if (strcasecmp(device.enumerator.c_str(), enumerator) == 0) list->devices.push_back(device);
    }
    return set;
}

std::int32_t VT_STDCALL SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t index,
                                              SP_DEVINFO_DATA* data) {
    record(callText("SetupDiEnumDeviceInfo", index));
    if (set == nullptr || set == kInvalidDevInfo || data == nullptr) return 0;
    auto* list = static_cast<DeviceList*>(set);
    // Callers count up from 0 until this returns 0: two devices give 1, 1, 0.
    if (index >= list->devices.size()) return 0;
    // The list index serves as the device's identity; SetupDiGetDeviceRegistryPropertyA uses it to
    // find the entry again. It stays valid because entries are only appended.
    data->DevInst = index;
    return 1;
}

std::int32_t VT_STDCALL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* data,
                                                          std::uint32_t property,
                                                          std::uint32_t* regType,
                                                          std::uint8_t* buffer, std::uint32_t size,
                                                          std::uint32_t* required) {
    record(callText("SetupDiGetDeviceRegistryPropertyA", property, size));
    if (set == nullptr || set == kInvalidDevInfo || data == nullptr ||
        property != SPDRP_FRIENDLYNAME)
        return 0;
    auto* list = static_cast<DeviceList*>(set);
    if (data->DevInst >= list->devices.size()) return 0;
    const std::string& name = list->devices[data->DevInst].friendlyName;
    if (regType) *regType = 1;  // a text value
    // Set before the buffer is checked, so a caller can ask for the size first: a 10-character
    // name reports 11 and returns 0, and a second call with 11 bytes succeeds.
    if (required) *required = static_cast<std::uint32_t>(name.size() + 1);
    if (buffer == nullptr || size < name.size() + 1) return 0;
    std::snprintf(reinterpret_cast<char*>(buffer), size, "%s", name.c_str());
    return 1;
}

std::int32_t VT_STDCALL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    record("SetupDiDestroyDeviceInfoList()");
    if (set == nullptr || set == kInvalidDevInfo) return 0;
    // The handle is dangling after this and must not be used or destroyed again.
    delete static_cast<DeviceList*>(set);
    return 1;
}

}  // extern "C"
