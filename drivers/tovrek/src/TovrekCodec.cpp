/*
 * Translates between the driver's records and the instrument's page words, and between those words
 * and command or answer frames. One page map, built once, drives both directions: pack_aid_data
 * writes each mapped field into the words and then closes them with the checksum, and
 * unpack_aid_row decodes the fields of one received row. clamp_after_read belongs after the rows
 * have been unpacked. load_rows and find_changed_rows name rows to send, and the frame functions
 * place four words behind a 16-bit header or take them out again. Apart from the page map the
 * functions keep no state; page and records belong to the caller.
 */
#include "TovrekCodec.h"

#include <algorithm>

#include "drivers/common/BitFrame.h"
#include "drivers/common/DriverCodes.h"
#include "drivers/common/ResponseModel.h"

namespace tovrek {

using namespace vt::boxes;

namespace {

// Matrix stands apart from Param because its value is split into two parts, and Manf because its
// target is an I4.
enum class Kind { Param, Matrix, Config, Manf };

// One field of the page: `width` bits at `bit` of `word`.
struct PageField {
    // A field may not cross a word boundary, so bit + width is at most 16.
    int word, bit, width;
    Kind kind;
    I2x5 Tovrek_Params::*param = nullptr;
    int program = 0;
    I2 Tovrek_Config::*config = nullptr;
    int manf = 0;
};

// Each program fills seven words from its start. The gaps left over, words 7, 22 and 30, hold
// settings of several programs and of the device.
constexpr std::array<int, kPrograms> kProgramStart{0, 8, 15, 23, 31};

std::vector<PageField> buildPageMap() {
    using P = Tovrek_Params;
    using C = Tovrek_Config;
    std::vector<PageField> map;
    auto param = [&](int word, int bit, int width, I2x5 P::*f, int p) {
        map.push_back({word, bit, width, Kind::Param, f, p});
    };
    auto config = [&](int word, int bit, int width, I2 C::*f) {
        map.push_back({word, bit, width, Kind::Config, nullptr, 0, f});
    };
    for (int p = 0; p < kPrograms; ++p) {
        const int s = kProgramStart[static_cast<std::size_t>(p)];
        param(s, 0, 4, &P::input_mux, p);
        param(s, 4, 2, &P::preamp_gain, p);
        // The entry spans both 3-bit halves, fine at bit 6 and coarse at bit 9; packing and
        // unpacking name those positions themselves.
        map.push_back({s, 6, 6, Kind::Matrix, nullptr, p});
        param(s, 12, 4, &P::time_const, p);
        for (int b = 0; b < 12; ++b)
            param(s + 1 + b / 3, 5 * (b % 3), 5, kBandFields[static_cast<std::size_t>(b)], p);
        // Three 5-bit gains leave bit 15 of a band word free, and this flag uses the one in the
        // first band word.
        param(s + 1, 15, 1, &P::FBC_Enable, p);
        for (int c = 0; c < 4; ++c)
            param(s + 5, 4 * c, 4, kRatioFields[static_cast<std::size_t>(c)], p);
        for (int c = 0; c < 4; ++c)
            param(s + 6, 3 * c, 3, kThresholdFields[static_cast<std::size_t>(c)], p);
        param(s + 6, 12, 4, &P::MPO_level, p);
    }
    // Noise_Reduction lies outside the program's own seven words, which is why load_rows has to
    // add the row of the shared word.
    param(7, 0, 2, &P::Noise_Reduction, 0);
    param(7, 2, 2, &P::Noise_Reduction, 1);
    config(7, 4, 3, &C::VC_Range);
    config(7, 7, 1, &C::VC_MAP);
    config(7, 8, 3, &C::Tone_Level);
    config(7, 11, 3, &C::Tone_Frequency);
    config(7, 14, 2, &C::number_of_programs);
    param(22, 0, 2, &P::Noise_Reduction, 2);
    param(22, 2, 2, &P::Noise_Reduction, 3);
    config(22, 4, 3, &C::Dir_Spacing);
    config(22, 7, 5, &C::Mic_Cal);
    config(22, 12, 2, &C::Power_On_Level);
    config(22, 14, 2, &C::Power_On_Delay);
    param(30, 0, 2, &P::Noise_Reduction, 4);
    config(30, 2, 1, &C::Auto_Tcoil);
    config(30, 3, 1, &C::OutMode);
    config(30, 4, 1, &C::Cal_Input);
    config(30, 5, 1, &C::program_switch_mode);
    config(30, 6, 1, &C::Switch_Tone);
    config(30, 7, 1, &C::Low_Batt_Warning);
    config(30, 8, 8, &C::MANF_ID);
    config(38, 0, 16, &C::reserved1);
    config(39, 0, 16, &C::reserved2);
    config(40, 0, 16, &C::reserved3);
    for (int m = 0; m < 10; ++m) map.push_back({41 + m, 0, 16, Kind::Manf, nullptr, 0, nullptr, m});
    return map;
}

const std::vector<PageField>& pageMap() {
    static const std::vector<PageField> map = buildPageMap();
    return map;
}

// The unsigned cast gives negative values their two's complement bits: -1 in three bits becomes 7.
// Oversized values lose their high bits without an error, so 20 in four bits becomes 4.
std::uint16_t cut(std::int32_t value, int width) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & ((1u << width) - 1u));
}

