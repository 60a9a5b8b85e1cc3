#pragma once
// One other user of remote fitting, or the peer. Messages to it leave through the client's bound
// socket, so a listed user costs no socket of its own.
#include <cstdint>
#include <deque>
#include <string>

#include "logiclayer/unUserConfig.h"

class TUser {
public:
    TUser(std::string ip, std::uint16_t port);

    std::string VCode;
    std::uint16_t Port;
    std::string IP;
    std::string Address;  // IP:Port, for log lines
    std::string CallName;
    TUserConfig Config;
    std::deque<std::string> PendingTalks;
    std::deque<std::string> PendingSessions;  // the session of each pending talk, same order

    // Re-addresses the user.
    void MoveTo(std::string ip, std::uint16_t port);
};
