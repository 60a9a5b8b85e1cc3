#pragma once
// One other user of remote fitting, or the peer, with the socket that sends to it.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "logiclayer/NMUDP.h"
#include "logiclayer/unUserConfig.h"

class TUser {
public:
    // With a loop the user gets a sending socket addressed to ip:port; it is never bound, so it
    // sends from a port the system picks.
    TUser(vt::EventLoop* loop, std::string ip, std::uint16_t port);

    std::string VCode;
    std::uint16_t Port;
    std::string IP;
    std::string Address;  // IP:Port, for log lines
    std::string CallName;
    std::unique_ptr<TNMUDP> Socket;
    TUserConfig Config;
    std::deque<std::string> PendingTalks;
    std::deque<std::string> PendingSessions;  // the session of each pending talk, same order

    // Re-addresses the user (and its socket).
    void MoveTo(std::string ip, std::uint16_t port);
};
