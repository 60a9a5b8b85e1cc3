#pragma once
// What the harnesses share: a scratch folder per process, a cheap generator that cuts one
// input into the pieces a stream delivers, and page rows read from the input.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vt::fuzz {

// Row `row` of a four-word-row page taken from the input, little-endian; 0 past its end.
inline std::array<std::uint16_t, 4> pageRow(const std::uint8_t* data, std::size_t size,
                                            std::size_t row) {
    std::array<std::uint16_t, 4> words{};
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::size_t at = 8 * row + 2 * k;
        if (at + 1 < size) words[k] = static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    }
    return words;
}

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
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
