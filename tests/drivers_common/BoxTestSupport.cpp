/*
 * Gives each box test a freshly reset bench and puts the program folder, sleeper and ini folder
 * back afterwards, so that no state leaks between tests.
 */
#include "BoxTestSupport.h"

#include "drivers/common/Mcard.h"
#include "platform/Paths.h"
#include "testsupport/TestSupport.h"

namespace vt::boxes::test {

void BoxTest::SetUp() {
    bench().reset();
    vt::paths::setProgramFolder(vt::test::binDir());
    vt::setSleeper(&sleeper_);
}

void BoxTest::TearDown() {
    // The sleeper is a fixture member, so the global pointer must be dropped before the fixture
    // dies.
    vt::setSleeper(nullptr);
    vt::paths::setProgramFolder({});
    set_mcard_ini_folder({});
    bench().reset();
}

std::vector<std::uint8_t> patternFrame(std::size_t nbits) {
    std::vector<std::uint8_t> frame(nbits);
    // Bit 0 is 1, bit 2 is 1, and bit 9 meets both conditions and becomes 0.
    for (std::size_t i = 0; i < nbits; ++i)
        frame[i] = static_cast<std::uint8_t>((i % 3 == 0) ^ (i % 7 == 2));
    return frame;
}

}  // namespace vt::boxes::test
