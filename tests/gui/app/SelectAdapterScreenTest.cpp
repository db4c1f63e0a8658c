/*
 * Exercises the adapter screen CSelectAdapterDlg against ScriptedScanEngine, whose adapters,
 * device counts and start results are set by each test. Scans are driven by calling OnScanDevices
 * and then OnScanTick by hand in place of the one-second timer, and a QSignalSpy on ScanFinished
 * tells when a scan ended. Modal notes opened by the screen are answered by NoteCatcher, which
 * must be armed before the call that opens them because that call blocks until the note closes.
 * ShellTest loads the built skin and default settings first, so the screens look as they do in the
 * program.
 */
#include "ScriptedScanEngine.h"
#include "ShellFixture.h"
#include "gui/app/CSelectAdapterDlg.h"
#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTPicture.h"

#include <QSignalSpy>
#include <QTimer>

#include <thread>

namespace provix {
namespace {

class AdapterScreen : public ShellTest {
protected:
    // Presses "Scan Devices" and feeds timer ticks until the scan ends; the tick it ended at, or 0.
    int ScanToEnd(CSelectAdapterDlg& screen, QSignalSpy& finished, int limit = 100) {
        // No event loop runs inside this loop, so the screen's own timer never fires; only these
        // direct calls move the scan on.
        screen.OnScanDevices();
        for (int tick = 1; tick <= limit; ++tick) {
            screen.OnScanTick();
            if (!finished.isEmpty())
                return tick;
        }
        return 0;
    }
};

TEST_F(AdapterScreen, ScanEndsWhenTheCountStopsGrowing) {
    // end_tick is the tick at which ScanFinished first fired; requests counts the request
    // BeginScan sends plus each SendDiscover. count_at is given the number of DeviceCount reads
    // since BeginScan, which equals the tick when the screen reads the count once per tick.
    const struct {
        const char* name;
        std::function<int(int)> count_at;
        int end_tick;
        int requests;  // the first included
    } cases[] = {
        {"no device answers", [](int) { return 0; }, 4, 1},
        {"ten answer in the first second", [](int) { return 10; }, 4, 1},
        {"one answers at the 6th second after an empty start", [](int t) { return t >= 6 ? 1 : 0; }, 4, 1},
        {"growth until the 7th second", [](int t) { return std::min(t, 7); }, 12, 1},
        {"growth until the 13th second", [](int t) { return std::min(t, 13); }, 20, 2},
        {"growth until the 30th second", [](int t) { return std::min(t, 30); }, 36, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine and screen for each case, so no counts carry over from the case before.
        ScriptedScanEngine engine;
        engine.adapters = {Adapter("provix0", 1)};
        engine.count_at = c.count_at;
        CSelectAdapterDlg screen(engine, nullptr);
        QSignalSpy finished(&screen, &CSelectAdapterDlg::ScanFinished);

        EXPECT_EQ(ScanToEnd(screen, finished), c.end_tick);
        EXPECT_EQ(engine.requests, c.requests);
        EXPECT_EQ(finished.count(), 1);
        // After the end the screen is back at rest: ready, its timer stopped and its tick count
        // reset to zero.
        EXPECT_TRUE(screen.ScanReady());
        EXPECT_FALSE(screen.ScanTimer().isActive());
        EXPECT_EQ(screen.ScanTicks(), 0);
    }
}

TEST_F(AdapterScreen, ScanningStateShowsOnTheScreenAndPressingAgainDoesNothing) {
    ScriptedScanEngine engine;
    engine.adapters = {Adapter("provix0", 1)};
    // A count that grows on every read keeps the scan from ending while the checks below run.
    engine.count_at = [](int t) { return t; };
    CSelectAdapterDlg screen(engine, nullptr);
    ASSERT_TRUE(screen.ScanButton()->isEnabled());
    ASSERT_TRUE(screen.WaitPicture()->isHidden());

    screen.OnScanDevices();
    EXPECT_FALSE(screen.ScanReady());
    EXPECT_FALSE(screen.ScanButton()->isEnabled());
    EXPECT_EQ(screen.ScanButton()->text(), "Scanning for devices");
    EXPECT_FALSE(screen.WaitPicture()->isHidden());
    EXPECT_TRUE(screen.ScanTimer().isActive());
    EXPECT_EQ(screen.ScanTimer().interval(), 1000);

    screen.OnScanTick();
    // The press arrives mid-scan, after one tick: BeginScan is not called again and the tick count
    // stays at 1.
    screen.OnScanDevices();
    EXPECT_EQ(engine.begin_calls, 1);
    EXPECT_EQ(screen.ScanTicks(), 1) << "a second press must not restart the count";

    // From here the count holds at 1, so it stops growing and the scan must end within ten ticks.
    engine.count_at = [](int) { return 1; };
    QSignalSpy finished(&screen, &CSelectAdapterDlg::ScanFinished);
    for (int i = 0; i < 10 && finished.isEmpty(); ++i)
        screen.OnScanTick();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(screen.ScanButton()->isEnabled());
    EXPECT_EQ(screen.ScanButton()->text(), "Scan Devices");
    EXPECT_TRUE(screen.WaitPicture()->isHidden());

    // A second scan starts from scratch.
    screen.OnScanDevices();
    EXPECT_EQ(engine.begin_calls, 2);
    EXPECT_EQ(screen.ScanTicks(), 0);
}

// The first capture of an adapter starts the capture helper, which may take its whole deadline:
// the scan begins off the interface thread, and the window keeps repainting meanwhile.
TEST_F(AdapterScreen, WindowRepaintsWhileTheScanBegins) {
    ScriptedScanEngine engine;
    engine.adapters = {Adapter("provix0", 1)};
    // With BeginScan taking 800 ms and the pulse firing every 50 ms, up to 16 pulses fit into the
    // wait; the test asks for 5.
    engine.begin_delay = std::chrono::milliseconds(800);
    CSelectAdapterDlg screen(engine, nullptr);
    screen.show();
    PaintCounter counter;
    screen.installEventFilter(&counter);
    QTimer pulse;
    int pulses = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        ++pulses;
        screen.update();
    });
    pulse.start(50);

