#pragma once
// Cuts the front end's byte stream into request texts. The stream has no delimiter, so a request
// ends where its outermost object closes; braces inside strings do not count. Requests may span
// any number of deliveries, and a UTF-8 character cut by a delivery stays whole.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vt::logic {

class RequestFramer {
public:
    enum class Kind {
        Request,  // one complete top-level object
        NotJson,  // bytes outside any object
        TooLong,  // an object that grew past the limit (its start); scanning resumes after it
    };
    using Sink = std::function<void(Kind, std::string_view)>;

    explicit RequestFramer(std::size_t maxRequestBytes = 4 * 1024 * 1024);

    void feed(std::string_view bytes, const Sink& sink);
    // Bytes of an unfinished request held for the next delivery.
    std::size_t pendingBytes() const { return current_.size(); }
    void reset();

private:
    std::size_t maxRequestBytes_;
    std::string current_;
    std::string stray_;
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
};

}  // namespace vt::logic
