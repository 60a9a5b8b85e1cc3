// The wire form of peer messages and the liveness check of the peer.
#include "logiclayer/unPTPClient.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "logiclayer/NMUDP.h"
#include "logiclayer/unPublicLibrary.h"
#include "logiclayer/unUser.h"
#include "platform/BoundedJson.h"
#include "platform/Clock.h"

namespace vt::logic {

namespace {

// Bytes from 0x20 up, including those of multi-byte characters, are copied unchanged apart from
// the three escaped here; the slash is one of them, so a/b goes out as a\/b.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '/') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // Raw control characters would not parse on the other side.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Writes compact JSON by recursion, one call level per nesting level. Strings and member names go
// through AppendQuoted to get its escaping; numbers, booleans and null use the library's own text.
void AppendValue(std::string& out, const Json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            AppendQuoted(out, key);
            out += ':';
            AppendValue(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            AppendValue(out, element);
        }
        out += ']';
    } else if (value.is_string()) {
        AppendQuoted(out, value.get_ref<const std::string&>());
    } else {
        out += value.dump();
    }
}

// Takes exactly three decimal digits, so a datagram cut short inside its number is refused too.
// "012" builds up as 0, 1, 12. After a false return, number may hold a partial value.
bool ReadSeqNo(std::string_view digits, int& number) {
    if (digits.size() != 3) return false;
    number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

}  // namespace

std::string PeerMessageText(const Json& message) {
    std::string out;
    AppendValue(out, message);
    return out;
}

std::optional<Json> ParsePeerMessage(std::string_view text) {
    // One level above the front end's bound: a doRemote wraps a request the link admitted.
    auto message = vt::json::parseBounded<Json>(text, vt::json::kMaxDepth + 1);
    if (!message || !message->is_object()) return std::nullopt;
    return message;
}

// Pads with zeros but never cuts: 7 at width 3 gives "007", while 1234 stays "1234".
std::string FormatSeqNo(int n, int width) {
    std::string text = std::to_string(n);
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// A text that fits one datagram goes out bare, without a number. An empty result means the text is
// too long; an empty text still gives one empty datagram. The count rounds up, so one byte more
// than two full pieces makes three: "001", "002", and a last one with the mark and "003".
std::vector<std::string> SplitPeerText(std::string_view text) {
    if (text.size() <= PeerFragmentBytes) return {std::string(text)};
    std::size_t count = (text.size() + PeerFragmentBytes - 1) / PeerFragmentBytes;
    if (count > static_cast<std::size_t>(MaxPeerFragments)) return {};
    std::vector<std::string> datagrams;
    datagrams.reserve(count);
    for (std::size_t i = 1; i < count; ++i) {
        datagrams.push_back(
            FormatSeqNo(static_cast<int>(i), 3) +
            std::string(text.substr((i - 1) * PeerFragmentBytes, PeerFragmentBytes)));
    }
    datagrams.push_back(std::string(LastFragmentMark) + FormatSeqNo(static_cast<int>(count), 3) +
                        std::string(text.substr((count - 1) * PeerFragmentBytes)));
    return datagrams;
}

namespace {

// Logging must not turn a refused send into an exception, so a failure to write the line is
// swallowed.
void LogQuietly(const std::string& line) {
    try {
        WriteLog(line);
    } catch (const std::exception&) {
    }
}

// True means that each piece was handed to send, not that it arrived. The pause falls before every
// PeerFragmentBurst-th piece after the first, so shorter messages are never delayed.
template <class SendOne>
bool SendPieces(std::string_view text, SendOne&& send) {
    auto datagrams = SplitPeerText(text);
    if (datagrams.empty()) {
        LogQuietly(" peer message of " + std::to_string(text.size()) +
                   " bytes not sent: more than " + std::to_string(MaxPeerFragments) + " fragments");
        return false;
    }
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        // No receiver queue holds a whole long message on every system: give it time to read.
        if (i > 0 && i % PeerFragmentBurst == 0) vt::sleeper().sleepFor(PeerFragmentPause);
        send(datagrams[i]);
    }
    return true;
}

}  // namespace

bool SendPeerText(TNMUDP& socket, std::string_view text) {
    return SendPieces(text, [&](const std::string& datagram) { socket.SendStream(datagram); });
}

bool SendPeerText(TNMUDP& socket, std::string_view text, const std::string& host,
                  std::uint16_t port) {
    return SendPieces(
        text, [&](const std::string& datagram) { socket.SendStreamTo(datagram, host, port); });
}

// Lets one line through per period and counts the rest. leftOut is written only on a true return,
// with the number of lines held back since the last one admitted.
bool LogThrottle::Admit(std::chrono::steady_clock::time_point now, std::size_t& leftOut) {
    if (lastLine_ && now - *lastLine_ < period_) {
        ++leftOut_;
        return false;
    }
    lastLine_ = now;
    leftOut = std::exchange(leftOut_, 0);
    return true;
}

std::size_t LogThrottle::TakeLeftOut() {
    return std::exchange(leftOut_, 0);
}

// The callback runs before the erase because it is given the entry's key and progress. The
// iterator is invalid afterwards, so callers must not use it again.
void PeerReassembler::DropIncomplete(std::map<std::string, Pending>::iterator it,
                                     const std::string& why) {
    if (OnIncomplete)
        OnIncomplete(it->first, "after piece " + std::to_string(it->second.lastSeq) + " (" +
                                    std::to_string(it->second.buffer.size()) + " bytes), " + why);
    pending_.erase(it);
}

std::optional<std::string> PeerReassembler::Feed(std::string_view datagram, const std::string& ip,
                                                 std::int32_t port) {
    // The mask turns a port that was sign-extended from 16 bits back into its real number: -15536
    // becomes 50000.
    std::string sender = ip + ":" + std::to_string(port & 0xFFFF);
    int seq = 0;
    if (datagram.substr(0, LastFragmentMark.size()) == LastFragmentMark) {
        // Only the next piece of a message in progress completes it; the buffer goes with it.
        auto it = pending_.find(sender);
        if (it == pending_.end()) return std::nullopt;
        if (!ReadSeqNo(datagram.substr(3, 3), seq) || seq != it->second.lastSeq + 1) {
            DropIncomplete(it, "the last piece came as " + std::string(datagram.substr(3, 3)));
            return std::nullopt;
        }
        std::string message = std::move(it->second.buffer);
        pending_.erase(it);
        message.append(datagram.substr(6));
        return message;
    }
    // A numbered piece that is not the last carries a full load plus three digits, so it is always
    // longer than this limit. Anything shorter is a whole message.
    if (datagram.size() <= PeerFragmentBytes) return std::string(datagram);
    if (!ReadSeqNo(datagram.substr(0, 3), seq)) return std::nullopt;
    auto it = pending_.find(sender);
    if (seq == 1) {
        if (it != pending_.end()) {
            DropIncomplete(it, "a new message began");
        } else if (pending_.size() >= MaxSenders) {
            // lastUse comes from the feeds_ counter, not a clock, so the smallest value marks the
            // sender whose message has gone longest without a new piece.
            auto oldest = pending_.begin();
            for (auto o = pending_.begin(); o != pending_.end(); ++o)
                if (o->second.lastUse < oldest->second.lastUse) oldest = o;
            DropIncomplete(oldest, "too many senders at once");
        }
        Pending& entry = pending_[sender];
        entry.buffer.assign(datagram.substr(3));
        entry.lastSeq = 1;
        entry.lastUse = ++feeds_;
        return std::nullopt;
    }
    if (it == pending_.end()) return std::nullopt;
    // Pieces must arrive in strict order, so a duplicate also ends the message: after 1, 2, 2 the
    // entry is dropped, and a following 3 finds nothing to join.
    if (seq == it->second.lastSeq + 1 && seq < MaxPeerFragments) {
        it->second.buffer.append(datagram.substr(3));
        it->second.lastSeq = seq;
        it->second.lastUse = ++feeds_;
    } else {
        // A lost piece: what follows cannot complete the message.
        DropIncomplete(it, "piece " + std::to_string(seq) + " came next");
    }
    return std::nullopt;
}

}  // namespace vt::logic

