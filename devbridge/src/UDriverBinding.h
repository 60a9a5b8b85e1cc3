#pragma once
// Binds a chip driver's exports by name from that driver's own handle. Several drivers export
// the same names (Read, Detect, Close, ...), so a name is never looked up in the flat symbol space.
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UChipFamily.h"
#include "platform/Abi.h"
#include "platform/DynLib.h"

namespace devbridge {

// The folder Devbridge itself was loaded from: its drivers are linked beside it.
std::filesystem::path DevbridgeFolder();

// Roles that every driver of the Kestal line fills from functions of the same names and plain
// arguments.
template <class Driver>
void FillPlainRoles(TFamilyDriver& Roles, const Driver& D) {
    Roles.SetInterfaceType = D.Set_interface_type;
    Roles.SetRLChannel = D.Set_RL_channel;
    Roles.Initialize = D.InitializeDriver;
    if (D.Get_last_interface_error) Roles.LastInterfaceError = D.Get_last_interface_error;
    Roles.AudioOn = D.Audio_on;
    Roles.Mute = D.Mute;
    Roles.SetActiveProgram = D.Set_active_program;
    Roles.GetActiveProgram = D.Get_active_program;
    Roles.Close = D.Close;
    Roles.Connected = D.Connected;
    Roles.SetPlatformId = D.Set_platform_id;
}

// A (version, record) driver call over the family's untyped block.
template <class Record, class I2, class R>
std::function<std::int16_t(std::int16_t, void*)> WithRecord(R(VT_STDCALL* Fn)(I2, Record*)) {
    return [Fn](std::int16_t Version, void* Block) {
        return Fn(Version, static_cast<Record*>(Block));
    };
}

class TDriverBinding {
public:
    // The driver must already be in the process (Devbridge links it); "X.dll" names map to
    // "X.so" in the program folder, or in Folder when given.
    explicit TDriverBinding(std::string_view Library, const std::filesystem::path& Folder = {});

    bool Loaded() const { return Lib.loaded(); }

    // Binds Name into Slot as a stdcall function with the slot's signature; a missing name is
    // recorded and leaves the slot empty.
    template <class R, class... A>
    void Bind(const char* Name, std::function<R(A...)>& Slot) {
        using Fn = R(VT_STDCALL*)(A...);
        if (auto fn = Lib.get<Fn>(Name)) {
            Slot = fn;
        } else {
            Slot = nullptr;
            Missing_.emplace_back(Name);
        }
    }

    // Binds Name into a function pointer of the export's own signature.
    template <class Fn>
    void BindPointer(const char* Name, Fn& Slot) {
        Slot = Lib.get<Fn>(Name);
        if (Slot == nullptr) Missing_.emplace_back(Name);
    }

    // Binds Name when the library has it; its absence is no fault.
    template <class Fn>
    void BindOptional(const char* Name, Fn& Slot) {
        Slot = Lib.get<Fn>(Name);
    }

    // Names that could not be bound.
    const std::vector<std::string>& Missing() const { return Missing_; }
    bool Complete() const { return Loaded() && Missing_.empty(); }

private:
    vt::DynLib Lib;
    std::vector<std::string> Missing_;
};

// A driver's table bound by Bind, or nothing when a name is missing: a family over a driver
// that lacks a function would fail in the middle of a fitting, so it is not offered at all.
template <class Table>
std::optional<Table> BindComplete(const char* Family, Table (*Bind)(std::vector<std::string>&)) {
    std::vector<std::string> missing;
    Table table = Bind(missing);
    for (const std::string& name : missing)
        std::cerr << "Devbridge: " << Family << " driver lacks " << name << '\n';
    if (!missing.empty()) return std::nullopt;
    return table;
}

}  // namespace devbridge
