/*
 * Lets an external library act as the programmer. Set_extension only stores a path; extension_init
 * loads it, and the calls after that look up their export by name each time. When an export needed
 * for a call is missing, the library is closed and veskCallExtension returned, so later calls get
 * veskLoadExtension until the next successful init.
 */
#include "drivers/common/Extension.h"

#include <cstring>
#include <vector>

#include "boxlibs/ExtensionProgrammer.h"
#include "drivers/common/BitFrame.h"

namespace vt::boxes {

namespace {
// Longest path accepted, without the terminator: 259 characters pass, 260 are refused.
constexpr std::size_t kPathChars = 259;
}  // namespace

// Gives null both for a missing export and when no library is loaded, so callers need one test.
template <class F>
F ExtensionBox::function(const char* name) {
    return library_.loaded() ? library_.get<F>(name) : nullptr;
}

errorCode ExtensionBox::Set_extension(const char* path) {
    if (path == nullptr || std::strlen(path) > kPathChars) return veskBadArgument;
    path_ = path;
    return veskOK;
}

errorCode ExtensionBox::extension_init() {
    // The open library holds the programmer's open device: keep it while the path is the same.
    if (library_.loaded() && loaded_path_ == path_) return veskOK;
    extension_close();
    if (path_.empty()) return veskLoadExtension;
    library_ = vt::DynLib::open(path_);
    if (!library_) return veskLoadExtension;
    loaded_path_ = path_;
    if (auto init = function<TExtInit>("Init")) {
        init();
    } else {
        library_.close();
    }
    return veskOK;
}

errorCode ExtensionBox::extension_close() {
    // Close has to run while the library is still mapped. With nothing loaded the lookup gives
    // null and this step is skipped.
    if (auto close = function<TExtClose>("Close")) close();
    library_.close();
    loaded_path_.clear();
    return veskOK;
}

errorCode ExtensionBox::extension_set_side(std::int16_t ear) {
    if (!library_) return veskLoadExtension;
    ear_ = ear;
    auto set_side = function<TExtSetSide>("SetSide");
    if (set_side == nullptr) {
        extension_close();
        return veskCallExtension;
    }
    return set_side(ear);
}

errorCode ExtensionBox::extension_read_write(std::uint16_t nbits, const std::uint8_t* frame,
                                             std::uint8_t* answer) {
    if (!library_) return veskLoadExtension;
    auto read_write = function<TExtReadWrite>("ReadWrite");
    if (read_write == nullptr) {
        extension_close();
        return veskCallExtension;
    }
    // The extension answers with one byte per bit, so the buffer has eight bytes for each packed
    // byte; pack_bits_msb_first then squeezes them into the caller's answer.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(packed_size(nbits)) * 8, 0);
    const errorCode code = read_write(static_cast<std::int16_t>(nbits), bits.data(), frame);
    pack_bits_msb_first(bits.data(), answer, nbits);
    return code;
}

errorCode ExtensionBox::extension_last_error() {
    if (!library_) return veskLoadExtension;
    auto get_error = function<TExtGetError>("GetError");
    if (get_error == nullptr) {
        extension_close();
        return veskCallExtension;
    }
    return get_error();
}

}  // namespace vt::boxes
