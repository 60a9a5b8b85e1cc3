#pragma once
// The installers the program carries, embedded when it is built.
#include <vector>

#include "installer/pub.h"

namespace vt::installer {
std::vector<Resource> EmbeddedResources();
}
