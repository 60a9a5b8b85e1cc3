#pragma once
// The Noah bridge object ("NoahDll.VTNoah"), created from its library beside the program.
#include <memory>
#include <string>

#include "noahbridge/VTNoah.h"

inline std::shared_ptr<vt::noah::IVTNoah> NoahObject;
inline std::string NoahObjectError;
inline bool NoahConnected = false;

namespace vt::logic {
// Creates the object by its ProgID; a missing library means "not registered". Raises
// std::runtime_error with the reason on failure.
std::shared_ptr<noah::IVTNoah> CreateNoahObject(const std::string& progId);
// The bridge, or an error when it is missing (as every late-bound call on an empty object).
noah::IVTNoah& RequireNoahObject();
}  // namespace vt::logic