TCheckLivingThread::TCheckLivingThread(vt::logic::TimerHost& host,
                                       vt::logic::LivenessSubject& client)
    : StartTick(vt::logic::GetTickCount()), host_(host), client_(client) {
    Arm();
}

TCheckLivingThread::~TCheckLivingThread() {
    Terminate();
}

// May be called repeatedly. The timer callback holds a bare this pointer, so the destructor relies
// on this cancel to keep it from firing on a dead object.
void TCheckLivingThread::Terminate() {
    terminated_ = true;
    if (pending_) host_.cancelTimer(*pending_);
    pending_.reset();
}

void TCheckLivingThread::Arm() {
    pending_ = host_.startTimer(std::chrono::milliseconds(PollInterval), [this] {
        // This timer has fired, so its id is forgotten before Poll stores the next one.
        pending_.reset();
        Poll();
    });
}

void TCheckLivingThread::Poll() {
    if (terminated_) return;
    // Armed before the check, so that a Terminate called during Check finds the new timer and
    // cancels it.
    Arm();
    std::uint32_t now = vt::logic::GetTickCount();
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFFB to 5 it gives
    // 10.
    if (static_cast<std::uint32_t>(now - StartTick) <= CheckPeriod) return;
    Check();
    StartTick = vt::logic::GetTickCount();
}

void TCheckLivingThread::Check() {
    try {
        TUser* peer = client_.ConnectedPeer();
        if (peer == nullptr) return;
        std::uint32_t now = vt::logic::GetTickCount();
        // The signed difference with llabs keeps a LastAlive slightly newer than now from looking
        // like a huge silence.
        auto silent = static_cast<std::int32_t>(now - peer->Config.LastAlive);
        if (std::llabs(silent) <= static_cast<long long>(peer->Config.Timeout)) return;
        // Restarting the period makes each retry cost another full Timeout of silence: with
        // Retries at 3, the third silent period disconnects the peer.
        peer->Config.LastAlive = now;
        peer->Config.Retries = static_cast<std::uint8_t>(peer->Config.Retries - 1);
        if (peer->Config.Retries == 0) client_.DisconnectOnTimeout();
    } catch (...) {
        // A failed check waits for the next one.
    }
}
