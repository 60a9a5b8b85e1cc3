// The data log (five long transfers and their 24-bit sum) and the prompt and tone frames.
#include "Kestal8Codec.h"
#include "Kestal8Driver.h"
#include "drivers/common/BitFrame.h"

namespace kestal8 {

using namespace vt::boxes;

errorCode Kestal8Driver::read_data_log() {
    if (is_simulation()) return veskOK;
    // The mCard carries no log transfer: nothing would come back, and zeros are no log.
    if (boxes_.m_interface_type == typeMicrocard) return veskProgrammerError;

    Kestal8_DataLog received{};
    std::uint32_t checksum = 0;
    std::uint32_t sum = 0;
    for (int t = 0; t < kLogTransfers; ++t) {
        Frame request(kLogFrameBits, 0);
        put_bit_field(request.data(), cmdGetDataLog, 4);
        put_bit_field(request.data() + 4, static_cast<std::uint32_t>(t), 4);
        put_bit_field(request.data() + 8, kChipField, 8);
        Frame answer(kLogFrameBits, 0);
        const errorCode code = boxes_.exchange_log(kLogFrameBits, request, answer);
        // The stored log stays as it was unless the whole log arrived.
        if (code != veskOK) return code;
        for (int k = 0; k < kLogFields; ++k) {
            const std::uint32_t value = bit_field_value(answer.data() + 16 + 24 * k, 24);
            const int index = log_field_index(t, k);
            if (index == 504) {
                checksum = value;
            } else {
                log_field(received, index) = static_cast<std::int32_t>(value);
                sum = (sum + value) & kLogMask;
            }
        }
    }
    cur().log = received;
    return sum == checksum ? veskOK : veskChecksumError;
}

errorCode Kestal8Driver::send_single_frame(I2 command, I2 a, I2 b, I2 c) {
    Frame request(kFrameBits, 0);
    put_bit_field(request.data(), static_cast<std::uint32_t>(command), 4);
    put_bit_field(request.data() + 8, kChipField, 8);
    put_bit_field(request.data() + 16, static_cast<std::uint16_t>(a), 16);
    put_bit_field(request.data() + 32, static_cast<std::uint16_t>(b), 16);
    put_bit_field(request.data() + 48, static_cast<std::uint16_t>(c), 16);
    Frame answer;
    // The simulation carries no frame: a box failure, answered as every other one.
    if (is_simulation()) return veskNoInstrument;
    if (exchange(command, kFrameBits, request, answer) != veskOK) return veskNoInstrument;
    const bool marker = bit_field_value(answer.data(), 2) == 3;
    const bool chip = bit_field_value(answer.data() + 8, 8) == kChipField;
    return (marker || chip) ? veskOK : veskNoInstrument;
}

}  // namespace kestal8
