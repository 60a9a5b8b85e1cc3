// Identities and memory images of the bench's own instruments. A stamp keeps what the drivers
// check (platform words, version, layout) and gives every other factory word and a few settings
// per program values of the seed, each in the range its field takes.
#include <algorithm>

#include "bench/Identity.h"
#include "bench/Kestal4Instrument.h"
#include "bench/Kestal6Instrument.h"
#include "bench/Kestal8Instrument.h"
#include "bench/TovrekInstrument.h"
#include "bench/UlmarInstrument.h"

namespace vt::bench {

namespace {

using Words = std::vector<std::int32_t>;

template <class Container>
Words wordsOf(const Container& words) {
    return {words.begin(), words.end()};
}

template <std::size_t N, std::size_t M>
Words rowsOf(const std::array<std::array<std::uint16_t, M>, N>& rows) {
    Words words;
    for (const auto& row : rows) words.insert(words.end(), row.begin(), row.end());
    return words;
}

// A factory word of seed `seed` at position `i`: unlike any other seed's and never zero.
std::uint16_t factoryWord(int seed, std::size_t i) {
    return static_cast<std::uint16_t>(0x1000 * seed + 0x31 * (i + 1));
}

template <class T>
IdentityKit kitOf(std::function<void(T&, int)> stamp,
                  std::function<std::vector<MemoryImage>(T&)> images,
                  std::function<std::shared_ptr<Instrument>(T&)> stock) {
    IdentityKit kit;
    kit.matches = [](Instrument& i) { return dynamic_cast<T*>(&i) != nullptr; };
    kit.stamp = [stamp](Instrument& i, int seed) { stamp(static_cast<T&>(i), seed); };
    kit.images = [images](Instrument& i) { return images(static_cast<T&>(i)); };
    kit.stock = [stock](Instrument& i) { return stock(static_cast<T&>(i)); };
    return kit;
}

// Kestal6: manufacturer data after the platform words. The pass code stays the factory one
// that the facade writes the block with, so that a fitting that changes the block is taken.
// The settings of the seed stay in every range the driver checks: band gains 10-20 (five bits,
// three a word, words 3-6 of each program's first row), and in the configuration the tone,
// microphone calibration, power-on level and delay, beep and battery warning.
IdentityKit kestal6Kit() {
    return kitOf<Kestal6Instrument>(
        [](Kestal6Instrument& k, int seed) {
            auto guard = k.lock();
            Kestal6Memory& m = k.permanent();
            for (std::size_t r = 0; r < 10; ++r)
                for (std::size_t j = r == 0 ? 4 : 0; j < (r == 9 ? 8 : 10); ++j)
                    m.mda[r][j] = factoryWord(seed, 10 * r + j);
            for (std::size_t p = 0; p < 5; ++p)
                for (std::size_t j = 3; j < 7; ++j) {
                    unsigned bands = 0;
                    for (unsigned b = 0; b < 3; ++b)
                        bands |= (10u + static_cast<unsigned>(seed) % 8 + b) << (5 * b);
                    m.params[2 * p][j] = static_cast<std::uint16_t>(bands);
                }
            const auto s = static_cast<unsigned>(seed);
            m.config[0] = static_cast<std::uint16_t>((s % 4) << 13);
            m.config[1] =
                static_cast<std::uint16_t>((10 + s % 16) << 5 | (s % 4) << 10 | (3 - s % 4) << 12);
            m.config[2] = static_cast<std::uint16_t>(4u << 5 | (s % 2 ? 1u << 3 : 1u << 4));
            m.seal();
            k.working() = m;
        },
        [](Kestal6Instrument& k) {
            auto guard = k.lock();
            std::vector<MemoryImage> images;
            for (bool permanent : {false, true}) {
                const Kestal6Memory& m = permanent ? k.permanent() : k.working();
                images.push_back({"params", permanent, false, rowsOf(m.params)});
                images.push_back({"config", permanent, false, wordsOf(m.config)});
                images.push_back({"mda", permanent, true, rowsOf(m.mda)});
            }
            return images;
        },
        [](Kestal6Instrument&) { return std::make_shared<Kestal6Instrument>(); });
}

// Kestal4: manufacturer data after the platform words, the factory pass code kept (as for
// Kestal6); the band codes and thresholds of every program.
IdentityKit kestal4Kit() {
    return kitOf<Kestal4Instrument>(
        [](Kestal4Instrument& k, int seed) {
            auto guard = k.lock();
            Kestal4Memory& m = k.permanent();
            for (std::size_t i = 4; i < 98; ++i) m.mda[i] = factoryWord(seed, i);
            const std::uint16_t band = seed % 2 ? 0xBBBB : 0xAAAA;
            for (std::size_t p = 0; p < 5; ++p) {
                m.page[6 * p + 1] = m.page[6 * p + 2] = m.page[6 * p + 3] = band;
                m.page[6 * p + 4] = static_cast<std::uint16_t>((seed % 2 ? 5 : 4) << 12);
            }
            m.seal();
            k.working() = m;
        },
        [](Kestal4Instrument& k) {
            auto guard = k.lock();
            std::vector<MemoryImage> images;
            for (bool permanent : {false, true}) {
                const Kestal4Memory& m = permanent ? k.permanent() : k.working();
                images.push_back({"page", permanent, false, wordsOf(m.page)});
                images.push_back({"mda", permanent, true, wordsOf(m.mda)});
            }
            return images;
        },
        [](Kestal4Instrument&) { return std::make_shared<Kestal4Instrument>(); });
}

// Kestal8: the manufacturer rows (15-17 but the sum) and the microphone calibration are its
// factory words; the page rows of the programs its settings.
Words kestal8Factory(const Kestal8Memory& m) {
    Words words;
    for (std::size_t r = 15; r < 18; ++r)
        for (std::size_t j = 0; j < (r == 17 ? 3u : 4u); ++j) words.push_back(m.page[r][j]);
    words.push_back((m.page[5][3] >> 5) & 0xF);
    words.push_back(m.page[14][3] >> 8);
    return words;
}

IdentityKit kestal8Kit() {
    return kitOf<Kestal8Instrument>(
        [](Kestal8Instrument& k, int seed) {
            auto guard = k.lock();
            Kestal8Identity& id = k.identity();
            for (std::size_t i = 0; i < id.manf.size(); ++i) id.manf[i] = factoryWord(seed, i);
            Kestal8Memory& m = k.permanent();
            m.page[5][3] =
                static_cast<std::uint16_t>((m.page[5][3] & ~(0xFu << 5)) | (12u + seed) << 5);
            // Band codes of the seed in every program (0-20, three a word beside a config bit).
            const unsigned band = 18u - static_cast<unsigned>(seed) % 8;
            for (std::size_t p = 0; p < 5; ++p)
                for (std::size_t j = 1; j < 4; ++j) {
                    std::uint16_t& w = m.page[3 * p][j];
                    w = static_cast<std::uint16_t>((w & 0x8000u) | band | band << 5 | band << 10);
                }
            const auto& f = id.manf;
            m.page[15] = {id.reserved1, f[0], f[1], f[2]};
            m.page[16] = {f[3], f[4], f[5], f[6]};
            m.page[17] = {f[7], f[8], f[9], 0};
            m.seal();
            k.working() = m;
        },
        [](Kestal8Instrument& k) {
            auto guard = k.lock();
            std::vector<MemoryImage> images;
            for (bool permanent : {false, true}) {
                const Kestal8Memory& m = permanent ? k.permanent() : k.working();
                Words settings = rowsOf(m.page);
                settings.resize(15 * 4);
                images.push_back({"page", permanent, false, settings});
                images.push_back({"factory", permanent, true, kestal8Factory(m)});
            }
            return images;
        },
        [](Kestal8Instrument&) { return std::make_shared<Kestal8Instrument>(); });
}

// Ulmar page format: factory words 35-46 (33 and 34 name the maker and platform); the band
// codes of every program.
constexpr std::size_t kUlmarFactoryFirst = 33;
constexpr std::size_t kUlmarFactoryEnd = 47;

IdentityKit ulmarKit() {
    return kitOf<UlmarInstrument>(
        [](UlmarInstrument& u, int seed) {
            auto guard = u.lock();
            UlmarPage& w = u.permanent();
            for (std::size_t i = 37; i < kUlmarFactoryEnd; ++i) w[i] = factoryWord(seed, i);
            for (std::size_t p = 0; p < 5; ++p) {
                const auto bands = static_cast<std::uint16_t>((seed % 2 ? 0x8989 : 0x7878) + p);
                w[6 * p + 1] = w[6 * p + 2] = w[6 * p + 3] = bands;
            }
            w[47] = UlmarInstrument::pageChecksum(w);
            u.working() = w;
        },
        [](UlmarInstrument& u) {
            auto guard = u.lock();
            std::vector<MemoryImage> images;
            for (bool permanent : {false, true}) {
                const UlmarPage& w = permanent ? u.permanent() : u.working();
                images.push_back({"settings", permanent, false,
                                  Words(w.begin(), w.begin() + kUlmarFactoryFirst)});
                images.push_back(
                    {"factory", permanent, true,
                     Words(w.begin() + kUlmarFactoryFirst, w.begin() + kUlmarFactoryEnd)});
                images.push_back(
                    {"tail", permanent, false, Words(w.begin() + kUlmarFactoryEnd, w.end())});
            }
            return images;
        },
        [](UlmarInstrument& u) {
            const int platform = u.platformId();
            const UlmarKind kind = platform == 18   ? UlmarKind::Ulmar
                                   : platform == 16 ? UlmarKind::BrannicNR
                                                    : UlmarKind::BrannicNR22;
            return std::make_shared<UlmarInstrument>(kind);
        });
}

// Tovrek: the serial number and product words are its factory words kept whole; words 22 and
// 30 share theirs with settings.
constexpr std::size_t kTovrekFactory[] = {22, 30, 38, 39, 40, 42, 43, 44};

IdentityKit tovrekKit() {
    return kitOf<TovrekInstrument>(
        [](TovrekInstrument& t, int seed) {
            {
                auto guard = t.lock();
                TovrekPage& w = t.permanent();
                w[44] = static_cast<std::uint16_t>(0x3039 + 1000 * seed);
                w[43] = static_cast<std::uint16_t>(0x0002 + 0x100 * seed);
                // Band codes of the seed (0-20, five bits, three a word) in every program; the
                // feedback bit beside them kept.
                const unsigned band = 2u + 3u * (static_cast<unsigned>(seed) % 6);
                for (const std::size_t start : {0u, 8u, 15u, 23u, 31u})
                    for (std::size_t j = 1; j < 5; ++j) {
                        std::uint16_t& b = w[start + j];
                        b = static_cast<std::uint16_t>((b & 0x8000u) | band | band << 5 |
                                                       band << 10);
                    }
                t.working() = w;
            }
            t.seal();
        },
        [](TovrekInstrument& t) {
            auto guard = t.lock();
            std::vector<MemoryImage> images;
            for (bool permanent : {false, true}) {
                const TovrekPage& w = permanent ? t.permanent() : t.working();
                Words factory, settings;
                for (std::size_t i = 0; i < w.size(); ++i) {
                    const bool isFactory =
                        std::find(std::begin(kTovrekFactory), std::end(kTovrekFactory), i) !=
                        std::end(kTovrekFactory);
                    (isFactory ? factory : settings).push_back(w[i]);
                }
                images.push_back({"settings", permanent, false, settings});
                images.push_back({"factory", permanent, true, factory});
            }
            return images;
        },
        [](TovrekInstrument&) { return std::make_shared<TovrekInstrument>(); });
}

}  // namespace

std::vector<IdentityKit> builtinIdentityKits() {
    return {kestal6Kit(), kestal4Kit(), kestal8Kit(), ulmarKit(), tovrekKit()};
}

}  // namespace vt::bench
