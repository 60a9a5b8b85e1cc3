#pragma once
// What the harnesses share: a scratch folder per process and a cheap generator that cuts one
// input into the pieces a stream delivers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vt::fuzz {

// A private folder for the process, removed when it ends.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        std::filesystem::path made = pattern;
        static struct Remover {
            std::filesystem::path path;
            ~Remover() {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } remover{made};
        return made;
    }();
    return folder;
}

inline std::filesystem::path writeScratch(const std::string& name, std::string_view bytes) {
    auto path = scratch() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                  static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Piece lengths 1..max from a seed (xorshift), so one input also chooses how a stream is cut.
class Pieces {
public:
    Pieces(std::uint32_t seed, std::size_t max) : state_(seed | 1u), max_(max ? max : 1) {}
    std::size_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % max_;
    }

private:
    std::uint32_t state_;
    std::size_t max_;
};

}  // namespace vt::fuzz
