/*
 * Tests messages between processes over a local socket whose path is derived from a window class
 * and title. A receiver owns the socket file and hands each message to its handler on its event
 * loop's thread, and sendCopyData returns only when the handler has run or delivery has failed.
 * The tests therefore put the loop and the sender on different threads, except where a send from
 * the loop's own thread is the subject. The rest covers who may own the endpoint and its folder,
 * and what happens to leftovers.
 */
#include "platform/CopyData.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "platform/EventLoop.h"
#include "testsupport/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// One handled message, with the thread the handler ran on, so a test can check where it was
// handled as well as what arrived.
struct Received {
    std::uint32_t tag = 0;
    std::string data;
    std::thread::id thread;
};

// Endpoints live in a runtime folder of the test's own.
class CopyDataTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    // The handler keeps a reference to the log and takes no lock, so tests read the log on the
    // loop's thread or after the loop has stopped.
    vt::CopyDataReceiver::Handler recordInto(std::vector<Received>& log) {
        return [&log](std::uint32_t tag, std::string data) {
            log.push_back({tag, std::move(data), std::this_thread::get_id()});
        };
    }

    vt::test::TempDir runtime;
    vt::EventLoop loop;
    std::vector<Received> received;
};

}  // namespace

TEST_F(CopyDataTest, MessageIsHandledOnTheLoopThreadBeforeTheSenderReturns) {
    vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 6 + 1 + 7 + 1 = 15 bytes.
    const std::string binary("Switch\0Patient\xff", 15);
    std::size_t seenBySender = 0;
    bool delivered = false;
    std::thread sender([&] {
        // The names differ from the receiver's in case only and must still find it.
        delivered = vt::sendCopyData("tveltaromain", "VELTARO FIT", 200, binary);
        // Runs on the loop's thread straight after the send returned, so a count of 1 proves that
        // the handler had already finished.
        loop.send([&] { seenBySender = received.size(); });
        loop.quit();
    });
    loop.run();
    sender.join();
    EXPECT_TRUE(delivered);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(seenBySender, 1u) << "the sender returned before the handler ran";
    EXPECT_EQ(received[0].tag, 200u);
    EXPECT_EQ(received[0].data, binary);
    EXPECT_EQ(received[0].thread, std::this_thread::get_id());
}

TEST_F(CopyDataTest, OnlyTheNamedWindowReceives) {
    vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
    std::thread runner([&] { loop.run(); });
    // The whole title must match; beginning with the receiver's title is not enough.
    EXPECT_FALSE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit 2", 1, "x"));
    EXPECT_FALSE(vt::sendCopyData("TOther", "Veltaro Fit", 1, "x"));
    EXPECT_TRUE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 2, "y"));
    loop.quit();
    runner.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].tag, 2u);
}

TEST_F(CopyDataTest, EndpointIsPrivateAndGoesWithItsReceiver) {
    std::filesystem::path endpoint;
    {
        vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
        endpoint = receiver.endpoint();
        EXPECT_EQ(endpoint, vt::copyDataEndpoint("TVELTAROMAIN", "veltaro fit"));
        struct stat st {};
        // lstat does not follow links, so this proves that the endpoint itself is a socket.
        ASSERT_EQ(lstat(endpoint.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_THROW(
            vt::CopyDataReceiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received)),
            std::runtime_error)
            << "a second live receiver must not steal the endpoint";
    }
    EXPECT_FALSE(std::filesystem::exists(endpoint));
    EXPECT_FALSE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 1, "x"));
}

