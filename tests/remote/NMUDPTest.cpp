// The UDP socket over real loopback sockets.
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include "RemoteTestSupport.h"
#include "logiclayer/NMUDP.h"
#include "logiclayer/unPublicLibrary.h"
#include "testsupport/TestSupport.h"

namespace {

// One arrival as the handler saw it, with a note of whether the handler ran on the loop's thread.
struct Datagram {
    std::string bytes;
    std::string ip;
    std::int32_t port;
    bool onLoopThread;
};

// Two sockets on one loop: sender_ sends to receiver_, whose handler copies each datagram into
// got_. Tests send first and then call Drain, which runs the loop.
class UdpSocket : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFile(dir_ / "log.txt");
        // The port must be bound before BoundPort is read for the sender below.
        receiver_.SetLocalPort(0);
        receiver_.OnDataReceived = [this](TNMUDP& sender, std::int32_t bytes, const std::string& ip,
                                          std::int32_t port) {
            std::string data(static_cast<std::size_t>(bytes), '\0');
            // The datagram is fetched inside the handler, into a buffer of exactly the size
            // announced.
            EXPECT_EQ(sender.ReadBuffer(data.data()), static_cast<std::size_t>(bytes));
            got_.push_back({data, ip, port, loop_.inLoopThread()});
        };
        sender_.RemoteHost = "127.0.0.1";
        sender_.RemotePort = receiver_.BoundPort();
    }
    void TearDown() override {
        // The resolver is shared by all sockets of the process, so one set by a test must not
        // reach the next.
        TNMUDP::SetHostResolver(nullptr);
        SetLogFile({});
    }
    // Sends a marker and waits for it, so everything sent before it has had its chance.
    std::vector<Datagram> Drain() {
        sender_.SendStream("end");
        EXPECT_TRUE(vt::test::pumpUntil(
            loop_, [&] { return !got_.empty() && got_.back().bytes == "end"; }));
        auto all = got_;
        // Takes the marker off, so the caller sees just what was sent before it.
        all.pop_back();
        got_.clear();
        return all;
    }
    // What arrives of one datagram sent by way of `host`.
    std::vector<Datagram> SentVia(const std::string& host, const std::string& text) {
        sender_.RemoteHost = host;
        sender_.SendStream(text);
        // The marker must go straight to the receiver, whatever host the test tried.
        sender_.RemoteHost = "127.0.0.1";
        return Drain();
    }
    std::string Log() { return vt::test::readFile(dir_ / "log.txt"); }

    vt::test::TempDir dir_;
    // Declared before the sockets, which use it and so must be destroyed first.
    vt::EventLoop loop_;
    TNMUDP receiver_{loop_};
    TNMUDP sender_{loop_};
    std::vector<Datagram> got_;
};

TEST_F(UdpSocket, SendsUpTo1472BytesAndRefusesMoreWithNothingSent) {
    ASSERT_NE(receiver_.BoundPort(), 0);
    sender_.SendStream(std::string(1472, 'a'));
    try {
        // One byte over the limit throws before anything leaves; Drain below finds the first
        // datagram alone.
        sender_.SendStream(std::string(1473, 'b'));
        ADD_FAILURE() << "1473 bytes were taken";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "一次发送的流太大超过长度1472了");
    }
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, std::string(1472, 'a'));
    EXPECT_EQ(got[0].ip, "127.0.0.1");
    EXPECT_EQ(got[0].port, sender_.BoundPort()) << "the sender's port, in host order";
    EXPECT_TRUE(got[0].onLoopThread);
}

TEST_F(UdpSocket, Receives2048BytesWholeAndDropsALongerDatagram) {
    // A plain socket is needed here, since TNMUDP refuses to send more than 1472 bytes.
    asio::ip::udp::socket raw(loop_.context(), asio::ip::udp::v4());
    asio::ip::udp::endpoint to(asio::ip::make_address_v4("127.0.0.1"), receiver_.BoundPort());
    // The oversized datagrams come before and after the good one, so a drop must not stop the
    // receiving either.
    raw.send_to(asio::buffer(std::string(2049, 'x')), to);
    raw.send_to(asio::buffer(std::string(2048, 'y')), to);
    raw.send_to(asio::buffer(std::string(5000, 'z')), to);
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, std::string(2048, 'y'));
    // The marker came last; the dropped 5000 bytes left no trace here.
    EXPECT_EQ(receiver_.LastDatagram(), "end");
}

