#pragma once
// The link to the front end: one TCP client connection carrying raw JSON texts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace asio {
class io_context;
}

class TClientConnect {
public:
    using DataHandler = std::function<void(std::string_view bytes)>;  // WM_LINKDATA
    using ClosedHandler = std::function<void()>;                      // WM_LINKCLOSED

    // `receiveBufferSize`: the most bytes one delivery carries. `sendLimit`: the bytes of replies
    // waiting to be written beyond which no more requests are read until half of them are out.
    static constexpr std::size_t kDefaultSendLimit = 1024 * 1024;
    TClientConnect(asio::io_context& context, std::size_t receiveBufferSize,
                   std::size_t sendLimit = kDefaultSendLimit);
    ~TClientConnect();
    TClientConnect(const TClientConnect&) = delete;
    TClientConnect& operator=(const TClientConnect&) = delete;

    // Connects to a dotted IPv4 host and the low 16 bits of `port`; deliveries and the close
    // notice then arrive on the context's thread. False when the connection cannot be opened.
    bool Connect(const std::string& host, std::int32_t port, DataHandler onData,
                 ClosedHandler onClosed);
    // Queues one text; it is written whole, after the texts queued before it. From any thread.
    // Dropped when the link is closed.
    void Send(std::string text);
    // Closes the connection (the close notice follows). Always true.
    bool Disconnect();
    // Stops receiving, lets the texts already sent go out (for at most `timeout`), then closes the
    // connection and calls `done` on the link's thread.
    void DisconnectAfterWrites(std::chrono::milliseconds timeout, std::function<void()> done);

    bool Connected() const;
    // Whether requests wait in the socket until the front end reads its replies (read it on the
    // link's thread).
    bool ReadingPaused() const;
    const std::string& LastError() const { return lastError_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::string lastError_;
};
