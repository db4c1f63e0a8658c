// The station's record of discovery answers: the latest per device, numbered, bounded under a flood.
#include "core/station/StationAnswers.h"

#include <gtest/gtest.h>

namespace provix {
namespace {

// Every answer comes through this one adapter, so only the device MAC differs between answers.
const MacAddress kAdapter = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Builds a distinct MAC for each n: the fixed bytes 02:50 followed by n's four bytes, high byte
// first, so Device(1) reads 02:50:00:00:00:01 and Device(258) reads 02:50:00:00:00:01:02 in its
// last two bytes.
MacAddress Device(std::uint32_t n) {
    return {0x02,
            0x50,
            static_cast<std::uint8_t>(n >> 24),
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

void Answer(StationAnswers& answers, std::uint32_t n, const char* ssid) {
    answers.TakeAnswer(BuildDiscoverAnswer(kAdapter, Device(n), DeviceInfoTexts{ssid, "", "", ""}));
}

// Answers are numbered 1, 2, 3 as they arrive, and device 2's second answer replaces its first.
// Device 1 therefore keeps number 2 and device 2 holds number 3 with "new". Asking since 2 returns
// only numbers above 2, which is device 2 alone.
TEST(StationAnswers, KeepsTheLatestAnswerPerDeviceWithItsNumber) {
    StationAnswers answers;
    Answer(answers, 2, "old");
    Answer(answers, 1, "one");
    Answer(answers, 2, "new");
    const auto all = answers.AnsweredSince(0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].mac, "02:50:00:00:00:01");
    EXPECT_EQ(all[0].number, 2u);
    EXPECT_EQ(all[1].texts.ssid24, "new");
    EXPECT_EQ(all[1].number, 3u);
    const auto later = answers.AnsweredSince(2);
    ASSERT_EQ(later.size(), 1u) << "only the device that answered since";
    EXPECT_EQ(later[0].mac, "02:50:00:00:00:02");
    EXPECT_EQ(answers.LastNumber(), 3u);
}

// With kMaxDevices + 100 distinct devices, the first kMaxDevices are kept and the other 100 are
// counted as dropped, not stored. Device 1, already kept, still takes a new answer and the newest
// number.
TEST(StationAnswers, AFloodOfMadeUpDevicesIsBounded) {
    StationAnswers answers;
    for (std::uint32_t n = 1; n <= StationAnswers::kMaxDevices + 100; ++n) {
        Answer(answers, n, "x");
    }
    EXPECT_EQ(answers.AnsweredSince(0).size(), StationAnswers::kMaxDevices);
    EXPECT_EQ(answers.Dropped(), 100u);
    Answer(answers, 1, "again");
    EXPECT_EQ(answers.AnsweredSince(answers.LastNumber() - 1).front().texts.ssid24, "again")
        << "a device already kept still updates";
}

}  // namespace
}  // namespace provix
