/*
 * Checks how Wi-Fi values sent to devices are compared with the texts in their discovery answers.
 * WifiVerification holds one entry per device MAC and takes answers by MAC. Results(false) gives
 * the running outcome. Results(true) gives the outcome at the deadline, when a device still
 * Verifying becomes Differs with its fields named, or NotSeenAgain if it never answered.
 * VerificationAnswers does the same from raw discovery frames. SentWifiOf turns configuration
 * values into the sent set, and FieldList turns fields into text.
 */
#include "core/verify/VerificationAnswers.h"
#include "core/verify/WifiVerification.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

using enum VerifyOutcome;
using enum WifiField;

// Arguments go 2.4 GHz SSID, 5 GHz SSID, 2.4 GHz key, 5 GHz key, the same order as Ssid24, Ssid5,
// Psk24 and Psk5. A nullopt leaves that field out of the comparison.
SentWifi Sent(std::optional<std::string> s24, std::optional<std::string> s5, std::optional<std::string> k24,
              std::optional<std::string> k5) {
    return SentWifi{{std::move(s24), std::move(s5), std::move(k24), std::move(k5)}};
}

DeviceInfoTexts Answer(std::string s24, std::string s5, std::string k24, std::string k5) {
    return DeviceInfoTexts{std::move(s24), std::move(s5), std::move(k24), std::move(k5)};
}

// One device, the answers it gives in order, and where it ends before and after the deadline.
struct Case {
    const char* what;
    bool succeeded;
    SentWifi sent;
    std::vector<DeviceInfoTexts> answers;
    // Outcome from Results(false), before the deadline.
    VerifyOutcome before;
    // Outcome and differing fields from Results(true), after the deadline.
    VerifyOutcome after;
    std::vector<WifiField> differing_after;
};

TEST(WifiVerification, OutcomesOfOneDevice) {
    const SentWifi dual = Sent("Net2", "Net5", "K2k2k2k2", "K5k5k5k5");
    const DeviceInfoTexts carries = Answer("Net2", "Net5", "K2k2k2k2", "K5k5k5k5");
    const DeviceInfoTexts old_values = Answer("Old2", "Old5", "oldkey22", "oldkey55");
    // Comparison is byte for byte on the fields sent, and only the latest answer counts. Old
    // values followed by new ones verifies, while new values followed by old ones falls back to
    // Verifying.
    const Case cases[] = {
        {"the answer carries every value", true, dual, {carries}, Verified, Verified, {}},
        {"only the fields sent are compared",
         true,
         Sent("Net2", std::nullopt, std::nullopt, "K5k5k5k5"),
         {Answer("Net2", "whatever", "any", "K5k5k5k5")},
         Verified,
         Verified,
         {}},
        {"old values until the deadline: the fields are named",
         true,
         dual,
         {old_values},
         Verifying,
         Differs,
         {Ssid24, Ssid5, Psk24, Psk5}},
        {"one key differs",
         true,
         dual,
         {Answer("Net2", "Net5", "K2k2k2k2", "K5k5k5k6")},
         Verifying,
         Differs,
         {Psk5}},
        {"byte for byte: a trailing blank and letter case differ",
         true,
         Sent("Net2", "Net5", std::nullopt, std::nullopt),
         {Answer("Net2 ", "net5", "", "")},
         Verifying,
         Differs,
         {Ssid24, Ssid5}},
        {"restarted: old values first, then the new ones",
         true,
         dual,
         {old_values, carries},
         Verified,
         Verified,
         {}},
        {"the latest answer counts: new values, then old again",
         true,
         dual,
         {carries, old_values},
         Verifying,
         Differs,
         {Ssid24, Ssid5, Psk24, Psk5}},
        {"no answer", true, dual, {}, Verifying, NotSeenAgain, {}},
        {"a failed device is not verified", false, dual, {old_values}, NothingToCheck, NothingToCheck, {}},
        {"nothing sent to check", true, SentWifi{}, {old_values}, NothingToCheck, NothingToCheck, {}},
    };
    for (const Case& c : cases) {
        WifiVerification verification({{"02:50:00:00:00:01", c.succeeded, c.sent}});
        for (const DeviceInfoTexts& answer : c.answers) {
            // TakeAnswer returns true for any MAC in the operation, including a failed device or
            // one with nothing sent.
            EXPECT_TRUE(verification.TakeAnswer("02:50:00:00:00:01", answer)) << c.what;
        }
        EXPECT_EQ(verification.Results(false).at(0).outcome, c.before) << c.what;
        const DeviceVerification after = verification.Results(true).at(0);
        EXPECT_EQ(after.outcome, c.after) << c.what;
        EXPECT_EQ(after.differing, c.differing_after) << c.what;
        // NothingToCheck counts as done, so only a final Differs or NotSeenAgain leaves
        // AllVerified false.
        EXPECT_EQ(verification.AllVerified(), c.after != Differs && c.after != NotSeenAgain) << c.what;
    }
}

