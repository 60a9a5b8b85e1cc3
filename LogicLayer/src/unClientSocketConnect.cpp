#include "logiclayer/unClientSocketConnect.h"

#include <asio.hpp>

struct TClientConnect::State : std::enable_shared_from_this<TClientConnect::State> {
    State(asio::io_context& context, std::size_t bufferSize, std::size_t sendLimit)
        : context(context), socket(context), receiveBuffer(bufferSize), sendLimit(sendLimit) {}

    asio::io_context& context;
    asio::ip::tcp::socket socket;
    std::vector<char> receiveBuffer;
    std::deque<std::string> sendList;
    std::size_t sendBytes = 0;
    std::size_t sendLimit;
    bool readPaused = false;  // the send list is over its limit: no new requests until it drains
    bool writing = false;
    bool open = false;
    bool reading = true;
    std::function<void()> onDrained;
    std::unique_ptr<asio::steady_timer> drainTimer;
    bool closeReported = false;
    DataHandler onData;
    ClosedHandler onClosed;

    void read() {
        auto self = shared_from_this();
        socket.async_read_some(
            asio::buffer(receiveBuffer), [self](const std::error_code& ec, std::size_t n) {
                if (!self->open) return;
                if (ec) {
                    self->close();
                    return;
                }
                if (n > 0 && self->onData) {
                    self->onData(std::string_view(self->receiveBuffer.data(), n));
                }
                if (!self->open) return;
                // A front end that does not read its replies gets no more of them: the requests
                // wait in the socket, in order, until the list drains.
                if (self->sendBytes > self->sendLimit)
                    self->readPaused = true;
                else
                    self->read();
            });
    }

    void enqueue(std::string text) {
        sendBytes += text.size();
        sendList.push_back(std::move(text));
        write();
    }

    // asio::async_write goes on until every byte is written, however the socket splits it.
    void write() {
        if (!writing && sendList.empty()) drained();
        if (writing || sendList.empty() || !open) return;
        writing = true;
        auto self = shared_from_this();
        asio::async_write(
            socket, asio::buffer(sendList.front()), [self](const std::error_code& ec, std::size_t) {
                self->writing = false;
                if (ec) {
                    self->close();
                    return;
                }
                self->sendBytes -= self->sendList.front().size();
                self->sendList.pop_front();
                if (self->readPaused && self->sendBytes <= self->sendLimit / 2 && self->open) {
                    self->readPaused = false;
                    self->read();
                }
                self->write();
            });
    }

    // The last queued text is out (or the link is gone): finish a disconnect that waited for it.
    void drained() {
        if (!onDrained) return;
        auto done = std::move(onDrained);
        onDrained = nullptr;
        drainTimer.reset();
        close();
        done();
    }

    void close() {
        if (open) {
            open = false;
            std::error_code ignored;
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        sendList.clear();
        sendBytes = 0;
        if (!closeReported) {
            closeReported = true;
            if (onClosed) onClosed();
        }
        drained();
    }
};

TClientConnect::TClientConnect(asio::io_context& context, std::size_t receiveBufferSize,
                               std::size_t sendLimit)
    : state_(std::make_shared<State>(context, receiveBufferSize, sendLimit)) {}

TClientConnect::~TClientConnect() {
    // Handlers still queued must not call back into a form that is going away.
    state_->onData = nullptr;
    state_->onClosed = nullptr;
    state_->closeReported = true;
    state_->open = false;
    std::error_code ignored;
    state_->socket.close(ignored);
}

bool TClientConnect::Connect(const std::string& host, std::int32_t port, DataHandler onData,
                             ClosedHandler onClosed) {
    try {
        auto address = asio::ip::make_address_v4(host);
        asio::ip::tcp::endpoint endpoint(address, static_cast<std::uint16_t>(port & 0xFFFF));
        state_->socket.connect(endpoint);
        state_->socket.set_option(asio::ip::tcp::no_delay(true));
    } catch (const std::exception& e) {
        lastError_ = e.what();
        std::error_code ignored;
        state_->socket.close(ignored);
        return false;
    }
    state_->onData = std::move(onData);
    state_->onClosed = std::move(onClosed);
    state_->open = true;
    state_->read();
    return true;
}

void TClientConnect::Send(std::string text) {
    // On the link's own thread the text joins the list at once, so that a disconnect that waits
    // for the list sees every reply sent before it.
    if (state_->context.get_executor().running_in_this_thread()) {
        if (!state_->open) return;
        state_->enqueue(std::move(text));
        return;
    }
    std::weak_ptr<State> weak = state_;
    asio::post(state_->context, [weak, text = std::move(text)]() mutable {
        auto state = weak.lock();
        if (!state || !state->open) return;
        state->enqueue(std::move(text));
    });
}

bool TClientConnect::Disconnect() {
    if (state_->open) state_->close();
    return true;
}

void TClientConnect::DisconnectAfterWrites(std::chrono::milliseconds timeout,
                                           std::function<void()> done) {
    auto& state = *state_;
    state.reading = false;
    state.onDrained = std::move(done);
    if (!state.open || (!state.writing && state.sendList.empty())) {
        state.drained();
        return;
    }
    state.drainTimer = std::make_unique<asio::steady_timer>(state.context, timeout);
    std::weak_ptr<State> weak = state_;
    state.drainTimer->async_wait([weak](const std::error_code& ec) {
        auto self = weak.lock();
        if (!ec && self) self->drained();
    });
}

bool TClientConnect::Connected() const {
    return state_->open;
}

bool TClientConnect::ReadingPaused() const {
    return state_->readPaused;
}
