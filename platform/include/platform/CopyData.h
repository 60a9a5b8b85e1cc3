#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vt {

class EventLoop;

// Endpoint of a window that receives copy-data messages, found by window class and caption:
// a Unix-domain socket named after both in the user's runtime folder, mode 0600.
std::filesystem::path copyDataEndpoint(std::string_view windowClass, std::string_view caption);

// Receives copy-data messages for (class, caption). The handler runs on the loop's thread.
class CopyDataReceiver {
public:
    using Handler = std::function<void(std::uint32_t tag, std::string data)>;

    // Raises std::runtime_error when the endpoint cannot be created or a live receiver already
    // holds it. A socket file left by a process that died is replaced.
    CopyDataReceiver(EventLoop& loop, std::string windowClass, std::string caption,
                     Handler handler);
    ~CopyDataReceiver();
    CopyDataReceiver(const CopyDataReceiver&) = delete;
    CopyDataReceiver& operator=(const CopyDataReceiver&) = delete;

    const std::filesystem::path& endpoint() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Sends one message to the window of that class and caption and waits until it was handled.
// False when no such window exists or its loop stopped before handling it. From the receiver's
// own loop thread the handler runs at once.
bool sendCopyData(std::string_view windowClass, std::string_view caption, std::uint32_t tag,
                  std::string_view data);

}  // namespace vt