TEST(WifiVerification, CountsDevicesToCheckAndIgnoresOthers) {
    const SentWifi sent = Sent("A", std::nullopt, std::nullopt, std::nullopt);
    // The first entry for a MAC is the one kept. MAC 01 is listed again with nothing sent, yet
    // ToCheck is 2 (01 and 02) and 01 verifies. MAC 03 failed and 04 has nothing sent, so neither
    // is counted.
    WifiVerification verification({{"02:50:00:00:00:01", true, sent},
                                   {"02:50:00:00:00:02", true, sent},
                                   {"02:50:00:00:00:03", false, sent},
                                   {"02:50:00:00:00:04", true, SentWifi{}},
                                   {"02:50:00:00:00:01", true, SentWifi{}}});
    EXPECT_EQ(verification.ToCheck(), 2u);
    // A MAC not in the list is refused and changes no count.
    EXPECT_FALSE(verification.TakeAnswer("02:50:00:00:00:09", Answer("A", "", "", "")))
        << "outside the operation";
    EXPECT_FALSE(verification.TakeAnswer("02:50:00:00:00:0A", Answer("A", "", "", "")));
    EXPECT_EQ(verification.VerifiedCount(), 0u);
    // The same device answering many times is counted once.
    for (int i = 0; i < 5; ++i) {
        verification.TakeAnswer("02:50:00:00:00:01", Answer("A", "", "", ""));
    }
    EXPECT_EQ(verification.VerifiedCount(), 1u);
    EXPECT_FALSE(verification.AllVerified());
    verification.TakeAnswer("02:50:00:00:00:02", Answer("A", "", "", ""));
    EXPECT_TRUE(verification.AllVerified());
    const std::vector<DeviceVerification> results = verification.Results(true);
    // Five entries give four results. The first is 01, and the last has nothing to check.
    ASSERT_EQ(results.size(), 4u) << "a MAC given twice is one device";
    EXPECT_EQ(results[0].mac, "02:50:00:00:00:01");
    EXPECT_EQ(results[3].outcome, NothingToCheck);
}

TEST(WifiVerification, SentValuesAndNames) {
    // An empty value in the configuration sets nothing to compare.
    EXPECT_EQ(SentWifiOf(ConfigWifiValues{"two", "", std::nullopt, "k5"}),
              Sent("two", std::nullopt, std::nullopt, "k5"));
    // An empty text and a nullopt both leave a field unset, so a set holding only those is Empty.
    EXPECT_TRUE(SentWifiOf(ConfigWifiValues{"", std::nullopt, "", std::nullopt}).Empty());
    // Names are joined with commas in the order given, not sorted.
    EXPECT_EQ(FieldList({Ssid24, Psk5}), "ssid_2.4g,wlanPsk_5g");
    EXPECT_EQ(FieldList({Ssid5, Psk24}), "ssid_5g,wlanPsk_2.4g");
}

ether_frame_stu AnswerFrame(const MacAddress& device, const char* ssid24, const char* key5) {
    ether_frame_stu frame =
        BuildHeader(MacAddress{0x02, 0, 0, 0, 0, 0xaa}, device, MODULE_DISCOVER, MSG_REPLY, 0);
    // Bytes 22 and 156 are where the reader takes the 2.4 GHz SSID and the 5 GHz key, as the
    // checks below show.
    std::memcpy(frame.bytes.data() + 22, ssid24, std::strlen(ssid24));
    std::memcpy(frame.bytes.data() + 156, key5, std::strlen(key5));
    return frame;
}

// Answers off the wire: the MAC and the slots read as the scan reads them.
TEST(VerificationAnswers, ReadsFramesAsTheScanDoes) {
    VerificationAnswers answers(
        {{"02:50:00:00:00:0A", true, Sent("Net2", std::nullopt, std::nullopt, "K5k5k5k5")}});
    // The frame comes from 0b, a MAC outside the operation, so nothing is counted.
    answers.TakeAnswer(AnswerFrame({0x02, 0x50, 0, 0, 0, 0x0b}, "Net2", "K5k5k5k5"));
    EXPECT_EQ(answers.VerifiedCount(), 0u) << "another device";
    // Only the last key character differs, so Psk5 alone is named.
    answers.TakeAnswer(AnswerFrame({0x02, 0x50, 0, 0, 0, 0x0a}, "Net2", "K5k5k5k4"));
    EXPECT_EQ(answers.Results(true).at(0).differing, std::vector<WifiField>{Psk5});
    answers.TakeAnswer(AnswerFrame({0x02, 0x50, 0, 0, 0, 0x0a}, "Net2", "K5k5k5k5"));
    EXPECT_TRUE(answers.AllVerified());
    // reported keeps the texts of the latest answer.
    EXPECT_EQ(answers.Results(false).at(0).reported->ssid24, "Net2");
}

}  // namespace
}  // namespace provix
