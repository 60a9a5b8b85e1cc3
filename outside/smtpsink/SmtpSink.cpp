#include "SmtpSink.h"

#include <asio.hpp>

#include <condition_variable>

namespace vt::outside {

namespace {

// Adds room for a line on top of kMaxData in the input limit of ReadLine; input that reaches the
// limit without a line break fails the read and ends the session.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxData = 8u << 20;
// The first 1000 mails and commands are kept; later ones are answered as usual but not stored.
constexpr std::size_t kMaxKept = 1000;

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per character and emits a byte once eight are there. QQ== gives 16 and 16,
// that is 1040 in 12 bits; shifted right by 4 it is 65, the letter A, and the last 4 bits are
// dropped. Padding and line breaks have no value and are skipped.
std::string Unbase64(const std::string& text) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = Base64Value(c);
        if (v < 0) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The address between < and > of a MAIL FROM or RCPT TO line.
std::string AddressOf(const std::string& line) {
    auto open = line.find('<');
    auto close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

// Returns the first header of that name, in any letter case, or an empty string. Lines that start
// with a space or tab continue the value and keep that character, so "Subject: a" followed by " b"
// gives "a b".
std::string SinkMail::Header(const std::string& name) const {
    std::string wanted = Upper(name) + ":";
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = data.find("\r\n", pos);
        if (end == std::string::npos) end = data.size();
        if (end == pos) break;  // end of the headers
        std::string line = data.substr(pos, end - pos);
        if (Upper(line.substr(0, wanted.size())) == wanted) {
            std::string value = line.substr(wanted.size());
            pos = end + 2;
            while (pos < data.size() && (data[pos] == ' ' || data[pos] == '\t')) {
                end = data.find("\r\n", pos);
                if (end == std::string::npos) end = data.size();
                value += data.substr(pos, end - pos);
                pos = end + 2;
            }
            auto first = value.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        pos = end + 2;
    }
    return {};
}

// Decodes encoded words of the form =?charset?encoding?text?=. The charset is not looked at, so
// the decoded bytes stay in it. Blank space between two such words only separates them and is
// dropped.
std::string SinkMail::Subject() const {
    std::string raw = Header("Subject");
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto start = raw.find("=?", pos);
        if (start == std::string::npos) {
            out += raw.substr(pos);
            break;
        }
        std::string between = raw.substr(pos, start - pos);
        if (between.find_first_not_of(" \t") != std::string::npos) out += between;
        auto q1 = raw.find('?', start + 2);
        auto q2 = q1 == std::string::npos ? q1 : raw.find('?', q1 + 1);
        // Starts after q2, or a text that begins with = would form ?= with the mark before it and
        // end the word too early. A word without an end is copied as it stands.
        auto end = q2 == std::string::npos ? q2 : raw.find("?=", q2 + 1);
        if (end == std::string::npos) {
            out += raw.substr(start);
            break;
        }
        std::string encoding = Upper(raw.substr(q1 + 1, q2 - q1 - 1));
        std::string text = raw.substr(q2 + 1, end - q2 - 1);
        out += encoding == "B" ? Unbase64(text) : text;
        pos = end + 2;
    }
    return out;
}

// Gives the first part of a multipart mail, whatever its type, with its own headers; a mail that
// is not multipart comes back whole. A missing boundary or delimiter gives an empty mail.
SinkMail SinkMail::TextPart() const {
    const std::string type = Header("Content-Type");
    if (Upper(type).rfind("MULTIPART/", 0) != 0) return *this;
    auto b = type.find("boundary=");
    if (b == std::string::npos) return {};
    std::string boundary = type.substr(b + 9);
    boundary = boundary.substr(0, boundary.find(';'));
    if (!boundary.empty() && boundary.front() == '"')
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string delimiter = "\r\n--" + boundary;
    auto start = data.find(delimiter);
    if (start == std::string::npos) return {};
    start = data.find("\r\n", start + delimiter.size());
    auto end = data.find(delimiter, start + 2);
    if (start == std::string::npos || end == std::string::npos) return {};
    SinkMail part;
    part.data = data.substr(start + 2, end - start - 2);
    return part;
}

// Goes through TextPart again for nested multiparts until a part is not multipart. Without a blank
// line after the headers the body is empty.
std::string SinkMail::Body() const {
    if (Upper(Header("Content-Type")).rfind("MULTIPART/", 0) == 0) return TextPart().Body();
    auto split = data.find("\r\n\r\n");
    std::string body = split == std::string::npos ? std::string() : data.substr(split + 4);
    if (Upper(Header("Content-Transfer-Encoding")) == "BASE64") return Unbase64(body);
    return body;
}

struct SmtpSink::State {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::string user, password;
    std::set<std::string> refused;
    bool refuseData = false;
    std::vector<SinkMail> mails;
    std::vector<std::string> commands;

