#pragma once
// Range checks of the records, the program choice and the test settings.
#include "Kestal4State.h"

namespace kestal4 {

// Out-of-range fields take the stored record's value and are queued: 0 or 90.
I2 check_params(DriverState& s, Kestal4_Params& record, const Kestal4_Params& stored,
                bool clearFirst);
// 0, 91 or 103 (the last failing check); `simulation` checks the instrument-read fields too.
I2 check_config(DriverState& s, Kestal4_Config& record, const Kestal4_Config& stored,
                bool simulation, bool clearFirst);
// Makes `program` the ear's active program when the config allows it: 0, else 3.
I2 set_checked_program(EarState& e, I2 program);
// The linear test settings (SetToTest, and the fallback of values read out of range).
void set_to_test(EarState& e);

}  // namespace kestal4
