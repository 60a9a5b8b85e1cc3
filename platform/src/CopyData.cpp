/*
 * Delivers a tagged block of bytes to a receiver found by class and caption, over a Unix domain
 * socket whose path both ends derive from those two names. A receiver binds the path and serves it
 * on its own thread, one connection at a time: it checks the peer and the names, posts the handler
 * to the event loop, waits for the outcome and answers one byte. A sender already on the
 * receiver's loop thread skips the socket and calls the handler through the process-wide registry.
 * Shared carries the closed and running flags by which queued tasks, the accept thread and the
 * destructor agree on when the handler may run.
 */
#include "platform/CopyData.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "FileStore.h"
#include "platform/EventLoop.h"
#include "platform/Paths.h"

namespace vt {

namespace {

using filestore::equalsNoCase;

// One connection carries one message: a header, the class, the caption and the data; the
// receiver answers one byte, 1 when the handler ran.
constexpr std::uint32_t kMagic = 0x31444356;  // "VCD1"
// The receiver checks lengths against these limits before it allocates, so a header cannot ask for
// an arbitrary amount of memory. 64u << 20 is 67108864 bytes.
constexpr std::uint32_t kMaxName = 4096;
constexpr std::uint32_t kMaxData = 64u << 20;
// A stopping loop does not notify `changed`, so deliver() wakes at this interval to ask for
// itself.
constexpr auto kLoopCheck = std::chrono::milliseconds(50);

// Sent as raw memory in host byte order, which works because both ends are on one machine. Five
// 32-bit fields leave no padding, 20 bytes in all; a changed layout needs a changed magic.
struct Header {
    std::uint32_t magic;
    std::uint32_t classLength;
    std::uint32_t captionLength;
    std::uint32_t tag;
    std::uint32_t dataLength;
};

// Folds ASCII letters only, as equalsNoCase does, so names that compare equal also hash to the
// same endpoint. Other bytes, such as those of UTF-8 sequences, stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

bool sendAll(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed early, so a message cut short counts as failed. A size of 0
        // never gets here and succeeds.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool toAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating null must fit too: with the 108-byte sun_path of Linux, 107 characters pass
    // and 108 are refused.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

int connectTo(const std::filesystem::path& path) {
    sockaddr_un address;
    if (!toAddress(path, address)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno, so the connect error is put back for the caller.
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// What the loop-side task and the receiver share; outlives the receiver while tasks are queued.
struct Shared {
    std::mutex mutex;
    // Signals a finished handler, a finished call and closing alike. Waiters look for different
    // things, hence notify_all and a condition checked again after each wake.
    std::condition_variable changed;
    bool closed = false;
    bool running = false;
    std::string windowClass;
    std::string caption;
    // Set before the accept thread starts and not changed afterwards, so it is called without the
    // mutex.
    CopyDataReceiver::Handler handler;

    // Runs the handler unless the receiver is gone; on the loop thread.
    bool handle(std::uint32_t tag, std::string data) {
        {
            // Testing `closed` and setting `running` under one lock leaves no gap: either the
            // destructor sees a running handler, or the handler is not started.
            std::lock_guard lock(mutex);
            if (closed) return false;
            running = true;
        }
        // Clears `running` even when the handler throws; otherwise the destructor would wait
        // forever.
        struct Done {
            Shared& s;
            ~Done() {
                {
                    std::lock_guard lock(s.mutex);
                    s.running = false;
                }
                s.changed.notify_all();
            }
        } done{*this};
        // The mutex is not recursive and must be free here, since the handler may send to this
        // receiver again or destroy it.
        handler(tag, std::move(data));
        return true;
    }
};

struct Registration {
    EventLoop* loop;
    std::shared_ptr<Shared> shared;
};

// Receivers of this process, so a send from a receiver's own loop thread runs at once
// instead of waiting for itself.
std::mutex registryMutex;
std::map<std::filesystem::path, Registration> localReceivers;

}  // namespace

std::filesystem::path copyDataEndpoint(std::string_view windowClass, std::string_view caption) {
    // Windows are found by class and caption without regard to case. The hash keeps any caption
    // within the socket path limit; the readable part is only for people listing the folder.
    std::uint64_t hash = 1469598103934665603ull;
    // The null between the names keeps pairs apart that would otherwise join to the same text:
    // "ab" with "c" and "a" with "bc" hash as "ab\0c" and "a\0bc".
    for (char c : lower(windowClass) + '\0' + lower(caption)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    std::string readable;
    // Class "Main Wnd" gives "main_wnd". Classes that differ only after 24 bytes look alike here
    // and are told apart by the hash.
    for (char c : lower(windowClass.substr(0, 24))) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        readable += plain ? c : '_';
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return paths::userRuntimeFolder() / "veltaro-copydata" / ("cd-" + readable + "-" + hex);
}

// The accept thread holds a raw pointer to this object, so it must be joined before the object
// goes away.
struct CopyDataReceiver::Impl {
    EventLoop& loop;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::filesystem::path endpoint;
    int listenFd = -1;
    int wakeFd = -1;
    // Identifies the socket file this receiver made, so that the destructor leaves a successor's
    // file at the same path alone.
    ino_t inode = 0;
    std::thread thread;

    explicit Impl(EventLoop& l) : loop(l) {}

    void bindEndpoint() {
        paths::ensurePrivateFolder(endpoint.parent_path());
        sockaddr_un address;
        if (!toAddress(endpoint, address))
            throw std::runtime_error("copy-data endpoint path too long");
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0) fail("cannot create socket");
        auto* sa = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listenFd, sa, sizeof address) != 0) {
            // bind() reports this for any existing file at the path, whether or not somebody still
            // listens on it.
            if (errno != EADDRINUSE) fail("cannot bind");
            replaceStale();
            if (::bind(listenFd, sa, sizeof address) != 0) fail("cannot bind");
        }
        // The mode is set before listen(), because connections are refused until then and so none
        // arrives under the wider default mode.
        if (::chmod(endpoint.c_str(), 0600) != 0 || ::listen(listenFd, 16) != 0) {
            ::unlink(endpoint.c_str());
            fail("cannot listen");
        }
        struct stat st {};
        if (::lstat(endpoint.c_str(), &st) == 0) inode = st.st_ino;
    }

    // A socket file nobody listens on is left by a process that died; a live one is refused.
    void replaceStale() {
        struct stat st {};
        // lstat() looks at the link itself, so a symbolic link is refused even if it points at a
        // socket.
        if (::lstat(endpoint.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            fail("a file that is not a socket is in the way");
        }
        // Only a listening socket accepts the connection. A live receiver sees this probe as a
        // connection without a header and carries on.
        int probe = connectTo(endpoint);
        if (probe >= 0) {
            ::close(probe);
            // fail() appends the text for errno, which a successful connect does not set.
            errno = EADDRINUSE;
            fail("another window receives for this class and caption");
        }
        ::unlink(endpoint.c_str());
    }

    // Takes the errno text before close() can change it. The descriptor is closed here because the
    // receiver's destructor does not run when its constructor throws.
    [[noreturn]] void fail(const std::string& what) {
        std::string reason = std::strerror(errno);
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        throw std::runtime_error("copy-data endpoint " + endpoint.string() + ": " + what + " (" +
                                 reason + ")");
    }

    void acceptLoop() {
        while (true) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake descriptor is tested first, so closing wins over connections still queued.
            if (fds[1].revents != 0) return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            char reply = serve(fd) ? 1 : 0;
            sendAll(fd, &reply, 1);
            ::close(fd);
        }
    }

    bool serve(int fd) {
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel supplies the peer's user id, so it does not depend on what the sender writes.
        // Another user is answered 0 before any of the message is read.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != getuid()) {
            return false;
        }
        // A sender that stalls mid-message must not block the endpoint for good.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Header header{};
        if (!receiveAll(fd, &header, sizeof header) || header.magic != kMagic ||
            header.classLength > kMaxName || header.captionLength > kMaxName ||
            header.dataLength > kMaxData) {
            return false;
        }
        std::string windowClass(header.classLength, '\0');
        std::string caption(header.captionLength, '\0');
        std::string data(header.dataLength, '\0');
        // The order must match the sends in sendCopyData, as nothing but the header's lengths
        // separates the three parts.
        if (!receiveAll(fd, windowClass.data(), windowClass.size()) ||
            !receiveAll(fd, caption.data(), caption.size()) ||
            !receiveAll(fd, data.data(), data.size())) {
            return false;
        }
        // The path holds only a hash of the names, so two different pairs could meet at one
        // endpoint; the full names decide.
        if (!equalsNoCase(windowClass, shared->windowClass) ||
            !equalsNoCase(caption, shared->caption)) {
            return false;
        }
        return deliver(header.tag, std::move(data));
    }