// Replaces just the field's own bits, so fields sharing a word can be written in any order.
void putField(PageWords& words, int word, int bit, int width, std::int32_t value) {
    const auto mask = static_cast<std::uint16_t>(((1u << width) - 1u) << bit);
    auto& w = words[static_cast<std::size_t>(word)];
    w = static_cast<std::uint16_t>((w & ~mask) | (cut(value, width) << bit));
}

std::uint16_t getField(std::uint16_t word, int bit, int width) {
    return cut(word >> bit, width);
}

}  // namespace

// A gain of 15 gives coarse (47 - 15) / 6 = 5 and fine 15 + 30 - 42 = 3. For 0 to 47 coarse stays
// within 0 to 7 and fine within 0 to 5, so the cut to three bits loses nothing.
MatrixSplit split_matrix_gain(I2 gain) {
    const vt::boxes::MatrixSteps steps = vt::boxes::split_matrix_gain(gain);
    return {cut(steps.coarse, 3), cut(steps.fine, 3)};
}

I2 join_matrix_gain(std::uint16_t coarse, std::uint16_t fine) {
    return static_cast<I2>(vt::boxes::join_matrix_gain(coarse, fine));
}

// Changes its argument: the checksum word is left at zero, so a caller that wants it kept has to
// store the result, as pack_aid_data does. Clearing it first keeps an old checksum out of the new
// sum, which wraps at 65536.
std::uint16_t page_checksum(PageWords& words) {
    words[kChecksumWord] = 0;
    unsigned sum = 0;
    for (int i = 0; i <= kChecksumWord; ++i) sum += words[static_cast<std::size_t>(i)];
    return static_cast<std::uint16_t>(sum);
}

void pack_aid_data(const Tovrek_Params& params, Tovrek_Config& config, PageWords& words) {
    // Clears bits that no field maps to, so equal records give equal words. Row 13 is not written
    // and keeps what was last read.
    std::fill(words.begin(), words.begin() + kWrittenWords, 0);
    for (const PageField& f : pageMap()) {
        switch (f.kind) {
            case Kind::Param:
                putField(words, f.word, f.bit, f.width, (params.*f.param)[f.program]);
                break;
            case Kind::Matrix: {
                const MatrixSplit m = split_matrix_gain(params.matrix_gain[f.program]);
                putField(words, f.word, 6, 3, m.fine);
                putField(words, f.word, 9, 3, m.coarse);
                break;
            }
            case Kind::Config:
                putField(words, f.word, f.bit, f.width, config.*f.config);
                break;
            case Kind::Manf:
                putField(words, f.word, 0, 16,
                         config.*kManfReserve[static_cast<std::size_t>(f.manf)]);
                break;
        }
    }
    const std::uint16_t sum = page_checksum(words);
    words[kChecksumWord] = sum;
    config.reserved4 = static_cast<I2>(sum);
}

