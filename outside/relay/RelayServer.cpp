/*
 * Runs a UDP relay on a background thread: it gives clients codes, lists them and passes
 * connection requests between them. A datagram goes from receive to arrived, which records it, has
 * assemble join pieces and hands the parsed JSON object to handle; replies leave through send,
 * which splits long texts. Callers on other threads share the users, records and settings under
 * one mutex and post their sends to the relay's thread. The first receive must be queued before
 * that thread starts, and the thread joined before the state is destroyed.
 */
#include "relay/RelayServer.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>

#include <array>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/BoundedJson.h"

using asio::ip::udp;

namespace vt::relay {

namespace {

// Text bytes per piece. assemble relies on the same limit: a numbered piece is 3 + 1408 = 1411
// bytes long, so a datagram of at most 1408 bytes without the end mark is taken as a whole
// message.
constexpr std::size_t kPiece = 1408;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Number(std::size_t n) {
    std::string text = std::to_string(n);
    return text.size() < 3 ? std::string(3 - text.size(), '0') + text : text;
}

// A missing member gives an empty text and a non-string its JSON text, so check sent as 1 or as
// "1" compares equal.
std::string Member(const Json& m, const char* name) {
    auto it = m.find(name);
    if (it == m.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void CopySession(const Json& from, Json& to) {
    auto it = from.find("session");
    if (it != from.end() && it->is_string() && !it->get<std::string>().empty()) to["session"] = *it;
}

}  // namespace

struct RelayServer::Impl {
    asio::io_context context;
    udp::socket socket{context};
    std::array<char, 65536> buffer{};
    // Filled by the pending receive and read while its datagram is handled; it keeps its value
    // because receive is called again only after arrived returns.
    udp::endpoint from;
    std::thread thread;

    // Recursive: a message is handled under it, and sending records under it too.
    mutable std::recursive_mutex mutex;
    bool silent = false;
    int dropSeq = 0;
    std::size_t maxRecords;
    std::deque<Datagram> records;
    std::deque<Json> messages;
    std::vector<User> users;
    std::map<std::string, std::pair<std::string, int>>
        pieces;  // sender -> text so far, last number
    std::function<void(const Datagram&)> observer;
    int nextCode = 100000;
    int logins = 0;

    // Stores the datagram and copies the observer under the lock, then calls the copy after
    // releasing it. Under handle the outer lock of arrived is still held, so an observer must not
    // wait for another thread that needs this mutex.
    void record(Datagram d) {
        std::function<void(const Datagram&)> watch;
        {
            std::lock_guard lock(mutex);
            records.push_back(d);
            while (records.size() > maxRecords) records.pop_front();
            watch = observer;
        }
        if (watch) watch(d);
    }

    void send(const udp::endpoint& to, const Json& message) {
        std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::vector<std::string> datagrams;
        if (text.size() <= kPiece) {
            datagrams.push_back(text);
        } else {
            // Rounds up: 3000 bytes give (3000 + 1407) / 1408 = 3 pieces, sent as 001 and 002 with
            // 1408 bytes each and &!%003 with the last 184.
            std::size_t count = (text.size() + kPiece - 1) / kPiece;
            for (std::size_t i = 0; i < count; ++i) {
                std::string head = i + 1 < count ? Number(i + 1) : "&!%" + Number(count);
                datagrams.push_back(head + text.substr(i * kPiece, kPiece));
            }
            std::lock_guard lock(mutex);
            // Fires once, and only on a message with enough pieces: 3 stays armed through a
            // message of 2 pieces. The piece is taken out before the loop below, so it is neither
            // sent nor recorded.
            if (dropSeq > 0 && static_cast<std::size_t>(dropSeq) <= count) {
                datagrams.erase(datagrams.begin() + (dropSeq - 1));
                dropSeq = 0;
            }
        }
        for (const auto& d : datagrams) {
            std::error_code ec;
            socket.send_to(asio::buffer(d), to, 0, ec);
            record({false, to.address().to_string(), to.port(), d});
        }
    }

    // The whole message this datagram completes, if any.
    std::optional<std::string> assemble(const std::string& sender, const std::string& d) {
        std::lock_guard lock(mutex);
        // The end mark is tested before the length, because the last piece can be short enough to
        // look like a whole message. It needs an entry begun by piece 1, and its six-character
        // head is cut off.
        if (d.rfind("&!%", 0) == 0) {
            auto it = pieces.find(sender);
            if (it == pieces.end() || d.size() < 6) return std::nullopt;
            std::string text = it->second.first + d.substr(6);
            pieces.erase(it);
            return text;
        }
        if (d.size() <= kPiece) return d;
        int n = std::atoi(d.substr(0, 3).c_str());
        // Piece 1 starts over and discards an unfinished text from the same sender. Later pieces
        // count only in order: after 2, a repeated 2 or an early 4 is ignored.
        if (n == 1) {
            pieces[sender] = {d.substr(3), 1};
        } else if (auto it = pieces.find(sender);
                   it != pieces.end() && n == it->second.second + 1) {
            it->second.first += d.substr(3);
            it->second.second = n;
        }
        return std::nullopt;
    }

    Json userList() {
        Json list = Json::array();
        for (const auto& u : users)
            list.push_back({{"VCode", u.vcode},
                            {"IP", u.ip},
                            {"port", u.port},
                            {"Nickname", u.call},
                            {"Since", "relay"}});
        return list;
    }

    // The result points into the users vector, so it holds only until a user is added or removed;
    // null when no code matches.
    User* byCode(const std::string& code) {
        for (auto& u : users)
            if (Upper(u.vcode) == Upper(code)) return &u;
        return nullptr;
    }

    User* byAddress(const std::string& ip, std::uint16_t port) {
        for (auto& u : users)
            if (u.ip == ip && u.port == port) return &u;
        return nullptr;
    }

    // Tells users apart by code, so a changed code must be stored before this is called.
    void tellOthers(const User& except, const Json& message) {
        for (const auto& u : users)
            if (u.vcode != except.vcode)
                send(udp::endpoint(asio::ip::make_address_v4(u.ip), u.port), message);
    }

    // Runs with the mutex held by arrived, so other threads see the users before or after a
    // request, not halfway through. An action it does not know gets no answer.
    void handle(const Json& m, const udp::endpoint& sender) {
        std::string ip = sender.address().to_string();
        std::uint16_t port = sender.port();
        std::string action = Upper(Member(m, "action"));
        if (action == "GETVCODE") {
            User* user = byAddress(ip, port);
            // A known address keeps its code only when check is 1; otherwise it gets a new one in
            // the same entry, so a repeated login from one address adds no second user.
            bool fresh = Member(m, "check") != "1";
            if (user == nullptr || fresh) {
                std::string oldCode = user ? user->vcode : "";
                if (user == nullptr) {
                    users.push_back({"", ip, port, ""});
                    user = &users.back();
                }
                user->vcode = std::to_string(++nextCode);
                if (m.contains("call")) user->call = Member(m, "call");
                ++logins;
                User copy = *user;
                tellOthers(
                    copy,
                    {{"action", "newUser"},
                     {"info",
                      {{"VCode", copy.vcode}, {"IP", ip}, {"port", port}, {"call", copy.call}}},
                     {"isUpdate", oldCode.empty() ? 0 : 1}});
                user = byAddress(ip, port);
            }
            Json answer{{"action", "getVCode"}, {"code", user->vcode}, {"users", userList()}};
            CopySession(m, answer);
            send(sender, answer);
        } else if (action == "GETUSERS") {
            Json answer{{"action", "sendUsers"}, {"users", userList()}};
            CopySession(m, answer);
            send(sender, answer);
        } else if (action == "UPDATESELF") {
            if (User* user = byCode(Member(m, "code"))) user->call = Member(m, "call");
            Json answer{{"action", "updateSelf"}, {"call", Member(m, "call")}};
            CopySession(m, answer);
            send(sender, answer);
        } else if (action == "WANTPTP") {
            std::string target = m.contains("target") ? Member(m, "target") : Member(m, "code");
            User* wanted = byCode(target);
            User* asking = byAddress(ip, port);
            if (wanted == nullptr) {
                Json answer{{"action", "wrongVCode"}};
                CopySession(m, answer);
                send(sender, answer);
                return;
            }
            // The target gets the asker's address as seen on the datagram, not as the message
            // states it. A doorOpened sent back with this code lets the branch below give the
            // asker the target's address in turn.
            Json pass{{"action", "wantPTP"},
                      {"ip", ip},
                      {"port", port},
                      {"code", asking ? asking->vcode : Member(m, "source")}};
            CopySession(m, pass);
            send(udp::endpoint(asio::ip::make_address_v4(wanted->ip), wanted->port), pass);
        } else if (action == "DOOROPENED") {
            User* asking = byCode(Member(m, "code"));
            if (asking == nullptr) return;
            Json pass{{"action", "doorOpened"}, {"ip", ip}, {"port", port}};
            CopySession(m, pass);
            send(udp::endpoint(asio::ip::make_address_v4(asking->ip), asking->port), pass);
        } else if (action == "WANTPTPTK") {
            User* wanted = byCode(Member(m, "target"));
            if (wanted == nullptr) {
                Json answer{{"action", "wrongVCodeTk"}};
                CopySession(m, answer);
                send(sender, answer);
                return;
            }
            send(udp::endpoint(asio::ip::make_address_v4(wanted->ip), wanted->port),
                 {{"action", "wantPTPTk"}, {"code", Member(m, "source")}});
        } else if (action == "DOOROPENEDTK") {
            User* asking = byCode(Member(m, "code"));
            if (asking == nullptr) return;
            send(udp::endpoint(asio::ip::make_address_v4(asking->ip), asking->port),
                 {{"action", "doorOpenedTk"}, {"code", Member(m, "from")}});
        } else if (action == "LOGOUT") {
            User* user = byCode(Member(m, "code"));
            if (user == nullptr) return;
            // Copied because erasing invalidates the pointer, while the others still have to be
            // told the code.
            User gone = *user;
            std::erase_if(users, [&](const User& u) { return u.vcode == gone.vcode; });
            tellOthers(gone, {{"action", "userLeft"}, {"code", gone.vcode}});
        }
    }

    void receive() {
        socket.async_receive_from(asio::buffer(buffer), from,
                                  [this](const std::error_code& ec, std::size_t bytes) {
                                      if (ec == asio::error::operation_aborted) return;
                                      if (!ec) arrived(std::string(buffer.data(), bytes));
                                      receive();
                                  });
    }

    void arrived(const std::string& d) {
        std::string ip = from.address().to_string();
        // Recorded before it is understood, so single pieces and unreadable texts show up in the
        // records too, but not in messages.
        record({true, ip, from.port(), d});
        auto text = assemble(ip + ":" + std::to_string(from.port()), d);
        if (!text) return;
        auto parsed = vt::json::parseBounded<Json>(*text);
        if (!parsed || !parsed->is_object()) return;
        Json m = std::move(*parsed);
        std::lock_guard lock(mutex);
        messages.push_back(m);
        while (messages.size() > maxRecords) messages.pop_front();
        if (!silent) handle(m, from);
    }
};

// A failing open or bind throws before the thread exists, so there is nothing to join. The receive
// is queued first, since run returns at once when it has no work.
RelayServer::RelayServer(std::uint16_t port, std::string address, std::size_t maxRecords)
    : impl_(std::make_unique<Impl>()) {
    impl_->maxRecords = maxRecords;
    auto bindTo = asio::ip::make_address_v4(address);
    impl_->socket.open(udp::v4());
    impl_->socket.bind(udp::endpoint(bindTo, port));
    impl_->receive();
    impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

// The socket is closed on the thread that uses it, then that thread is joined, because its
// handlers hold a plain pointer to the state that is destroyed next.
RelayServer::~RelayServer() {
    asio::post(impl_->context, [impl = impl_.get()] {
        std::error_code ec;
        impl->socket.close(ec);
        impl->context.stop();
    });
    impl_->thread.join();
}

std::uint16_t RelayServer::port() const {
    return impl_->socket.local_endpoint().port();
}

void RelayServer::setSilent(bool silent) {
    std::lock_guard lock(impl_->mutex);
    impl_->silent = silent;
}

void RelayServer::dropFragment(int seq) {
    std::lock_guard lock(impl_->mutex);
    impl_->dropSeq = seq;
}

// Returns before the message is sent: a copy is posted, so that only the relay's thread writes to
// the socket.
void RelayServer::sendTo(const std::string& ip, std::uint16_t port, const Json& message) {
    asio::post(impl_->context, [impl = impl_.get(), ip, port, message] {
        impl->send(udp::endpoint(asio::ip::make_address_v4(ip), port), message);
    });
}

std::vector<Datagram> RelayServer::datagrams() const {
    std::lock_guard lock(impl_->mutex);
    return {impl_->records.begin(), impl_->records.end()};
}

std::vector<Json> RelayServer::received(const std::string& action) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Json> found;
    for (const auto& m : impl_->messages)
        if (Upper(Member(m, "action")) == Upper(action)) found.push_back(m);
    return found;
}

std::vector<User> RelayServer::users() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->users;
}

// An empty function switches watching off. A datagram being recorded meanwhile may still reach the
// old observer, since record calls a copy.
void RelayServer::setObserver(std::function<void(const Datagram&)> observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->observer = std::move(observer);
}

}  // namespace vt::relay
