// Entry points of BrannicNR.so: the Ulmar-format exports over BrannicNR's traits, and its VC mode.
#include "BrannicNRPlatform.h"
#include "UlmarDriver.h"
#include "brannicnr/BrannicNRRecords.h"

namespace {
using ShellParams = BrannicNR_Params;
using ShellConfig = BrannicNR_Config;

ulmar::Driver& shell_driver() {
    static ulmar::Driver driver(brannicnr::brannicnr_platform(), vt::boxes::brannicnr_profile);
    return driver;
}
}  // namespace

#include "UlmarExportShell.inc"

VT_EXPORT I2 VT_STDCALL Set_VC_Mode(I2 mode) {
    UL_FORWARD(Set_VC_Mode(mode));
}
