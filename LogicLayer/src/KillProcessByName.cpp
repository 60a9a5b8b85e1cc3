/*
 * Ends processes by bare name; a name with a path separator is refused with 0.
 */
#include "logiclayer/unPublicLibrary.h"
#include "platform/Process.h"

std::int32_t KillProcessByName(std::string_view name) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return 0;
    return vt::process::killByName(name) > 0 ? 1 : 0;
}