void unpack_aid_row(int row, const RowWords& answer, PageWords& words, Tovrek_Params& params,
                    Tovrek_Config& config) {
    // A row outside the page is ignored, leaving both page and records as they were.
    if (row < 0 || row >= kPageRows) return;
    const int first = row * 4;
    std::copy(answer.begin(), answer.end(), words.begin() + first);
    for (const PageField& f : pageMap()) {
        // A row holds pieces of several fields' owners: row 1 ends with word 7, which also carries
        // Noise_Reduction of program 1. A program is complete only when all its rows have been
        // unpacked.
        if (f.word < first || f.word >= first + 4) continue;
        const std::uint16_t w = words[static_cast<std::size_t>(f.word)];
        switch (f.kind) {
            case Kind::Param:
                (params.*f.param)[f.program] = static_cast<I2>(getField(w, f.bit, f.width));
                break;
            case Kind::Matrix:
                params.matrix_gain[f.program] =
                    join_matrix_gain(getField(w, 9, 3), getField(w, 6, 3));
                break;
            case Kind::Config:
                config.*f.config = static_cast<I2>(getField(w, f.bit, f.width));
                break;
            case Kind::Manf:
                config.*kManfReserve[static_cast<std::size_t>(f.manf)] = w;
                break;
        }
    }
    // The received checksum is stored as it came; it is not compared with the page here.
    if (row == 12) config.reserved4 = static_cast<I2>(words[kChecksumWord]);
    if (row == 13) config.VC_pos = static_cast<I2>(words[kVcPosWord]);
}

void clamp_after_read(Tovrek_Params& params, Tovrek_Config& config) {
    for (const ParamField& f : kParamFields) {
        // Only upper bounds are applied, since decoded fields are not negative. Program 4 keeps
        // its decoded values.
        for (int p = 0; p < 4; ++p) (params.*f.field)[p] = std::min((params.*f.field)[p], f.clamp);
    }
    for (const ConfigField& f : kConfigFields) {
        if (f.clamp < kNoClamp && (config.*f.field) > f.clamp)
            config.*f.field = static_cast<I2>(f.clamp);
    }
    for (auto m : kManfReserve) config.*m = std::min(config.*m, kManfReserveMax);
}

// Each program's list covers its seven words and its Noise_Reduction word, plus row 12 for the
// checksum. Program 1 occupies words 8 to 14, rows 2 and 3, and needs row 1 for word 7.
std::vector<int> load_rows(I2 page) {
    switch (page) {
        case loadAll:
            return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        case 0:
            return {0, 1, 12};
        case 1:
            return {1, 2, 3, 12};
        case 2:
            return {3, 4, 5, 12};
        case 3:
            return {5, 6, 7, 12};
        case 4:
            return {7, 8, 9, 12};
        default:
            return {};
    }
}

// Expects words that are already packed. The checksum lies in row 12, so a change that alters the
// sum lists that row too; equal pages give an empty list.
std::vector<int> find_changed_rows(const PageWords& words,
                                   const std::array<std::uint16_t, kWrittenWords>& written) {
    std::vector<int> rows;
    for (int r = 0; r < kWrittenRows; ++r) {
        if (!std::equal(words.begin() + 4 * r, words.begin() + 4 * r + 4, written.begin() + 4 * r))
            rows.push_back(r);
    }
    return rows;
}

// The header takes 4 + 4 + 8 bits and the body four times 16, which fills the 80 bits exactly.
void build_frame_for_chip(Frame& frame, int command, int item, int chip, const RowWords& body) {
    frame.fill(0);
    put_bit_field(frame.data(), static_cast<std::uint32_t>(command), 4);
    put_bit_field(frame.data() + 4, static_cast<std::uint32_t>(item), 4);
    put_bit_field(frame.data() + 8, static_cast<std::uint32_t>(chip), 8);
    for (std::size_t j = 0; j < body.size(); ++j)
        put_bit_field(frame.data() + 16 + 16 * j, body[j], 16);
}

void build_command_frame(Frame& frame, int command, int item, const RowWords& body) {
    if (command == cmdConnected) {
        frame.fill(0);
        return;
    }
    build_frame_for_chip(frame, command, item, kChipField, body);
}

