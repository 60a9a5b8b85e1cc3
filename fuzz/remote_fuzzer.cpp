// Remote fitting: datagrams from several senders into the per-sender reassembly, and peer message
// parsing. Invariant: messages split for the wire and fed interleaved with another sender's come
// out whole, once each, in order.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logiclayer/unPTPClient.h"

using vt::logic::PeerReassembler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Any datagrams, each from one of four senders chosen by its first byte.
    PeerReassembler any;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view datagram = bytes.substr(at, end - at);
        const int sender = datagram.empty() ? 0 : static_cast<unsigned char>(datagram[0]) % 4;
        if (auto message =
                any.Feed(datagram, "127.0.0." + std::to_string(1 + sender / 2), 8800 + sender % 2))
            (void)vt::logic::ParsePeerMessage(*message);
        at = end + 1;
    }
    if (any.InProgress() > PeerReassembler::MaxSenders) std::abort();

    // Two senders' texts, each repeated to span fragments, split and fed interleaved.
    const std::size_t half = bytes.size() / 2;
    std::string texts[2];
    for (int s = 0; s < 2; ++s) {
        std::string_view seed = s == 0 ? bytes.substr(0, half) : bytes.substr(half);
        if (seed.empty()) return 0;
        const std::size_t repeat = 1 + data[0] % 8 * (s + 1);
        for (std::size_t r = 0; r < repeat && texts[s].size() < 12000; ++r) texts[s] += seed;
    }
    std::vector<std::string> pieces[2] = {vt::logic::SplitPeerText(texts[0]),
                                          vt::logic::SplitPeerText(texts[1])};
    PeerReassembler two;
    std::vector<std::string> out[2];
    for (std::size_t i = 0; i < std::max(pieces[0].size(), pieces[1].size()); ++i) {
        for (int s = 0; s < 2; ++s) {
            if (i >= pieces[s].size()) continue;
            if (auto message = two.Feed(pieces[s][i], "127.0.0.1", 8800 + s))
                out[s].push_back(*message);
        }
    }
    for (int s = 0; s < 2; ++s) {
        // A text that merely looks like a fragment ("001...", "&!%...") is not ours to check.
        const bool plain =
            pieces[s].size() > 1 ||
            (texts[s].rfind("&!%", 0) != 0 &&
             !(texts[s].size() >= 3 && std::isdigit(static_cast<unsigned char>(texts[s][0]))));
        if (plain && out[s] != std::vector<std::string>{texts[s]}) std::abort();
    }
    return 0;
}
