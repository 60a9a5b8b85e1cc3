/*
 * Translates between the ear's parameter and config records and the 16-bit words of the instrument
 * page, driven by the platform's field table and a shared tail. Packing fills the page from the
 * records and seals it with a checksum; unpacking takes one row of four words and updates just the
 * fields in it. A snapshot of the page is kept beside it, and comparing the two yields the rows an
 * update load has to send. Values read back are held to the platform's maxima in a separate step.
 */
#include "UlmarCodec.h"

#include <algorithm>

namespace ulmar {

namespace {

// Program p covers words 6 * p to 6 * p + 5, so programs 1 and 3 start in the middle of a
// four-word row.
constexpr int kProgramWords = 6;

// Works up to 16 bits: the shift is done in unsigned, so 16 gives 65535.
std::uint16_t mask(int bits) {
    return static_cast<std::uint16_t>((1u << bits) - 1u);
}

// The record word a field lives in (nullptr when the platform has no such field).
I2* field_word(DriverState& s, const PageField& f, int program) {
    EarState& e = s.cur();
    switch (f.slot) {
        case Slot::Param: {
            // The member pointer names the field and the platform's index table says where it
            // lives; offset then steps to a neighbouring field, such as a later band.
            const int index = s.pf.p.*(f.param);
            return index == kNone ? nullptr : &e.params.f[index + f.offset][program];
        }
        case Slot::Config: {
            const int index = s.pf.c.*(f.config);
            return index == kNone ? nullptr : &e.config.w[index];
        }
        default:
            return nullptr;
    }
}

// A per-program field at word 2 is found at word 20 for program 3.
int word_of(const PageField& f, int program) {
    return f.program ? f.word + kProgramWords * program : f.word;
}

// Visits a per-program field five times and a shared one once, with program 0. Packing and
// unpacking both walk this way, so they agree on the layout.
template <class Visit>
void for_each_field(const DriverState& s, Visit visit) {
    for (const std::span<const PageField> fields : {s.pf.page, shared_page_tail()}) {
        for (const PageField& f : fields) {
            if (f.program) {
                for (int p = 0; p < 5; ++p) visit(f, p);
            } else {
                visit(f, 0);
            }
        }
    }
}

// Only sets bits, so the target bits must be zero beforehand. A value too wide is cut: 9 in three
// bits becomes 1.
void put(std::uint16_t& word, int bit, int width, std::uint32_t value) {
    word = static_cast<std::uint16_t>(word | ((value & mask(width)) << bit));
}

}  // namespace

void pack_aid_data(DriverState& s) {
    EarState& e = s.cur();
    // Needed because put only adds bits; old values would otherwise mix with new ones. Words after
    // the checksum keep their content.
    for (int w = 0; w <= kChecksumWord; ++w) e.page_words[static_cast<std::size_t>(w)] = 0;
    for_each_field(s, [&](const PageField& f, int program) {
        // No room means the field is not written by the driver, so its bits stay 0.
        if (f.room == 0) return;
        std::uint16_t& word = e.page_words[static_cast<std::size_t>(word_of(f, program))];
        if (f.slot == Slot::Manf) {
            put(word, f.bit, 16, static_cast<std::uint32_t>(e.config.manf[f.offset]));
            return;
        }
        if (f.slot == Slot::MatrixSplit) {
            // Held to 0 to 47 before the split, whatever the record contains, as the page has just
            // three bits for each part.
            const int m = std::clamp<int>(e.params.f[s.pf.p.matrix_gain][program], 0, 47);
            const MatrixSteps steps = split_matrix_gain(m);
            put(word, f.bit, 3, static_cast<std::uint32_t>(steps.fine));
            put(word, f.bit + 3, 3, static_cast<std::uint32_t>(steps.coarse));
            return;
        }
        const I2* value = field_word(s, f, program);
        if (value == nullptr) return;
        // Whole words go out as they are; what a narrower field cannot be read back as goes out
        // as step 0.
        const int v = *value;
        // With room for four bits but three read back, the limit is 7, and a 9 goes out as 0.
        const int readable = f.read != 0 ? f.read : f.room;
        if (readable >= 16)
            put(word, f.bit, 16, static_cast<std::uint16_t>(v));
        else
            put(word, f.bit, f.room,
                v >= 0 && v <= mask(readable) ? static_cast<std::uint32_t>(v) : 0u);
    });
    // Must come last, since it covers the words filled above.
    const std::uint16_t checksum = page_checksum(e);
    e.config.w[s.pf.c.reserved4] = static_cast<I2>(checksum);
    e.page_words[kChecksumWord] = checksum;
}

// Clears the checksum word first so that it does not count itself, and leaves it at 0; the caller
// stores the result. The sum wraps at 16 bits: 65535 + 2 gives 1.
std::uint16_t page_checksum(EarState& ear) {
    ear.page_words[kChecksumWord] = 0;
    unsigned sum = 0;
    for (int w = 0; w <= kChecksumWord; ++w) sum += ear.page_words[static_cast<std::size_t>(w)];
    return static_cast<std::uint16_t>(sum);
}

// The row must lie within the page. The words are stored before decoding because the fields are
// read from the page, not from the argument.
void unpack_aid_row(DriverState& s, int row, const std::array<std::uint16_t, 4>& words) {
    EarState& e = s.cur();
    const int first = 4 * row;
    for (int j = 0; j < 4; ++j)
        e.page_words[static_cast<std::size_t>(first + j)] = words[static_cast<std::size_t>(j)];
    for_each_field(s, [&](const PageField& f, int program) {
        const int w = word_of(f, program);
        // Skips fields that are not read back and those in other rows, so rows can arrive one at a
        // time.
        if (f.read == 0 || w < first || w >= first + 4) return;
        const std::uint16_t word = e.page_words[static_cast<std::size_t>(w)];
        const auto bits = [&](int bit, int width) {
            return static_cast<int>((word >> bit) & mask(width));
        };
        switch (f.slot) {
            case Slot::Manf:
                // Goes into an I4 unchanged, so 65535 stays positive; a whole word in an I2 field
                // turns into -1.
                e.config.manf[f.offset] = bits(0, 16);
                return;
            case Slot::MatrixSplit:
                e.params.f[s.pf.p.matrix_gain][program] =
                    static_cast<I2>(join_matrix_gain(bits(f.bit + 3, 3), bits(f.bit, 3)));
                return;
            default:
                if (I2* value = field_word(s, f, program))
                    *value = static_cast<I2>(bits(f.bit, f.read));
        }
    });
}

// After this no row counts as changed, apart from those the guard reports as torn.
void store_page_snapshot(EarState& ear) {
    ear.written_page_words = ear.page_words;
}

// Rows left out of the list keep their old snapshot and so still show up as changed.
void store_page_snapshot(EarState& ear, const std::vector<int>& rows) {
    for (const int r : rows) {
        if (r < 0 || r >= kWrittenRows) continue;
        std::copy_n(ear.page_words.begin() + 4 * r, 4, ear.written_page_words.begin() + 4 * r);
    }
}

// The program's six words decide the rows: program 1 has words 6 to 11, thus rows 1 and 2. Row 11
// goes along with each program. An unknown item returns false and leaves `rows` untouched.
bool page_load_rows(const DriverState& s, I2 item, std::vector<int>& rows) {
    switch (item) {
        case 0:
            rows = {0, 1, 11};
            return true;
        case 1:
            rows = {1, 2, 11};
            return true;
        case 2:
            rows = {3, 4, 11};
            return true;
        case 3:
            rows = {4, 5, 11};
            return true;
        case 4:
            rows = {6, 7, 11};
            return true;
        case loadAll:
            rows.clear();
            for (int r = 0; r < kWrittenRows; ++r) rows.push_back(r);
            return true;
        case loadUpdates:
            // May be empty when nothing differs; the result is still true.
            rows = find_changed_rows(s);
            return true;
        default:
            return false;
    }
}

std::vector<int> find_changed_rows(const DriverState& s) {
    const EarState& e = s.cur();
    std::vector<int> rows;
    // The platform may limit updates to fewer rows than a full load writes.
    for (int r = 0; r < std::min(s.pf.update_rows, kWrittenRows); ++r) {
        for (int j = 0; j < 4; ++j) {
            const auto w = static_cast<std::size_t>(4 * r + j);
            // A torn row is sent again even if its words match the snapshot, because equality says
            // nothing about it then. The break lists a row once.
            if (e.page_words[w] != e.written_page_words[w] || e.guard.torn(r)) {
                rows.push_back(r);
                break;
            }
        }
    }
    return rows;
}

// With a maximum of 47, a 50 becomes 47 while -3 is left alone.
void clamp_read_values(DriverState& s) {
    EarState& e = s.cur();
    // The comparison is signed against the maximum: negative values stay.
    const auto hold = [](I2& value, int max) {
        if (value >= max) value = static_cast<I2>(max);
    };
    // Program 4 too: Set_params takes back only what it could send.
    for (int p = 0; p < 5; ++p)
        for (int f = 0; f < kParamFields; ++f)
            hold(e.params.f[f][p], s.pf.param_max[static_cast<std::size_t>(f)]);
    for (int w = 0; w < kConfigWords; ++w) {
        // A 65535 limit leaves every 16-bit word as it is.
        if (s.pf.config_max[static_cast<std::size_t>(w)] < 65535)
            hold(e.config.w[w], s.pf.config_max[static_cast<std::size_t>(w)]);
    }
    // Trims only the top; a negative value passes through here as well.
    for (auto& m : e.config.manf) m = std::min<I4>(m, 65535);
}

}  // namespace ulmar
