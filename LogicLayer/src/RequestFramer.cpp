/*
 * Cuts a byte stream into whole JSON values by counting brackets and following strings, without
 * parsing them. The state lives between calls of feed, so a value may arrive in many pieces or
 * several values in one. Each result goes to the sink with a kind that tells a request from stray,
 * oversized, too deeply nested or unfinished text. The views handed to the sink point into buffers
 * that are cleared or reused afterwards, so a sink must copy what it keeps.
 */
#include "logiclayer/RequestFramer.h"

#include "logiclayer/Json.h"

namespace vt::logic {

namespace {
// How much of a dropped value the log gets.
constexpr std::size_t kReportedBytes = 200;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

// Parsing runs with exceptions off: bad text yields a discarded value, which is not an object and
// so gives false.
bool namesActionAndSession(std::string_view text) {
    const Json request = Json::parse(text, nullptr, false);
    if (!request.is_object()) return false;
    for (const char* name : {"action", "session"}) {
        auto it = request.find(name);
        if (it == request.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            return false;
    }
    return true;
}
}  // namespace

RequestFramer::RequestFramer(std::size_t maxRequestBytes, int maxDepth)
    : maxRequestBytes_(maxRequestBytes), maxDepth_(maxDepth) {}

void RequestFramer::reset() {
    current_.clear();
    stray_.clear();
    depth_ = 0;
    inString_ = escaped_ = isObject_ = skipping_ = false;
}

// Runs the delivery alone through a fresh framer. It passes if it consists of complete objects,
// ends outside a value, and its first object names an action and a session. The fresh framer
// starts at depth 0, so its own feed never calls back into this check.
bool RequestFramer::isWholeRequests(std::string_view bytes) const {
    const auto start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || bytes[start] != '{') return false;
    RequestFramer fresh(maxRequestBytes_, maxDepth_);
    bool whole = true;
    std::string first;
    fresh.feed(bytes, [&](Kind kind, std::string_view text) {
        if (kind != Kind::Request)
            whole = false;
        else if (first.empty())
            first = text;
    });
    return whole && fresh.depth_ == 0 && namesActionAndSession(first);
}

// The length limit is the text's own size, which the collected bytes cannot exceed, so TooLong
// cannot occur. With maxDepth 2, [[1]] is within, while the third bracket of [[[1]]] raises the
// depth to 3 and is reported.
bool RequestFramer::NestingWithin(std::string_view text, int maxDepth) {
    RequestFramer framer(text.size(), maxDepth);
    bool within = true;
    framer.feed(text, [&within](Kind kind, std::string_view) {
        if (kind == Kind::TooDeep) within = false;
    });
    return within;
}

void RequestFramer::giveUp(Kind kind, const Sink& sink) {
    sink(kind, std::string_view(current_).substr(0, kReportedBytes));
    current_.clear();
    current_.shrink_to_fit();
    // If the value closed in the same run, depth_ is already 0 and nothing is left to skip.
    skipping_ = depth_ > 0;
}

void RequestFramer::feed(std::string_view bytes, const Sink& sink) {
    // A sender may abandon a value and start afresh. The strict test is needed because a later
    // piece of the open value can itself look like a complete object.
    if (depth_ > 0 && isWholeRequests(bytes)) {
        sink(Kind::Unfinished, std::string_view(current_).substr(0, kReportedBytes));
        reset();
    }
    auto flushStray = [&] {
        if (!stray_.empty()) {
            sink(Kind::NotJson, stray_);
            stray_.clear();
        }
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (depth_ == 0) {
            char c = bytes[i++];
            if (c == '{' || c == '[') {
                flushStray();
                depth_ = 1;
                isObject_ = c == '{';
                skipping_ = inString_ = escaped_ = false;
                current_.assign(1, c);
            } else if (!isBlank(c) || !stray_.empty()) {
                stray_ += c;
            }
            continue;
        }
        // Inside a value: scan a run of bytes, copying it in one piece. A value given up is
        // still scanned to its end, so that nothing inside it is taken for a request.
        std::size_t start = i;
        bool closed = false;
        bool tooDeep = false;
        for (; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (inString_) {
                // The escape flag outlives the call, so a backslash ending one delivery still
                // covers a quote that starts the next.
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '"')
                    inString_ = false;
                continue;
            }
            if (c == '"') {
                inString_ = true;
            } else if (c == '{' || c == '[') {
                if (++depth_ > maxDepth_ && !skipping_) {
                    // The bracket is already counted in depth_, so it must be consumed here or the
                    // next pass would count it twice.
                    ++i;
                    tooDeep = true;
                    break;
                }
            } else if ((c == '}' || c == ']') && --depth_ == 0) {
                ++i;
                closed = true;
                break;
            }
        }
        if (skipping_) {
            skipping_ = !closed;
            continue;
        }
        if (tooDeep) {
            giveUp(Kind::TooDeep, sink);
            continue;
        }
        // Tested before appending, so the buffer stays within the limit: with a limit of 10 and 8
        // bytes held, a run of 3 makes 11 and is given up.
        if (current_.size() + (i - start) > maxRequestBytes_) {
            giveUp(Kind::TooLong, sink);
            continue;
        }
        current_.append(bytes.substr(start, i - start));
        if (closed) {
            // A complete array is reported as NotJson, since only an object can be a request.
            sink(isObject_ ? Kind::Request : Kind::NotJson, current_);
            current_.clear();
        }
    }
    // Trailing blanks after stray bytes belong to them; report stray bytes per delivery.
    while (!stray_.empty() && isBlank(stray_.back())) stray_.pop_back();
    flushStray();
}

}  // namespace vt::logic