TEST_F(UdpSocket, RefusesNullAddressesEmptyStreamsAndUnknownHosts) {
    struct Case {
        std::string host;
        std::string stream;
        std::string error;
    };
    TNMUDP::SetHostResolver([](const std::string& name) -> std::optional<std::uint32_t> {
        if (name == "relay.test") return 0x7F000001;
        return std::nullopt;
    });
    // The errors are told apart by text: an address of zero, a name that is unknown or empty, and
    // a good host with nothing to send.
    const Case cases[] = {
        {"0.0.0.0", "x", "Null Remote Address"},
        {"no-such-host.test", "x", "Host Lookup Canceled"},
        {"", "x", "Host Lookup Canceled"},
        {"127.0.0.1", "", "Invalid stream"},
    };
    for (const auto& c : cases) {
        sender_.RemoteHost = c.host;
        try {
            sender_.SendStream(c.stream);
            ADD_FAILURE() << c.host << " was taken";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error) << c.host;
        }
    }
    // A name that resolves reaches the receiver.
    auto got = SentVia("relay.test", "by name");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "by name");
}

TEST_F(UdpSocket, AnInvalidHostHandlerGetsOneMoreLookup) {
    int lookups = 0;
    TNMUDP::SetHostResolver([&](const std::string&) -> std::optional<std::uint32_t> {
        // Just the second lookup succeeds: the first fails, the handler says handled, and the
        // socket asks again.
        if (++lookups == 2) return 0x7F000001;
        return std::nullopt;
    });
    sender_.RemoteHost = "late.test";
    int asked = 0;
    sender_.OnInvalidHost = [&](bool& handled) {
        ++asked;
        handled = true;
    };
    sender_.SendStream("second time lucky");
    EXPECT_EQ(asked, 1);
    // Both lookups failing: one more chance, then the error.
    lookups = 10;
    // Counting goes on from 10, so neither lookup can hit 2. The handler is asked once for this
    // send, not once per failure, which brings the total to 2.
    EXPECT_THROW(sender_.SendStream("never"), UDPSockError);
    EXPECT_EQ(asked, 2);
    sender_.RemoteHost = "127.0.0.1";
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "second time lucky");
}

TEST_F(UdpSocket, LocalhostResolvesThroughTheSystem) {
    auto got = SentVia("localhost", "hosts file");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "hosts file");
}

TEST_F(UdpSocket, LocalPortTakesItsLow16Bits) {
    TNMUDP socket(loop_);
    // The low 16 bits of -1 are all ones, which is 65535; LocalPort still returns the value that
    // was set.
    socket.SetLocalPort(-1);
    if (socket.BoundPort() != 65535 && socket.LastError() != 0)
        GTEST_SKIP() << "port 65535 is in use here";
    EXPECT_EQ(socket.BoundPort(), 65535);
    EXPECT_EQ(socket.LocalPort(), -1);
}

TEST_F(UdpSocket, AFailedBindOrSendIsLogged) {
    TNMUDP second(loop_);
    // The receiver holds this port already. The failure does not throw; it shows in LastError and
    // in the log.
    second.SetLocalPort(receiver_.BoundPort());
    EXPECT_NE(second.LastError(), 0);
    EXPECT_NE(Log().find("UDP bind to port " + std::to_string(receiver_.BoundPort()) + " failed"),
              std::string::npos);
    // Port 0 is no destination. A send the system turns down is logged, whereas bad arguments
    // throw.
    sender_.RemotePort = 0;
    sender_.SendStream("nowhere");
    EXPECT_NE(Log().find("UDP send to 127.0.0.1:0 failed"), std::string::npos);
}

TEST_F(UdpSocket, ANewLocalPortMovesTheReceiver) {
    // Setting the port again binds anew, so the sender has to be pointed at the new port before
    // the marker can arrive.
    receiver_.SetLocalPort(0);
    sender_.RemotePort = receiver_.BoundPort();
    auto got = Drain();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(got_.empty());
}

}  // namespace
