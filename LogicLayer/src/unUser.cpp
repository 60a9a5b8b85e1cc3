/*
 * Keeps an IP and port together with their joined ip:port text, rebuilt on moving.
 */
#include "logiclayer/unUser.h"

TUser::TUser(std::string ip, std::uint16_t port) : Port(port) {
    MoveTo(std::move(ip), port);
}

void TUser::MoveTo(std::string ip, std::uint16_t port) {
    IP = std::move(ip);
    Port = port;
    Address = IP + ":" + std::to_string(Port);
}
