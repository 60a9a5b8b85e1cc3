#pragma once
// The Noah bridge object as the logic layer calls it. Arguments that the desktop passes by
// reference are references here. A failing call raises std::runtime_error with its message.
#include <cstdint>
#include <string>

#include "platform/Abi.h"

namespace vt::noah {

class IVTNoah {
public:
    virtual ~IVTNoah() = default;
    virtual void SetModuleID(std::int32_t& moduleId) = 0;
    // 0 = registered. The front end's form names the module file; the start-up's names the
    // module shell and the Noah button programs.
    virtual std::int32_t Register2Noah4(std::string& moduleName, std::int32_t zero,
                                        std::string& moduleFile) = 0;
    virtual std::int32_t Register2Noah4(std::string& moduleName, std::int32_t zero,
                                        const std::string& shellProgram,
                                        const std::string& buttonProgram) = 0;
    virtual void UnregisterFromNoah4() = 0;
    virtual std::int32_t Connect2Noah(std::int32_t zero) = 0;  // 0 = connected
    virtual void SetSwitchPatientDisconnect(bool value) = 0;
    // JSON texts {"success":bool,"msg":client or text}.
    virtual std::string SelectClient() = 0;
    virtual std::string GetClientData() = 0;
    // JSON texts {"success":int (0 = stored),"msg":text}.
    virtual std::string AddFitAction(std::string& description, const std::string& header,
                                     const std::string& data) = 0;
    virtual std::string ModFitAction(std::string& description, const std::string& header,
                                     const std::string& data, std::int32_t& fitActionId) = 0;
    // The stored fitting data as JSON text; empty when not found.
    virtual std::string LoadFitData(std::int32_t& dataId) = 0;
};

}  // namespace vt::noah

// Creates the object; 0 on success, else non-zero with a message in `error` (size bytes).
extern "C" {
typedef std::int32_t(VT_STDCALL* VTNoahCreateInstanceFn)(vt::noah::IVTNoah** object, char* error,
                                                         std::int32_t size);
}
