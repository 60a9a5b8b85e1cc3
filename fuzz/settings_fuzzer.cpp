// INI files and the registry store's hive files, as another program or a damaged disk may leave
// them. Invariant: a value written is read back, and an unreadable store raises, never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

// The lowest bit of the first byte picks the store, odd for INI and even for registry; the
// remaining bytes become its file before the store object is built.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        auto file = vt::fuzz::writeScratch("Veltaro.dat", text);
        try {
            vt::IniFile ini(file);
            (void)ini.readInteger("Noah", "Open", 0);
            (void)ini.readString("NetDatabase", "URL", "");
            for (const auto& section : ini.readSections()) (void)ini.readSection(section);
            ini.writeString("Noah", "FitID", "-1");
            // A second IniFile on the same path has to find the value, so keeping it only in the
            // first object's memory would not pass. The abort is no exception, so the catch below
            // cannot swallow it.
            if (vt::IniFile(file).readString("Noah", "FitID", "") != "-1") std::abort();
        } catch (const std::exception&) {
        }
    } else {
        auto root = vt::fuzz::scratch() / "registry";
        // An existing directory is no error here, so later inputs can reuse it.
        std::filesystem::create_directories(root);
        vt::fuzz::writeScratch("registry/HKEY_LOCAL_MACHINE.json", text);
        vt::Registry registry(root);
        // Only vt::RegistryError counts as a refusal; other exceptions, or one from the
        // constructor above, end the run.
        try {
            (void)registry.keyExists("HKLM\\SOFTWARE\\Veltaro\\OvrinFit");
            (void)registry.readString("HKLM\\SOFTWARE\\Veltaro\\OvrinFit", "Version");
            (void)registry.readInteger("HKLM\\SOFTWARE\\Veltaro", "Upgrade");
            for (const auto& key : registry.subKeys("HKLM\\SOFTWARE"))
                (void)registry.valueNames("HKLM\\SOFTWARE\\" + key);
            registry.writeString("HKLM\\SOFTWARE\\Veltaro\\OvrinFit", "Version", "1.1.9");
            if (registry.readString("HKLM\\SOFTWARE\\Veltaro\\OvrinFit", "Version") != "1.1.9")
                std::abort();
        } catch (const vt::RegistryError&) {
        }
    }
    return 0;
}
