/*
 * Translates an ear's parameters and configuration to and from a page of rows of four 16-bit
 * words, and decodes the detect record and data-log slots. Outbound, pack_aid_data fills rows 0-17
 * and the checksum, page_load_rows picks the rows to send, and store_page_snapshot records them
 * for the next comparison. Inbound, unpack_aid_row takes one row at a time and clamp_after_read
 * caps the decoded values. Page, snapshot and fields share one EarState, so packing has to precede
 * a search for changed rows. Packing and unpacking spell out the same bit layout separately: a
 * field moved in one must move in the other.
 */
#include "Kestal8Codec.h"

#include <algorithm>

namespace kestal8 {

namespace {

// Shifts the field down to bit 0 and masks off the rest, so the result is never negative:
// bits(0x2104, 8, 4) gives 1.
std::uint16_t bits(std::uint16_t word, int at, int width) {
    return static_cast<std::uint16_t>((word >> at) & ((1u << width) - 1u));
}
// Replaces just the field's own bits, so the fields of a word can be written in any order. A value
// too wide for its field is cut to the low bits without an error: 9 in a three-bit field is stored
// as 1. Range checks therefore have to happen before packing.
void put(std::uint16_t& word, int at, int width, int value) {
    const auto mask = static_cast<std::uint16_t>(((1u << width) - 1u) << at);
    word =
        static_cast<std::uint16_t>((word & ~mask) | ((static_cast<unsigned>(value) << at) & mask));
}

// Five-bit groups of three band codes and a flag (rows 3p word 1-3, 3p+1 word 0).
void put_bands(std::uint16_t& w, const Kestal8_Params& p, int first, int program, int flag) {
    // The codes land at bits 0, 5 and 10, which leaves bit 15 free for the flag. Calls with first
    // at 0, 3, 6 and 9 cover twelve bands.
    for (int i = 0; i < 3; ++i) put(w, 5 * i, 5, (p.*kBand[first + i])[program]);
    put(w, 15, 1, flag);
}
// Reads back the band codes only. The flag in bit 15 belongs to the config and is collected by
// take_config in unpack_aid_row.
void get_bands(std::uint16_t w, Kestal8_Params& p, int first, int program) {
    for (int i = 0; i < 3; ++i) (p.*kBand[first + i])[program] = static_cast<I2>(bits(w, 5 * i, 5));
}
// Fields of equal width side by side.
template <std::size_t N>
void put_group(std::uint16_t& w, const Kestal8_Params& p, const std::array<ParamsField, N>& f,
               int first, int count, int width, int program) {
    // Field i starts at bit width * i, so count times width must not exceed 16. Four knee codes of
    // three bits fill bits 0-11 and leave 12-15 for other fields.
    for (int i = 0; i < count; ++i) put(w, width * i, width, (p.*f[first + i])[program]);
}
// Needs the same first, count and width as the put_group call for that word, or codes end up in
// the wrong fields.
template <std::size_t N>
void get_group(std::uint16_t w, Kestal8_Params& p, const std::array<ParamsField, N>& f, int first,
               int count, int width, int program) {
    for (int i = 0; i < count; ++i)
        (p.*f[first + i])[program] = static_cast<I2>(bits(w, width * i, width));
}

// The config bits A-D (bit 15 of row 3p words 1-3 and row 3p+1 word 0) and E (row 3p+2 word 3,
// bits 5-15) of program p.
struct ConfigBits {
    int abcd[4];
    std::uint16_t e;  // bits 5-15 in place
};

// The config is shared by the programs but travels in slices, one per program index.
// take_config_bits holds the inverse of each case.
ConfigBits config_bits(const Kestal8_Config& c, int program) {
    ConfigBits b{};
    // The reference stays valid when a case assigns a new value to b, because the member is
    // overwritten in place. That assignment also zeroes e, so it has to come before the puts.
    std::uint16_t& e = b.e;
    switch (program) {
        case 0:
            b = {{0, 0, c.ATC, c.VC_Enable}, 0};
            put(e, 5, 2, c.VC_Mode);
            put(e, 7, 3, c.VC_Analog_Range);
            put(e, 10, 2, c.Tone_Frequency);
            put(e, 12, 2, c.Switch_Mode);
            put(e, 14, 2, c.number_of_programs);
            break;
        case 1:
            // Flags C and D are the constants 1 and 0 for this program, and take_config_bits reads
            // neither of them back.
            b = {{c.EnableHPmode, c.Cal_Input, 1, 0}, 0};
            put(e, 5, 5, c.Mic_Cal);
            put(e, 10, 2, c.POL);
            put(e, 12, 2, c.POD);
            put(e, 14, 2, c.AD_Sens);
            break;
        case 2:
            // The three-bit mode is spread over B, C and D with its high bit first: mode 5 (binary
            // 101) gives B 1, C 0 and D 1.
            b = {{c.AutoSave_Enable, (c.VC_Prompt_Mode >> 2) & 1, (c.VC_Prompt_Mode >> 1) & 1,
                  c.VC_Prompt_Mode & 1},
                 0};
            put(e, 5, 3, c.Dir_Spacing);
            put(e, 8, 3, c.Noise_Level);
            put(e, 11, 5, c.VC_Digital_Startup);
            break;
        case 3:
            // Two two-bit modes share the four flags, high bit first: Program_Prompt_Mode 2 gives
            // A 1 and B 0.
            b = {{(c.Program_Prompt_Mode >> 1) & 1, c.Program_Prompt_Mode & 1,
                  (c.Warning_Prompt_Mode >> 1) & 1, c.Warning_Prompt_Mode & 1},
                 0};
            put(e, 5, 2, c.PGM_Startup);
            put(e, 7, 3, c.VC_Digital_Numsteps);
            put(e, 10, 3, c.VC_Digital_Stepsize);
            put(e, 13, 3, c.Tone_Level);
            break;
        default:
            b = {{0, 0, 0, 0}, 0};
            // The last program carries no flags, and bits 5-7 of its word stay 0.
            put(e, 8, 8, c.MANF_ID);
            break;
    }
    return b;
}

// Writes only the config fields that travel with this program, so the rest of the config keeps its
// values. A full config needs the rows of all five programs.
void take_config_bits(Kestal8_Config& c, int program, const int abcd[4], std::uint16_t e) {
    auto v = [&](int at, int width) { return static_cast<I2>(bits(e, at, width)); };
    switch (program) {
        case 0:
            c.ATC = static_cast<I2>(abcd[2]);
            c.VC_Enable = static_cast<I2>(abcd[3]);
            c.VC_Mode = v(5, 2);
            c.VC_Analog_Range = v(7, 3);
            c.Tone_Frequency = v(10, 2);
            c.Switch_Mode = v(12, 2);
            c.number_of_programs = v(14, 2);
            break;
        case 1:
            c.EnableHPmode = static_cast<I2>(abcd[0]);
            c.Cal_Input = static_cast<I2>(abcd[1]);
            c.Mic_Cal = v(5, 5);
            c.POL = v(10, 2);
            c.POD = v(12, 2);
            c.AD_Sens = v(14, 2);
            break;
        case 2:
            c.AutoSave_Enable = static_cast<I2>(abcd[0]);
            // Rebuilds the mode from its spread bits: B 1, C 0, D 1 becomes 4 + 0 + 1 = 5.
            c.VC_Prompt_Mode = static_cast<I2>(abcd[1] << 2 | abcd[2] << 1 | abcd[3]);
            c.Dir_Spacing = v(5, 3);
            c.Noise_Level = v(8, 3);
            c.VC_Digital_Startup = v(11, 5);
            break;
        case 3:
            c.Program_Prompt_Mode = static_cast<I2>(abcd[0] << 1 | abcd[1]);
            c.Warning_Prompt_Mode = static_cast<I2>(abcd[2] << 1 | abcd[3]);
            c.PGM_Startup = v(5, 2);
            c.VC_Digital_Numsteps = v(7, 3);
            c.VC_Digital_Stepsize = v(10, 3);
            c.Tone_Level = v(13, 3);
            break;
        default:
            c.MANF_ID = v(8, 8);
            break;
    }
}

// The reserve fields are held wider than a page word and lose their upper bits here: 65537 would
// go out as 1.
std::uint16_t low16(I4 v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

}  // namespace

// Skipping the checksum's own slot gives the same result whether or not a sum is already stored
// there. The total is kept modulo 65536.
std::uint16_t page_checksum(const Page& page) {
    unsigned sum = 0;
    for (int r = 0; r < kWrittenRows; ++r)
        for (int w = 0; w < 4; ++w)
            if (!(r == 17 && w == 3))
                sum += page[static_cast<std::size_t>(r)][static_cast<std::size_t>(w)];
    return static_cast<std::uint16_t>(sum);
}

// Rebuilds the rows from scratch out of params and config. The page does not follow later changes
// to either, so this has to run again before a load. Row 18 is not packed, only decoded by
// unpack_aid_row.
void pack_aid_data(EarState& ear) {
    const Kestal8_Params& p = ear.params;
    const Kestal8_Config& c = ear.config;
    Page& page = ear.page;
    for (int prog = 0; prog < kPrograms; ++prog) {
        Row& r0 = page[static_cast<std::size_t>(3 * prog)];
        Row& r1 = page[static_cast<std::size_t>(3 * prog + 1)];
        Row& r2 = page[static_cast<std::size_t>(3 * prog + 2)];
        const ConfigBits cb = config_bits(c, prog);
        // The gain is split into a coarse step of 6 and a fine rest of 0-5. For 20, coarse is 27 /
        // 6 = 4 and fine is 20 + 24 - 42 = 2; unpack_aid_row gets back 2 - 24 + 42 = 20. The clamp
        // keeps both parts within their three bits: a gain of -1 would need a coarse step of 8.
        const int m = std::clamp<int>(p.matrix_gain[prog], 0, 47);
        const int coarse = (47 - m) / 6;
        // put preserves the bits around a field, so old content has to go first. The knee codes in
        // the first word of r2 use only bits 0-11, and stale bits above them would also enter the
        // checksum.
        r0 = {};
        r1 = {};
        r2 = {};
        put(r0[0], 0, 4, p.input_mux[prog]);
        put(r0[0], 4, 3, p.preamp_gain0[prog]);
        put(r0[0], 7, 3, p.preamp_gain1[prog]);
        put(r0[0], 10, 3, m + 6 * coarse - 42);
        put(r0[0], 13, 3, coarse);
        put_bands(r0[1], p, 0, prog, cb.abcd[0]);
        put_bands(r0[2], p, 3, prog, cb.abcd[1]);
        put_bands(r0[3], p, 6, prog, cb.abcd[2]);
        put_bands(r1[0], p, 9, prog, cb.abcd[3]);
        put_group(r1[1], p, kRatio, 0, 4, 4, prog);
        put_group(r1[2], p, kRatio, 4, 4, 4, prog);
        put_group(r1[3], p, kKnee, 0, 4, 3, prog);
        put(r1[3], 12, 3, p.Noise_Reduction[prog]);
        put(r1[3], 15, 1, p.FBC_Enable[prog]);
        put_group(r2[0], p, kKnee, 4, 4, 3, prog);
        put_group(r2[1], p, kMpo, 0, 4, 4, prog);
        put_group(r2[2], p, kMpo, 4, 4, 4, prog);
        put(r2[3], 0, 5, p.TimeConstants[prog]);
        // config_bits leaves bits 0-4 of e at 0, so the OR cannot disturb the time constant just
        // written there.
        r2[3] = static_cast<std::uint16_t>(r2[3] | cb.e);
    }
    page[15] = {static_cast<std::uint16_t>(c.reserved1), low16(c.MANF_reserve_1),
                low16(c.MANF_reserve_2), low16(c.MANF_reserve_3)};
    page[16] = {low16(c.MANF_reserve_4), low16(c.MANF_reserve_5), low16(c.MANF_reserve_6),
                low16(c.MANF_reserve_7)};
    page[17] = {low16(c.MANF_reserve_8), low16(c.MANF_reserve_9), low16(c.MANF_reserve_10), 0};
    // The sum comes last because it covers the words written above; a word changed after this
    // point leaves the stored sum stale.
    const std::uint16_t sum = page_checksum(page);
    page[17][3] = sum;
    ear.config.reserved2 = static_cast<I2>(sum);
}

// Rows can come singly and in any order. The row is stored before it is decoded because the config
// bits are gathered from the page, and an index outside the page is dropped without an error.
void unpack_aid_row(EarState& ear, int row, const Row& w) {
    if (row < 0 || row >= kPageRows) return;
    ear.page[static_cast<std::size_t>(row)] = w;
    Kestal8_Params& p = ear.params;
    Kestal8_Config& c = ear.config;
    const int prog = row / 3;
    // The config bits of a program are spread over its three rows: read them from the page.
    const auto take_config = [&] {
        const Row& r0 = ear.page[static_cast<std::size_t>(3 * prog)];
        const Row& r1 = ear.page[static_cast<std::size_t>(3 * prog + 1)];
        const Row& r2 = ear.page[static_cast<std::size_t>(3 * prog + 2)];
        const int abcd[4] = {bits(r0[1], 15, 1), bits(r0[2], 15, 1), bits(r0[3], 15, 1),
                             bits(r1[0], 15, 1)};
        // Runs after each row of a program, so until all three have arrived it mixes new rows with
        // what the page held before. The config fields are right once the last of the three is in.
        take_config_bits(c, prog, abcd, r2[3]);
    };
    if (row < 15) {
        switch (row % 3) {
            case 0: {
                p.input_mux[prog] = static_cast<I2>(bits(w[0], 0, 4));
                p.preamp_gain0[prog] = static_cast<I2>(bits(w[0], 4, 3));
                p.preamp_gain1[prog] = static_cast<I2>(bits(w[0], 7, 3));
                // Inverse of the split in pack_aid_data. Fine codes 6 and 7 are not produced there
                // but can be read: 7 with coarse 0 gives 49, which packing would clamp to 47.
                p.matrix_gain[prog] =
                    static_cast<I2>(bits(w[0], 10, 3) - 6 * bits(w[0], 13, 3) + 42);
                get_bands(w[1], p, 0, prog);
                get_bands(w[2], p, 3, prog);
                get_bands(w[3], p, 6, prog);
                break;
            }
            case 1:
                get_bands(w[0], p, 9, prog);
                get_group(w[1], p, kRatio, 0, 4, 4, prog);
                get_group(w[2], p, kRatio, 4, 4, 4, prog);
                get_group(w[3], p, kKnee, 0, 4, 3, prog);
                p.Noise_Reduction[prog] = static_cast<I2>(bits(w[3], 12, 3));
                p.FBC_Enable[prog] = static_cast<I2>(bits(w[3], 15, 1));
                break;
            default:
                get_group(w[0], p, kKnee, 4, 4, 3, prog);
                get_group(w[1], p, kMpo, 0, 4, 4, prog);
                get_group(w[2], p, kMpo, 4, 4, 4, prog);
                p.TimeConstants[prog] = static_cast<I2>(bits(w[3], 0, 5));
                break;
        }
        take_config();
        return;
    }
    switch (row) {
        case 15:
            c.reserved1 = static_cast<I2>(w[0]);
            c.MANF_reserve_1 = w[1];
            c.MANF_reserve_2 = w[2];
            c.MANF_reserve_3 = w[3];
            break;
        case 16:
            c.MANF_reserve_4 = w[0];
            c.MANF_reserve_5 = w[1];
            c.MANF_reserve_6 = w[2];
            c.MANF_reserve_7 = w[3];
            break;
        case 17:
            c.MANF_reserve_8 = w[0];
            c.MANF_reserve_9 = w[1];
            c.MANF_reserve_10 = w[2];
            // The received checksum is kept as it came; it is not compared with page_checksum
            // here.
            c.reserved2 = static_cast<I2>(w[3]);
            break;
        default:
            // The program index serves the model's tables: one outside 0-4 is not taken.
            if (w[0] < kPrograms) ear.activeProgram = static_cast<I2>(w[0]);
            c.VC_pos = static_cast<I2>(w[1]);
            c.PlatformID = static_cast<I2>(w[2]);
            // The last word holds three values: 0x2104 is minor version 4, major version 1 and
            // language 2.
            c.AlgVer_Minor = static_cast<I2>(bits(w[3], 0, 8));
            c.AlgVer_Major = static_cast<I2>(bits(w[3], 8, 4));
            ear.language = static_cast<I2>(bits(w[3], 12, 4));
            break;
    }
}

void store_page_snapshot(EarState& ear) {
    std::copy_n(ear.page.begin(), kWrittenRows, ear.written.begin());
}

// Row numbers outside the written area are skipped. Rows not listed keep their old snapshot, so
// their pending changes are still found later.
void store_page_snapshot(EarState& ear, const std::vector<int>& rows) {
    for (const int r : rows)
        if (r >= 0 && r < kWrittenRows)
            ear.written[static_cast<std::size_t>(r)] = ear.page[static_cast<std::size_t>(r)];
}

// Compares page with snapshot, so pack_aid_data has to run first for new settings to show. A torn
// row is listed even when both copies agree, since equal copies here do not prove what the
// instrument holds.
std::vector<int> find_changed_rows(const EarState& ear) {
    std::vector<int> rows;
    for (int r = 0; r < kWrittenRows; ++r)
        if (ear.page[static_cast<std::size_t>(r)] != ear.written[static_cast<std::size_t>(r)] ||
            ear.guard.torn(r))
            rows.push_back(r);
    return rows;
}

bool page_load_rows(I2 item, const EarState& ear, std::vector<int>& rows) {
    rows.clear();
    if (item >= 0 && item < kPrograms) {
        // Row 17 goes along because it holds the checksum, which depends on the program's words:
        // item 2 gives rows 6, 7, 8 and 17.
        rows = {3 * item, 3 * item + 1, 3 * item + 2, 17};
    } else if (item == loadAll) {
        for (int r = 0; r < kWrittenRows; ++r) rows.push_back(r);
    } else if (item == loadUpdates) {
        // The list may come back empty, which still counts as a known item and returns true.
        rows = find_changed_rows(ear);
    } else {
        return false;
    }
    return true;
}

void decode_detect_row(EarState& ear, int row, const Row& w) {
    Generic_Detect_data& d = ear.detect;
    switch (row) {
        case 0:
            d.MANF_ID = static_cast<I2>(bits(w[0], 0, 8));
            d.AlgVer_Minor = static_cast<I2>(bits(w[1], 0, 8));
            d.AlgVer_Major = static_cast<I2>(bits(w[1], 8, 4));
            ear.language = static_cast<I2>(bits(w[1], 12, 4));
            d.Platform_ID = static_cast<I2>(w[2]);
            d.reserved1 = static_cast<I2>(w[3]);
            break;
        case 1:
            d.MANF_reserve_1 = w[0];
            d.MANF_reserve_2 = w[1];
            d.MANF_reserve_3 = w[2];
            d.MANF_reserve_4 = w[3];
            break;
        case 2:
            d.MANF_reserve_5 = w[0];
            d.MANF_reserve_6 = w[1];
            d.MANF_reserve_7 = w[2];
            d.MANF_reserve_8 = w[3];
            break;
        case 3:
            d.MANF_reserve_9 = w[0];
            d.MANF_reserve_10 = w[1];
            // Word 2 of this row is not taken over; the field is set to 0 and adds nothing in
            // detect_checksum.
            d.reserved2 = 0;
            d.reserved3 = static_cast<I2>(w[3]);
            break;
        default:
            break;
    }
}

// Works from the decoded fields, not the raw rows, so rows 0-3 must have gone through
// decode_detect_row first. reserved3 holds the expected sum and is left out.
std::uint16_t detect_checksum(const EarState& ear) {
    const Generic_Detect_data& d = ear.detect;
    // The 16-bit unsigned casts stop sign extension: a field of -1 counts as 65535, the word it
    // came from.
    unsigned sum =
        static_cast<std::uint16_t>(d.MANF_ID) + static_cast<std::uint16_t>(d.Platform_ID) +
        static_cast<std::uint16_t>(d.reserved1) + static_cast<std::uint16_t>(d.reserved2);
    for (I4 v : {d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4,
                 d.MANF_reserve_5, d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8,
                 d.MANF_reserve_9, d.MANF_reserve_10})
        sum += low16(v);
    // Rebuilds the version and language word of row 0: minor 4, major 1 and language 2 give
    // 0x2104. The language comes from the ear because the detect record does not receive it.
    sum += static_cast<unsigned>((d.AlgVer_Minor & 0xFF) | (d.AlgVer_Major & 0xF) << 8 |
                                 (ear.language & 0xF) << 12);
    return static_cast<std::uint16_t>(sum);
}

void copy_detect_to_config(EarState& ear) {
    const Generic_Detect_data& d = ear.detect;
    Kestal8_Config& c = ear.config;
    c.MANF_ID = d.MANF_ID;
    c.reserved1 = d.reserved1;
    const I4 words[10] = {d.MANF_reserve_1, d.MANF_reserve_2, d.MANF_reserve_3, d.MANF_reserve_4,
                          d.MANF_reserve_5, d.MANF_reserve_6, d.MANF_reserve_7, d.MANF_reserve_8,
                          d.MANF_reserve_9, d.MANF_reserve_10};
    // Pairs by position, so the order of words must match kManfReserve, which may hold ten entries
    // at most.
    for (std::size_t i = 0; i < kManfReserve.size(); ++i) c.*kManfReserve[i] = words[i];
}

// Caps from above only; a negative value passes unchanged. The config fields are held to max here,
// whereas Set_config checks against pageMax.
void clamp_after_read(EarState& ear) {
    Kestal8_Config& c = ear.config;
    for (const ConfigLimit& l : kConfigLimits) c.*l.field = std::min(c.*l.field, l.max);
    c.MANF_ID = std::min<I2>(c.MANF_ID, 255);
    for (auto f : kManfReserve) c.*f = std::min<I4>(c.*f, 65535);
    for (const ParamsLimit& l : kParamsLimits)
        for (int p = 0; p < kPrograms; ++p)
            (ear.params.*l.field)[p] = std::min((ear.params.*l.field)[p], l.max);
}

// Slots 0-3 are the header fields and slot 4 is Events[0], up to 503 for Events[499]. The index is
// not checked, so the checksum position 504 has to be filtered out by the caller, as read_data_log
// does.
std::int32_t& log_field(Kestal8_DataLog& log, int k) {
    switch (k) {
        case 0:
            return log.DateCode;
        case 1:
            return log.Clock;
        case 2:
            return log.EventNum;
        case 3:
            return log.EventPtr;
        default:
            return log.Events[k - 4].EventStatus;
    }
}

// Fields are numbered straight through the transfers: transfer 1, field 0 is 101, and transfer 4,
// field 100 is 504, the checksum.
int log_field_index(int transfer, int field) {
    return transfer * kLogFields + field;
}

}  // namespace kestal8