    void Keep(std::string command) {
        std::lock_guard lock(mutex);
        if (commands.size() < kMaxKept) commands.push_back(std::move(command));
    }
};

namespace {

// One client connection, served line by line.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The state owns the io_context that owns every session, so a plain pointer outlives them.
    Session(asio::ip::tcp::socket socket, SmtpSink::State* state)
        : socket_(std::move(socket)), state_(state) {}

    void Begin() { Say("220 smtpsink ready"); }

private:
    enum class Mode { Command, Data, AuthPlain, AuthUser, AuthPassword };

    // Sends the reply and only then reads on. The handler holds the text and the session until the
    // write ends; with closing_ set no new read starts, so the last reference goes and the socket
    // closes.
    void Say(const std::string& line) {
        auto self = shared_from_this();
        auto text = std::make_shared<std::string>(line + "\r\n");
        asio::async_write(socket_, asio::buffer(*text),
                          [self, text](std::error_code ec, std::size_t) {
                              if (!ec && !self->closing_) self->ReadLine();
                          });
    }

    void ReadLine() {
        auto self = shared_from_this();
        asio::async_read_until(socket_, asio::dynamic_buffer(input_, kMaxData + kMaxLine), "\r\n",
                               [self](std::error_code ec, std::size_t n) {
                                   if (ec) return;
                                   // n counts the line break too. With NOOP and QUIT sent
                                   // together, n is 6: NOOP is taken, QUIT stays in input_ and the
                                   // next read finds it there.
                                   std::string line = self->input_.substr(0, n - 2);
                                   self->input_.erase(0, n);
                                   self->OnLine(line);
                               });
    }

    void OnLine(const std::string& line) {
        switch (mode_) {
            case Mode::Data:
                return OnData(line);
            case Mode::AuthUser:
                login_ = Unbase64(line);
                mode_ = Mode::AuthPassword;
                return Say("334 UGFzc3dvcmQ6");
            case Mode::AuthPassword:
                return CheckLogin(login_, Unbase64(line));
            case Mode::AuthPlain:
                return CheckPlain(line);
            case Mode::Command:
                break;
        }
        std::string verb = Upper(line.substr(0, line.find(' ')));
        // An AUTH command is kept with its mechanism only, so the login data after it does not
        // reach Commands; lines that answer a login prompt have already returned above.
        state_->Keep(verb == "AUTH" ? "AUTH " + Upper(line.substr(5, line.find(' ', 5) - 5))
                                    : line);
        if (verb == "EHLO") return Say("250-smtpsink\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME");
        if (verb == "HELO") return Say("250 smtpsink");
        if (verb == "NOOP") return Say("250 OK");
        if (verb == "RSET") {
            mail_ = {};
            return Say("250 OK");
        }
        if (verb == "QUIT") {
            closing_ = true;
            return Say("221 bye");
        }
        if (verb == "AUTH") return OnAuth(line);
        if (verb == "MAIL") {
            if (!LoggedInOrFree()) return Say("530 authentication required");
            // A new MAIL drops an unfinished one, as RSET does; user_ stays, so the login holds
            // for the whole connection.
            mail_ = {};
            mail_.from = AddressOf(line);
            mail_.user = user_;
            return Say("250 OK");
        }
        if (verb == "RCPT") {
            std::string address = AddressOf(line);
            {
                std::lock_guard lock(state_->mutex);
                if (state_->refused.count(address)) return Say("550 no such mailbox");
            }
            mail_.recipients.push_back(address);
            return Say("250 OK");
        }
        if (verb == "DATA") {
            if (mail_.recipients.empty()) return Say("503 no recipients");
            mode_ = Mode::Data;
            return Say("354 end with <CRLF>.<CRLF>");
        }
        Say("502 not implemented");
    }

    // Text lines get no reply, so it reads on directly. A leading dot was added by the sender and
    // comes off: ..a is stored as .a, and a lone dot ends the mail.
    void OnData(const std::string& line) {
        if (line != ".") {
            mail_.data += (line.rfind('.', 0) == 0 ? line.substr(1) : line) + "\r\n";
            if (mail_.data.size() <= kMaxData) return ReadLine();
            mode_ = Mode::Command;
            return Say("552 too long");
        }
        mode_ = Mode::Command;
        bool refuse;
        {
            std::lock_guard lock(state_->mutex);
            refuse = state_->refuseData;
            if (!refuse && state_->mails.size() < kMaxKept) state_->mails.push_back(mail_);
        }
        state_->arrived.notify_all();
        mail_ = {};
        Say(refuse ? "554 refused" : "250 queued");
    }

