#pragma once
// What a driver may send to and burn into one ear's instrument; one per ear and memory area.
//
// A load is taken only of blocks read from the instrument detected on that ear: anything else
// (defaults of a reset, zeros of a failed read, another instrument's words) would go over the
// patient's settings. A lock is taken only of a page written whole: rows of a load that failed
// may hold old or new words under a stale checksum, and a burn would make that permanent.
#include <bitset>
#include <cstddef>
#include <span>

#include "drivers/common/DriverCodes.h"

namespace vt::boxes {

class EarGuard {
public:
    static constexpr std::size_t kMaxRows = 32;

    // A new detection of this ear: nothing held is known to be the instrument's.
    void forget() {
        read_ = false;
        torn_.reset();
    }
    // The box opened again after a Close: a side switch, the other ear's detection or a repeated
    // one. Only the ear's own detection ends what it read, so an ear read since then keeps its
    // records, its guard and its torn rows; answers whether the ear holds nothing of its
    // instrument and is to be made anew.
    bool reopened() {
        if (read_) return false;
        forget();
        return true;
    }
    // A whole read: what is held is the instrument's and its working memory is known.
    void read_whole() {
        read_ = true;
        torn_.reset();
    }
    // A load of `rows` answered `code`: on success they are whole, on failure any may be torn.
    void loaded(std::span<const int> rows, errorCode code) {
        for (const int row : rows) {
            if (row < 0 || static_cast<std::size_t>(row) >= kMaxRows) continue;
            torn_.set(static_cast<std::size_t>(row), code != veskOK);
        }
    }
    // A load of the whole area answered `code`.
    void loaded_whole(errorCode code) {
        if (code == veskOK)
            torn_.reset();
        else
            torn_.set(0);
    }

    bool read() const { return read_; }
    bool torn(int row) const {
        return row >= 0 && static_cast<std::size_t>(row) < kMaxRows &&
               torn_.test(static_cast<std::size_t>(row));
    }
    errorCode may_load() const { return read_ ? veskOK : veskNotRead; }
    // A torn page asks for the write again, not a read: it has a code of its own.
    errorCode may_lock() const {
        if (!read_) return veskNotRead;
        return torn_.none() ? veskOK : veskCMFError;
    }

private:
    bool read_ = false;
    std::bitset<kMaxRows> torn_;
};

}  // namespace vt::boxes
