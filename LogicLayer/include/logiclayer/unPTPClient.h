#pragma once
// Remote-fitting client: in this build it keeps the user's call name and forwards nothing while
// no peer is connected.
#include <cstdint>
#include <functional>
#include <string>

class TIOer;
class TClientConnect;
class TMemo;

class TPTPClient {
public:
    using RemoteRequestHandler = std::function<void(std::string text, bool fromPeer)>;

    TPTPClient(TIOer* log, std::string serverIP, std::int32_t serverPort, std::int32_t localPort);

    std::string UserName;  // UTF-8
    TMemo* Memo = nullptr;

    void SetClientConnect(TClientConnect* link) { link_ = link; }
    void SetOnRemoteRequest(RemoteRequestHandler handler) { onRemoteRequest_ = std::move(handler); }
    void SetLogTarget(std::string path, TMemo* memo) {
        logPath_ = std::move(path);
        Memo = memo;
    }
    // Sends {"action":"doRemote","type":type,"msg":...} to the connected peer; nothing without one.
    void DoRemote(const std::string& text, int type);

    const std::string& ServerIP() const { return serverIP_; }
    std::int32_t ServerPort() const { return serverPort_; }
    std::int32_t LocalPort() const { return localPort_; }

private:
    TIOer* log_;
    std::string serverIP_;
    std::int32_t serverPort_;
    std::int32_t localPort_;
    TClientConnect* link_ = nullptr;
    RemoteRequestHandler onRemoteRequest_;
    std::string logPath_;
};
