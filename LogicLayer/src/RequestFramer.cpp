#include "logiclayer/RequestFramer.h"

namespace vt::logic {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}
}  // namespace

RequestFramer::RequestFramer(std::size_t maxRequestBytes) : maxRequestBytes_(maxRequestBytes) {}

void RequestFramer::reset() {
    current_.clear();
    stray_.clear();
    depth_ = 0;
    inString_ = escaped_ = false;
}

void RequestFramer::feed(std::string_view bytes, const Sink& sink) {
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
            if (c == '{') {
                flushStray();
                depth_ = 1;
                current_.assign(1, c);
            } else if (!isBlank(c) || !stray_.empty()) {
                stray_ += c;
            }
            continue;
        }
        // Inside an object: scan a run of bytes, copying it in one piece.
        std::size_t start = i;
        bool closed = false;
        for (; i < bytes.size(); ++i) {
            char c = bytes[i];
            if (inString_) {
                if (escaped_)
                    escaped_ = false;
                else if (c == '\\')
                    escaped_ = true;
                else if (c == '"')
                    inString_ = false;
                continue;
            }
            if (c == '"')
                inString_ = true;
            else if (c == '{' || c == '[')
                ++depth_;
            else if ((c == '}' || c == ']') && --depth_ == 0) {
                ++i;
                closed = true;
                break;
            }
        }
        if (current_.size() + (i - start) > maxRequestBytes_) {
            // Give up on this object and look for the next one, so that one unterminated
            // string cannot swallow every later request.
            sink(Kind::TooLong, std::string_view(current_).substr(0, 200));
            current_.clear();
            current_.shrink_to_fit();
            depth_ = 0;
            inString_ = escaped_ = false;
            continue;
        }
        current_.append(bytes.substr(start, i - start));
        if (closed) {
            sink(Kind::Request, current_);
            current_.clear();
        }
    }
    // Trailing blanks after stray bytes belong to them; report stray bytes per delivery.
    while (!stray_.empty() && isBlank(stray_.back())) stray_.pop_back();
    flushStray();
}

}  // namespace vt::logic
