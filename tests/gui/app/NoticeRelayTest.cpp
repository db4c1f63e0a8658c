/*
 * Drives NoticeRelay by hand through its Poll method. Notices posted to the OperatorNotices
 * singleton, and the adapter name returned by the busy callback, come out as calls to the relay's
 * show_note and device_changed hooks, which the tests replace to record what was said. The
 * singleton is reset before and after each test so notices never carry over from one test to the
 * next.
 */
#include "core/util/OperatorNotices.h"
#include "gui/app/NoticeRelay.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

class NoticeRelayTest : public testing::Test {
protected:
    void SetUp() override {
        OperatorNotices::Instance().Reset();
        // The relay asks this lambda for the adapter an operation runs on; the empty string the
        // fixture starts with stands for no running operation.
        relay = new NoticeRelay(&window, [this] { return busy; });
        relay->show_note = [this](const QString& text) { shown.push_back(text.toStdString()); };
    }
    void TearDown() override { OperatorNotices::Instance().Reset(); }

    QWidget window;
    NoticeRelay* relay = nullptr;
    std::string busy;
    std::vector<std::string> shown;
};

TEST_F(NoticeRelayTest, EachNoticeOfTheRunBecomesOneNote) {
    OperatorNotices::Instance().Post(NoticeLevel::Warning, "log trouble", "daily-log");
    OperatorNotices::Instance().Post(NoticeLevel::Warning, "log trouble again", "daily-log");
    // Both posts share the key daily-log, and the second poll finds nothing new, so exactly one
    // note comes out.
    relay->Poll();
    relay->Poll();
    EXPECT_EQ(shown, std::vector<std::string>{"log trouble"});
}

// A conflicting report names its device: the devices screen shows its status again before the note.
TEST_F(NoticeRelayTest, NoticeAboutADeviceHasItsStatusShownAgainFirst) {
    std::vector<std::string> seen;
    relay->device_changed = [&seen](const std::string& mac) { seen.push_back("device " + mac); };
    relay->show_note = [&seen](const QString& text) { seen.push_back("note " + text.toStdString()); };
    OperatorNotices::Instance().Post(NoticeLevel::Warning, "log trouble");
    OperatorNotices::Instance().Post(NoticeLevel::Warning, "conflict", "conflict A", "02:50:00:00:00:0A");
    relay->Poll();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"note log trouble", "device 02:50:00:00:00:0A", "note conflict"}));
}

TEST_F(NoticeRelayTest, AdapterLostUnderRunningTransfersIsNamedOncePerOperation) {
    relay->Poll();
    EXPECT_TRUE(shown.empty()) << "nothing runs, nothing is watched";

    // No adapter in the system carries this name, so the relay reports it lost; the second poll
    // must not report it again.
    busy = "provix-gone0";
    relay->Poll();
    relay->Poll();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(
        shown[0].find("adapter provix-gone0 was lost during the operation: it is no longer in the system"),
        std::string::npos)
        << shown[0];

    // Clearing busy for one poll ends the operation, so the next non-empty name counts as a new
    // one.
    busy.clear();
    relay->Poll();
    busy = "provix-gone0";
    relay->Poll();
    EXPECT_EQ(shown.size(), 2u) << "a new operation on the lost adapter is told again";
}

}  // namespace
}  // namespace provix
