#include "logiclayer/unUser.h"

TUser::TUser(vt::EventLoop* loop, std::string ip, std::uint16_t port) : Port(port) {
    if (loop != nullptr) Socket = std::make_unique<TNMUDP>(*loop);
    MoveTo(std::move(ip), port);
}

void TUser::MoveTo(std::string ip, std::uint16_t port) {
    IP = std::move(ip);
    Port = port;
    Address = IP + ":" + std::to_string(Port);
    if (Socket) {
        Socket->RemoteHost = IP;
        Socket->RemotePort = Port;
    }
}