    void OnAuth(const std::string& line) {
        std::string rest = line.size() > 5 ? line.substr(5) : "";
        std::string mechanism = Upper(rest.substr(0, rest.find(' ')));
        std::string argument =
            rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
        if (mechanism == "PLAIN") {
            if (!argument.empty()) return CheckPlain(argument);
            mode_ = Mode::AuthPlain;
            return Say("334 ");
        }
        if (mechanism == "LOGIN") {
            mode_ = Mode::AuthUser;
            return Say("334 VXNlcm5hbWU6");
        }
        Say("504 unknown mechanism");
    }

    // The part before the first zero byte is ignored. With fewer than two zero bytes the answer is
    // malformed, and the mode must go back to Command, or the next command would be read as a
    // login.
    void CheckPlain(const std::string& encoded) {
        std::string decoded = Unbase64(encoded);  // authzid \0 user \0 password
        auto a = decoded.find('\0');
        auto b = a == std::string::npos ? a : decoded.find('\0', a + 1);
        if (b == std::string::npos) {
            mode_ = Mode::Command;
            return Say("501 malformed");
        }
        CheckLogin(decoded.substr(a + 1, b - a - 1), decoded.substr(b + 1));
    }

    // Resets the mode before it answers, so a failed login can be tried again. With no user set in
    // State, every login passes.
    void CheckLogin(const std::string& user, const std::string& password) {
        mode_ = Mode::Command;
        bool ok;
        {
            std::lock_guard lock(state_->mutex);
            ok = state_->user.empty() || (user == state_->user && password == state_->password);
        }
        if (!ok) return Say("535 authentication failed");
        user_ = user;
        Say("235 authenticated");
    }

    bool LoggedInOrFree() const {
        std::lock_guard lock(state_->mutex);
        return state_->user.empty() || !user_.empty();
    }

    asio::ip::tcp::socket socket_;
    SmtpSink::State* state_;
    std::string input_;
    Mode mode_ = Mode::Command;
    SinkMail mail_;
    std::string user_;
    std::string login_;
    bool closing_ = false;
};

// Queues one accept and renews itself after each connection; an error ends accepting. The new
// session stays alive through the handlers of its own reads and writes.
void Accept(SmtpSink::State* state) {
    state->acceptor.async_accept([state](std::error_code ec, asio::ip::tcp::socket socket) {
        if (ec) return;
        std::make_shared<Session>(std::move(socket), state)->Begin();
        Accept(state);
    });
}

}  // namespace

SmtpSink::SmtpSink() : state_(std::make_unique<State>()) {}

SmtpSink::~SmtpSink() {
    Stop();
}

// The accept is queued before the thread starts, since run returns at once without work. Port 0
// makes the system choose, and the return value tells which.
int SmtpSink::Start(int port) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                     static_cast<unsigned short>(port));
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    Accept(state_.get());
    thread_ = std::thread([state = state_.get()] { state->io.run(); });
    return Port();
}

// Can be called twice or without Start, since the thread is joined only if there is one. The
// destructor relies on this, because State must outlive the thread.
void SmtpSink::Stop() {
    state_->io.stop();
    if (thread_.joinable()) thread_.join();
}

int SmtpSink::Port() const {
    return state_->acceptor.local_endpoint().port();
}

void SmtpSink::RequireLogin(std::string user, std::string password) {
    std::lock_guard lock(state_->mutex);
    state_->user = std::move(user);
    state_->password = std::move(password);
}

// Compared with the address exactly as the client writes it, letter case included; it affects RCPT
// lines that come later.
void SmtpSink::RefuseRecipient(std::string address) {
    std::lock_guard lock(state_->mutex);
    state_->refused.insert(std::move(address));
}

void SmtpSink::RefuseData(bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->refuseData = refuse;
}

std::vector<SinkMail> SmtpSink::Mails() const {
    std::lock_guard lock(state_->mutex);
    return state_->mails;
}

std::vector<std::string> SmtpSink::Commands() const {
    std::lock_guard lock(state_->mutex);
    return state_->commands;
}

// Returns true at once if enough mails are already there, and false when the time runs out first.
// Waiting releases the mutex, so sessions can store mails meanwhile.
bool SmtpSink::WaitForMails(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->arrived.wait_for(lock, timeout, [&] { return state_->mails.size() >= count; });
}

}  // namespace vt::outside
