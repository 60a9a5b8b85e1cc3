#pragma once
// Cuts the front end's byte stream into request texts. The stream has no delimiter, so a request
// ends where its outermost object closes; braces inside strings do not count. Requests may span
// any number of deliveries, and a UTF-8 character cut by a delivery stays whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vt::logic {

class RequestFramer {
public:
    enum class Kind {
        Request,     // one complete top-level object
        NotJson,     // bytes outside any object, or a top-level value that is not an object
        TooLong,     // a value that grew past the size bound (its start); skipped to its end
        TooDeep,     // a value nested past the depth bound (its start); skipped to its end
        Unfinished,  // a value still open when a delivery brought whole new requests (its start)
    };
    using Sink = std::function<void(Kind, std::string_view)>;

    // Deep enough for every request of the front end, shallow enough for a recursive reader.
    static constexpr int kDefaultMaxDepth = 64;
    // False for a text with a value nested deeper than `maxDepth`, which no request needs.
    static bool NestingWithin(std::string_view text, int maxDepth = kDefaultMaxDepth);

    explicit RequestFramer(std::size_t maxRequestBytes = 4 * 1024 * 1024,
                           int maxDepth = kDefaultMaxDepth);

    // One delivery. A value left open by earlier deliveries is dropped when this delivery is
    // nothing but whole requests, the first naming its action and session: a sender that
    // broke off and started again must not go unheard.
    void feed(std::string_view bytes, const Sink& sink);
    // Bytes of an unfinished request held for the next delivery.
    std::size_t pendingBytes() const { return current_.size(); }
    void reset();

private:
    bool isWholeRequests(std::string_view bytes) const;
    void giveUp(Kind kind, const Sink& sink);

    std::size_t maxRequestBytes_;
    int maxDepth_;
    std::string current_;
    std::string stray_;
    std::int64_t depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    bool isObject_ = false;  // the open value began with '{'
    bool skipping_ = false;  // the open value was given up: scanned to its end, nothing kept
};

}  // namespace vt::logic
