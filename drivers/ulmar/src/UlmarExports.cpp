// Entry points of Ulmar.so over the Ulmar platform.
#include "UlmarDriver.h"
#include "ulmar/UlmarRecords.h"

namespace {
using ShellParams = Ulmar_Params;
using ShellConfig = Ulmar_Config;

ulmar::Driver& shell_driver() {
    static ulmar::Driver driver(ulmar::ulmar_platform(), vt::boxes::ulmar_profile);
    return driver;
}
}  // namespace

#include "UlmarExportShell.inc"