    // Hands the message to the loop thread and waits until it ran, the loop stopped or the
    // receiver closes.
    bool deliver(std::uint32_t tag, std::string data) {
        struct Call {
            bool finished = false;
            bool handled = false;
        };
        // Shared with the task because this thread may stop waiting while the task is still
        // queued. The task captures `s` rather than `this`, so it can also outlive the receiver,
        // and handle() then returns false.
        auto call = std::make_shared<Call>();
        auto s = shared;
        bool posted = loop.post([s, call, tag, data = std::move(data)]() mutable {
            bool handled = s->handle(tag, std::move(data));
            {
                std::lock_guard lock(s->mutex);
                call->finished = true;
                call->handled = handled;
            }
            s->changed.notify_all();
        });
        if (!posted) return false;
        std::unique_lock lock(s->mutex);
        while (!call->finished && !s->closed) {
            // A stopped loop drops its queued tasks, so `finished` might never be set. Only a
            // timeout leads to the question; other wakes just test the loop condition again.
            if (s->changed.wait_for(lock, kLoopCheck) == std::cv_status::timeout &&
                loop.stopped()) {
                break;
            }
        }
        return call->handled;
    }
};

CopyDataReceiver::CopyDataReceiver(EventLoop& loop, std::string windowClass, std::string caption,
                                   Handler handler)
    : impl_(std::make_unique<Impl>(loop)) {
    impl_->shared->windowClass = std::move(windowClass);
    impl_->shared->caption = std::move(caption);
    impl_->shared->handler = std::move(handler);
    impl_->endpoint = copyDataEndpoint(impl_->shared->windowClass, impl_->shared->caption);
    impl_->bindEndpoint();
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->wakeFd < 0) {
        ::unlink(impl_->endpoint.c_str());
        impl_->fail("cannot create event descriptor");
    }
    {
        std::lock_guard lock(registryMutex);
        localReceivers[impl_->endpoint] = {&loop, impl_->shared};
    }
    // Started last, because the thread uses both descriptors and the shared state at once. A throw
    // further up therefore leaves no thread to join.
    impl_->thread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

// The order matters: leave the registry so no new local send finds this receiver, set `closed` so
// queued tasks do nothing, let a running handler end, then wake and join the thread. Its
// descriptors are closed only after the join, as it may still be polling them.
CopyDataReceiver::~CopyDataReceiver() {
    {
        std::lock_guard lock(registryMutex);
        localReceivers.erase(impl_->endpoint);
    }
    {
        std::unique_lock lock(impl_->shared->mutex);
        impl_->shared->closed = true;
        // A handler running on another thread finishes first; on the loop thread it is our caller.
        if (!impl_->loop.inLoopThread()) {
            impl_->shared->changed.wait(lock, [&] { return !impl_->shared->running; });
        }
    }
    // Releases an accept thread waiting in deliver(), which would otherwise hold up the join
    // below.
    impl_->shared->changed.notify_all();
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(impl_->wakeFd, &one, sizeof one);
    impl_->thread.join();
    ::close(impl_->wakeFd);
    ::close(impl_->listenFd);
    // Remove the socket file only if it is still ours.
    struct stat st {};
    if (::lstat(impl_->endpoint.c_str(), &st) == 0 && st.st_ino == impl_->inode) {
        ::unlink(impl_->endpoint.c_str());
    }
}

const std::filesystem::path& CopyDataReceiver::endpoint() const {
    return impl_->endpoint;
}

bool sendCopyData(std::string_view windowClass, std::string_view caption, std::uint32_t tag,
                  std::string_view data) {
    // The receiver would refuse these sizes anyway. Checking here saves the connection and keeps
    // the casts to 32 bits below exact.
    if (windowClass.size() > kMaxName || caption.size() > kMaxName || data.size() > kMaxData) {
        return false;
    }
    std::filesystem::path endpoint;
    try {
        endpoint = copyDataEndpoint(windowClass, caption);
    } catch (const std::runtime_error&) {
        return false;  // a folder that is not ours alone holds no window of ours
    }
    std::shared_ptr<Shared> local;
    {
        std::lock_guard lock(registryMutex);
        auto it = localReceivers.find(endpoint);
        // Other threads of this process go through the socket as well, so the handler still runs
        // on the loop thread. The copied pointer keeps the state alive once the registry lock is
        // released.
        if (it != localReceivers.end() && it->second.loop->inLoopThread())
            local = it->second.shared;
    }
    if (local) {
        if (!equalsNoCase(local->windowClass, windowClass) ||
            !equalsNoCase(local->caption, caption)) {
            return false;
        }
        return local->handle(tag, std::string(data));
    }

    int fd = connectTo(endpoint);
    if (fd < 0) return false;
    Header header{kMagic, static_cast<std::uint32_t>(windowClass.size()),
                  static_cast<std::uint32_t>(caption.size()), tag,
                  static_cast<std::uint32_t>(data.size())};
    // Stays 0 unless the receiver answers. Success needs the whole message sent and a reply of 1,
    // so a refused message and a lost connection look the same to the caller.
    char reply = 0;
    bool ok = sendAll(fd, &header, sizeof header) &&
              sendAll(fd, windowClass.data(), windowClass.size()) &&
              sendAll(fd, caption.data(), caption.size()) &&
              sendAll(fd, data.data(), data.size()) && receiveAll(fd, &reply, 1);
    ::close(fd);
    return ok && reply == 1;
}

}  // namespace vt
