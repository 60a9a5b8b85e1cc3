#pragma once
// The relay server of remote fitting, as the clients expect it: it hands out VCodes, keeps the
// logged-in users, passes connection requests on and tells the others who came and went. It
// listens on a loopback UDP port on a thread of its own and records every datagram.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vt::relay {

using Json = nlohmann::ordered_json;

struct Datagram {
    bool incoming;  // received by the relay, else sent by it
    std::string ip;
    std::uint16_t port;
    std::string bytes;
};

struct User {
    std::string vcode;
    std::string ip;
    std::uint16_t port;
    std::string call;
};

class RelayServer {
public:
    // Port 0 picks a free one. Records keep the latest `maxRecords` datagrams.
    explicit RelayServer(std::uint16_t port = 0, std::string address = "127.0.0.1",
                         std::size_t maxRecords = 10000);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    std::uint16_t port() const;

    // A silent relay records what arrives and answers nothing.
    void setSilent(bool silent);
    // Leaves out piece `seq` of the next message it sends in pieces.
    void dropFragment(int seq);
    // Sends one message as the relay (framed as the relay frames its own).
    void sendTo(const std::string& ip, std::uint16_t port, const Json& message);

    std::vector<Datagram> datagrams() const;
    // The whole messages received with this action (any case), oldest first.
    std::vector<Json> received(const std::string& action) const;
    std::vector<User> users() const;
    // Called on the relay's thread with every datagram it records.
    void setObserver(std::function<void(const Datagram&)> observer);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::relay