RowWords answer_words(const Frame& frame) {
    RowWords w{};
    for (std::size_t j = 0; j < w.size(); ++j) {
        w[j] = static_cast<std::uint16_t>(bit_field_value(frame.data() + 16 + 16 * j, 16));
    }
    return w;
}

std::uint16_t identification_word(const Frame& frame) {
    return static_cast<std::uint16_t>(bit_field_value(frame.data(), 16));
}

namespace {
int chipOf(const Frame& frame) {
    return static_cast<int>(bit_field_value(frame.data() + 8, 8));
}
bool headerBits(const Frame& frame) {
    return bit_field_value(frame.data(), 2) == 3;
}
}  // namespace

// Tests two header bits and the chip field, and ignores the bits between them.
I2 check_answer_frame(const Frame& frame) {
    const int chip = chipOf(frame);
    const bool known = chip == 88 || chip == 90 || chip == 85 || chip == 89;
    return headerBits(frame) && known ? veskOK : veskNoInstrument;
}

I2 decode_connected_reply(const Frame& frame) {
    // The four platforms up to the driver's own (400) are told apart by all 16 bits.
    return vt::boxes::decode_connected_word(identification_word(frame), 400, true);
}

// Stricter than check_answer_frame: all 16 leading bits have to match this driver's own platform.
I2 check_own_reply(const Frame& frame) {
    return identification_word(frame) == kOwnIdentification ? veskOK : veskNoInstrument;
}

I2 check_ack_bits(const Frame& frame) {
    return vt::boxes::check_ack_bits(frame.data());
}

// The word is read as signed, so 0xFFFF is -1 and gives 100, while 40 is held to 31 and gives 131.
// The offset keeps positions apart from the status codes 0 and 2.
I2 decode_vc_position(const Frame& frame) {
    const auto value = static_cast<std::int16_t>(bit_field_value(frame.data() + 16, 16));
    return static_cast<I2>(std::clamp<int>(value, 0, 31) + 100);
}

bool lax_answer_ok(const Frame& frame) {
    return headerBits(frame) || chipOf(frame) == kChipField;
}

// Sums 16-bit words modulo 65536, with the version bytes joined into one word: major 2 and minor 5
// add 0x0205 = 517. Platform_ID is left out.
std::uint16_t detect_checksum(const Tovrek_Detect_data& d) {
    unsigned sum = static_cast<std::uint16_t>(d.MANF_ID);
    sum += ((d.AlgVer_Major & 0xFF) << 8) | (d.AlgVer_Minor & 0xFF);
    sum += static_cast<std::uint16_t>(d.reserved1) + static_cast<std::uint16_t>(d.reserved2) +
           static_cast<std::uint16_t>(d.reserved3);
    for (I4 m : {d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4,
                 d.MANF_reserve_5, d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8,
                 d.MANF_reserve_9, d.MANF_reserve_10}) {
        sum += static_cast<std::uint16_t>(m);
    }
    return static_cast<std::uint16_t>(sum);
}

// reserved4 is not copied, because in the config record it holds the checksum of the parameter
// page.
void copy_detect_to_config(const Tovrek_Detect_data& d, Tovrek_Config& c) {
    c.AlgVer_Major = d.AlgVer_Major;
    c.AlgVer_Minor = d.AlgVer_Minor;
    c.MANF_ID = d.MANF_ID;
    c.reserved1 = d.reserved1;
    c.reserved2 = d.reserved2;
    c.reserved3 = d.reserved3;
    c.MANF_reserve_1 = d.MANF_reserve_1;
    c.MANF_reserve_2 = d.MANF_reserve_2;
    c.MANF_reserve_3 = d.MANF_reserve_3;
    c.MANF_reserve_4 = d.MANF_reserve_4;
    c.MANF_reserve_5 = d.MANF_reserve_5;
    c.MANF_reserve_6 = d.MANF_reserve_6;
    c.MANF_reserve_7 = d.MANF_reserve_7;
    c.MANF_reserve_8 = d.MANF_reserve_8;
    c.MANF_reserve_9 = d.MANF_reserve_9;
    c.MANF_reserve_10 = d.MANF_reserve_10;
}

}  // namespace tovrek