// Without a runtime folder the endpoints go under the shared temporary folder, where another
// user may have made the folder's name first, open to all, to read or stand in for our windows.
TEST_F(CopyDataTest, AFolderInTheTemporaryFolderThatIsNotOursAloneIsRefused) {
    vt::test::TempDir temporary;
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", temporary.path().c_str(), 1);
    // The folder name carries the user id, so users who share a temporary folder get different
    // folders.
    const auto folder = temporary / ("veltaro-" + std::to_string(getuid()));
    {
        vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "made private";
        EXPECT_TRUE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 1, "x"));
    }
    // Clears the way for the cases below, which each create something under this very name.
    std::filesystem::remove_all(folder);

    struct Case {
        const char* what;
        std::function<bool()> plant;  // false: this process cannot plant it
    };
    // The first case needs chmod after mkdir, because the umask would take bits away from a mode
    // given to mkdir.
    const Case cases[] = {
        {"open to all",
         [&] { return ::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 0777) == 0; }},
        {"a link to a folder elsewhere",
         [&] {
             std::filesystem::create_directory(temporary / "elsewhere");
             std::filesystem::permissions(temporary / "elsewhere",
                                          std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(temporary / "elsewhere", folder);
             return true;
         }},
        {"another user's",
         [&] {
             // Only root can give a folder away.
             return ::mkdir(folder.c_str(), 0700) == 0 &&
                    ::chown(folder.c_str(), getuid() + 1, static_cast<gid_t>(-1)) == 0;
         }},
    };
    for (const auto& c : cases) {
        // Giving the folder away fails without root rights, but mkdir has already made it by then,
        // so it is removed before the case is skipped.
        if (!c.plant()) {
            std::filesystem::remove_all(folder);
            continue;
        }
        EXPECT_THROW(
            vt::CopyDataReceiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received)),
            std::runtime_error)
            << c.what;
        // The sender checks the folder too, so it does not deliver into one that somebody else
        // could control.
        EXPECT_FALSE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 1, "x")) << c.what;
        // For the link case this removes the link and leaves the folder it points to.
        std::filesystem::remove_all(folder);
    }
    unsetenv("TMPDIR");
}

TEST_F(CopyDataTest, StaleSocketOfADeadProcessIsReplacedButOtherFilesAreNot) {
    auto endpoint = vt::copyDataEndpoint("TVeltaroMain", "Veltaro Fit");
    std::filesystem::create_directories(endpoint.parent_path());
    // Owner-only access is needed for the receiver to accept the folder at all.
    std::filesystem::permissions(endpoint.parent_path(), std::filesystem::perms::owner_all);
    {
        // Bound and closed without removal: what a crashed receiver leaves behind.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, endpoint.c_str());
        // bind creates the socket file and close does not remove it, so a file that nobody listens
        // on stays behind.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    {
        vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
        std::thread runner([&] { loop.run(); });
        EXPECT_TRUE(vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 3, "after restart"));
        loop.quit();
        runner.join();
    }
    // The receiver above has removed its endpoint by now, so this puts an ordinary file at the
    // same path. It must be neither replaced nor changed.
    vt::test::writeFile(endpoint, "precious");
    vt::EventLoop other;
    EXPECT_THROW(vt::CopyDataReceiver(other, "TVeltaroMain", "Veltaro Fit", recordInto(received)),
                 std::runtime_error);
    EXPECT_EQ(vt::test::readFile(endpoint), "precious");
}

TEST_F(CopyDataTest, SendFromTheReceiversOwnLoopThreadRunsAtOnce) {
    vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
    bool delivered = false;
    // Posted so that the send happens on the loop's thread. Queueing the message there and waiting
    // for it would never end, since the waiting thread is the one that would have to handle it.
    loop.post([&] {
        delivered = vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 4, "self");
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(delivered);
    ASSERT_EQ(received.size(), 1u);
}

TEST_F(CopyDataTest, SenderIsReleasedWhenTheReceivingLoopStops) {
    vt::CopyDataReceiver receiver(loop, "TVeltaroMain", "Veltaro Fit", recordInto(received));
    std::promise<void> release;
    // Keeps the loop busy until the promise is set, then stops it from within the same task, so
    // the message gets no turn.
    loop.post([&] {
        release.get_future().wait();
        loop.quit();
    });
    std::thread runner([&] { loop.run(); });
    auto sent = std::async(std::launch::async,
                           [] { return vt::sendCopyData("TVeltaroMain", "Veltaro Fit", 5, "x"); });
    // Whether the message is queued before or after the stop, it is never handled and the
    // sender returns.
    EXPECT_EQ(sent.wait_for(20ms), std::future_status::timeout);
    release.set_value();
    // Fetched before the join: it is the stopping of the loop that must release the sender, and
    // the answer is false because nothing was handled.
    EXPECT_FALSE(sent.get());
    runner.join();
    EXPECT_TRUE(received.empty());
}
