#pragma once
// Liveness settings of one peer.
#include <cstdint>

class TUserConfig {
public:
    TUserConfig();  // LastAlive: the tick count now

    std::uint32_t Timeout = 30000;  // ms without a sign of life that count as a miss
    std::uint32_t LastAlive;        // tick count of the last sign of life
    std::uint8_t Retries = 2;       // misses left; the peer is dropped at 0
    bool UserConnected = false;
};