    // OnScanDevices returns only after BeginScan has finished, yet the pulse timer's events keep
    // running while it waits.
    screen.OnScanDevices();
    EXPECT_EQ(engine.begin_calls, 1);
    // BeginScan ran on a thread other than the test's, which is the interface thread.
    EXPECT_NE(engine.begin_thread, std::this_thread::get_id());
    EXPECT_GE(pulses, 5) << "the window's events stood still while the scan began";
    EXPECT_GE(counter.paints, 3);
    EXPECT_TRUE(screen.ScanTimer().isActive());
    // One request, sent by BeginScan itself, since capture_error was left empty.
    EXPECT_EQ(engine.requests, 1);
}

// The adapter list has its own font, heights and white background, and otherwise the list's own look:
// the template list's red highlight and border are not its.
TEST_F(AdapterScreen, AdapterListHasItsOwnLookNotTheTemplateLists) {
    ScriptedScanEngine engine;
    CSelectAdapterDlg screen(engine, nullptr);
    // The expected colours and sizes are the adapter list's own settings, set when the screen is
    // built.
    const CCustomComboBox& list = *screen.AdapterList();
    EXPECT_EQ(list.item_height, 20);
    EXPECT_EQ(list.list_background, QColor(Qt::white));
    EXPECT_EQ(list.field_background, QColor(Qt::white));
    EXPECT_EQ(list.highlight_background, QColor(235, 244, 255));
    EXPECT_EQ(list.highlight_text, QColor(20, 80, 200));
    EXPECT_EQ(list.border_normal, QColor(200, 200, 200));
    EXPECT_EQ(list.border_active, QColor(255, 128, 31));
    EXPECT_EQ(list.icon_size, QSize(18, 18));
}

TEST_F(AdapterScreen, EmptyAdapterListAnswersWithANoteAndRefreshes) {
    ScriptedScanEngine engine;
    CSelectAdapterDlg screen(engine, nullptr);
    ASSERT_EQ(screen.AdapterList()->Items().Count(), 0);

    // The screen was built with no adapters, so its refresh found none; the adapter appears only
    // afterwards, as if it had been enabled while the note was open.
    engine.adapters = {Adapter("provix0", 1)};  // enabled while the note was up
    NoteCatcher catcher;
    catcher.Arm(QDialog::Accepted);
    // The note is answered and the scan does not begin; the screen then refreshes its list, picks
    // the new adapter at index 0 and shows its display text.
    screen.OnScanDevices();

    EXPECT_TRUE(catcher.seen);
    EXPECT_EQ(catcher.note, "Ensure the computer's NIC is enabled!");
    EXPECT_FALSE(catcher.with_cancel);
    EXPECT_EQ(engine.begin_calls, 0);
    EXPECT_TRUE(screen.ScanReady());
    EXPECT_EQ(screen.AdapterList()->CurrentIndex(), 0);
    EXPECT_EQ(screen.AdapterList()->GetItemText(0),
              QString::fromStdString(AdapterDisplayText(engine.adapters[0])));
}

TEST_F(AdapterScreen, AdapterThatCannotBeOpenedIsReportedInsteadOfAnEmptyScan) {
    const struct {
        const char* name;
        Problem error;
        const char* expected;
    } cases[] = {
        {"helper without its capability",
         {"the capture helper /opt/p/provix-capture lacks its capability",
          "sudo setcap cap_net_raw,cap_net_admin+ep /opt/p/provix-capture",
          {},
          {},
          ProblemCause::Rights},
         "sudo setcap cap_net_raw,cap_net_admin+ep /opt/p/provix-capture"},
        {"helper not for this user",
         {"the capture helper /usr/lib/provix/provix-capture cannot be run by this user",
          "ask an administrator to add you to the group provix (sudo usermod -aG provix ann), then log in "
          "again",
          {},
          {},
          ProblemCause::Rights},
         "cannot be run by this user\nTo fix it:\nask an administrator to add you to the group provix"},
        {"adapter gone", {"provix0: No such device exists"}, "No such device exists"},
    };
    // Each case sets only capture_error; BeginScan then sends no request, and the screen reports
    // the error in place of running a scan.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScanEngine engine;
        engine.adapters = {Adapter("provix0", 1)};
        engine.start_result.capture_error = c.error;
        CSelectAdapterDlg screen(engine, nullptr);
        QSignalSpy finished(&screen, &CSelectAdapterDlg::ScanFinished);

        NoteCatcher catcher;
        catcher.Arm(QDialog::Accepted);
        screen.OnScanDevices();

        EXPECT_TRUE(catcher.seen);
        // The second case shows that the note puts the fix on its own lines after "To fix it:",
        // below the message.
        EXPECT_TRUE(catcher.note.contains(c.expected)) << catcher.note.toStdString();
        EXPECT_TRUE(screen.ScanReady());
        EXPECT_FALSE(screen.ScanTimer().isActive());
        EXPECT_TRUE(screen.ScanButton()->isEnabled());
        EXPECT_TRUE(screen.WaitPicture()->isHidden());
        // No ScanFinished signal here, so the devices screen never opens for a scan that failed to
        // start.
        EXPECT_EQ(finished.count(), 0) << "the devices screen must not follow a scan that never ran";
    }
}

