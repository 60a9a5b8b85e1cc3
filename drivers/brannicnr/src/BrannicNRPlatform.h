#pragma once
// BrannicNR's traits over the Ulmar core.
#include "UlmarPlatform.h"

namespace brannicnr {

const ulmar::Platform& brannicnr_platform();

}  // namespace brannicnr
