#include "UDriverBinding.h"

namespace devbridge {

TDriverBinding::TDriverBinding(std::string_view Library, const std::filesystem::path& Folder)
    : Lib(vt::DynLib::alreadyLoaded(Library, Folder)) {}

}  // namespace devbridge