TEST_F(AdapterScreen, CaptureDeviceListFailureShowsTheMessageAndTheScanGoesOn) {
    ScriptedScanEngine engine;
    engine.adapters = {Adapter("provix0", 1)};
    engine.start_result.list_error = "pcap_findalldevs error";
    engine.list_error_on_choose = "pcap_findalldevs error";
    QStringList shown;
    // The first refresh runs in the constructor, before a test can hook the message box; the
    // adapter list of the engine is empty until after it.
    auto saved = engine.adapters;
    // With an empty list the constructor's refresh chooses nothing, so ChooseAdapter's list error
    // does not come up before show_list_error is hooked.
    engine.adapters.clear();
    CSelectAdapterDlg screen(engine, nullptr);
    screen.show_list_error = [&](const QString& text) { shown << text; };
    engine.adapters = saved;

    // One message comes from the refresh's call to ChooseAdapter and one from the scan's start;
    // neither stops the scan, which keeps running with its timer active.
    screen.RefreshAdapters();
    screen.OnScanDevices();
    EXPECT_EQ(shown, QStringList({"pcap_findalldevs error", "pcap_findalldevs error"}));
    EXPECT_FALSE(screen.ScanReady());
    EXPECT_TRUE(screen.ScanTimer().isActive());
}

TEST_F(AdapterScreen, RefreshKeepsTheAdapterUsedLastAndFallsBackToTheFirst) {
    ScriptedScanEngine engine;
    // The first two share a description: the MAC in the text tells them apart.
    engine.adapters = {Adapter("eth0", 1, "USB Ethernet"), Adapter("eth1", 2, "USB Ethernet"),
                       Adapter("eth2", 3)};
    CSelectAdapterDlg screen(engine, nullptr);
    EXPECT_EQ(screen.AdapterList()->CurrentIndex(), 0);
    EXPECT_EQ(engine.chosen.back(), "eth0");
    EXPECT_EQ(screen.AdapterText(), AdapterDisplayText(engine.adapters[0]));

    // Choosing in the list alone changes nothing until a scan starts.
    screen.AdapterList()->SetCurrentIndex(1);
    screen.RefreshAdapters();
    EXPECT_EQ(screen.AdapterList()->CurrentIndex(), 0);

    screen.AdapterList()->SetCurrentIndex(1);
    // The scan takes list index 1 as its selection, and from then on eth1 is the adapter
    // remembered.
    screen.OnScanDevices();
    EXPECT_EQ(engine.begin_selected, 1);
    EXPECT_EQ(screen.AdapterText(), AdapterDisplayText(engine.adapters[1]));

    const struct {
        const char* name;
        std::vector<local_adapter_stu> adapters;
        int selected;
        const char* chosen;
    } cases[] = {
        {"still there",
         {Adapter("eth0", 1, "USB Ethernet"), Adapter("eth1", 2, "USB Ethernet"), Adapter("eth2", 3)},
         1,
         "eth1"},
        {"moved down the list",
         {Adapter("eth2", 3), Adapter("eth0", 1, "USB Ethernet"), Adapter("eth1", 2, "USB Ethernet")},
         2,
         "eth1"},
        {"removed", {Adapter("eth0", 1, "USB Ethernet"), Adapter("eth2", 3)}, 0, "eth0"},
    };
    // The cases reuse one screen in turn. eth1 stays at index 1, follows its move to index 2, and
    // when it is removed the refresh falls back to index 0, which holds eth0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.adapters = c.adapters;
        screen.RefreshAdapters();
        EXPECT_EQ(screen.AdapterList()->CurrentIndex(), c.selected);
        EXPECT_EQ(engine.chosen.back(), c.chosen);
        EXPECT_EQ(screen.AdapterText(), AdapterDisplayText(c.adapters[static_cast<std::size_t>(c.selected)]));
    }
    // Once the first was taken in place of the removed one, it is the one remembered.
    engine.adapters = {Adapter("eth2", 3), Adapter("eth0", 1, "USB Ethernet"),
                       Adapter("eth1", 2, "USB Ethernet")};
    // eth0 now sits at index 1, and the refresh still chooses it because it replaced the removed
    // eth1 as the remembered adapter.
    screen.RefreshAdapters();
    EXPECT_EQ(engine.chosen.back(), "eth0");
}

TEST_F(AdapterScreen, EmptyListChoosesNothing) {
    ScriptedScanEngine engine;
    CSelectAdapterDlg screen(engine, nullptr);
    // With no adapters nothing is selected (index -1), ChooseAdapter is never called and the
    // adapter text stays empty.
    EXPECT_EQ(screen.AdapterList()->CurrentIndex(), -1);
    EXPECT_TRUE(engine.chosen.empty());
    EXPECT_TRUE(screen.AdapterText().empty());
}

}  // namespace
}  // namespace provix
