// The desktop shell on a real engine: inside the test's private namespace, against the device
// emulator on the far end of the veth pair.
#include "DevSim.h"
#include "ShellFixture.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/OperationStart.h"
#include "gui/app/CApplicationDlg.h"
#include "gui/app/CSelectAdapterDlg.h"
#include "gui/app/ScanEngine.h"
#include "gui/ui/CCustomComboBox.h"
#include "support/ExecArgv.h"
#include "support/TempFolder.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace provix {
namespace {

// Checks done every 5 ms and gives up after 30 s; false means the deadline passed before done
// returned true.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Takes raw-frame rights out of this thread's effective set, as for an ordinary user without the
// capabilities, and puts them back afterwards.
class WithoutCaptureRights {
public:
    WithoutCaptureRights() {
        // Version 3 of the capability interface uses two data words; pid 0 means the calling
        // thread.
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        ok = syscall(SYS_capget, &header, saved) == 0;
        if (!ok)
            return;
        // Only word 0, which holds capabilities 0 to 31, loses NET_RAW and NET_ADMIN from its
        // effective set; the permitted set is left alone, so the destructor can raise them again.
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_NET_RAW) | (1u << CAP_NET_ADMIN));
        // ok is false if either call failed, and the tests stop at their ASSERT on it.
        ok = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutCaptureRights() {
        // The saved sets are restored only when the reduction took effect.
        if (ok)
            syscall(SYS_capset, &header, saved);
    }
    bool ok = false;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
};

class ShellNetns : public ShellTest {
protected:
    void SetUp() override {
        // Without the test namespace nothing is built and every pointer stays null; the tests that
        // follow check for that or skip.
        if (!test::RequireNetns())
            return;
        ShellTest::SetUp();
        // Each object below holds references to the ones built before it: store, records, manager,
        // then the engine, the starter and the window.
        temp.emplace("provix-shell");
        folder = temp->Root();
        store = std::make_unique<CSqlManagement>((folder / "data.db").string());
        records = std::make_unique<StoreRecords>(*store, folder.string() + "/");
        manager = std::make_unique<AcTransmitManage>(*records);
        engine = std::make_unique<EngineScan>(*manager, *store);
        starter = std::make_unique<EngineTransferStarter>(*manager);
        window = std::make_unique<CApplicationDlg>(*engine, *store, *starter);
    }
    void TearDown() override {
        // Released in the reverse order of SetUp, so no object outlives anything it refers to; the
        // temporary folder, which holds data.db, goes after the store is closed.
        window.reset();
        starter.reset();
        engine.reset();
        manager.reset();
        store.reset();
        temp.reset();
        ShellTest::TearDown();
    }

    // Picks the namespace's adapter in the list, as the operator would.
    void ChooseTestAdapter() {
        CCustomComboBox* list = window->AdapterScreen()->AdapterList();
        const std::string wanted = test::TestAdapter();
        std::vector<local_adapter_stu> adapters;
        // The same adapter list the screen offers. The assertion checks that the screen's item at
        // the same index shows that adapter's text before selecting it.
        GetAdapterList(adapters);
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            if (adapters[i].name == wanted) {
                ASSERT_EQ(list->GetItemText(static_cast<int>(i)).toStdString(),
                          AdapterDisplayText(adapters[i]));
                list->SetCurrentIndex(static_cast<int>(i));
                return;
            }
        }
        // Fails only this helper; the calling test goes on.
        FAIL() << wanted << " is not offered";
    }

    std::optional<test::TempFolder> temp;
    std::filesystem::path folder;
    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
    std::unique_ptr<EngineScan> engine;
    std::unique_ptr<EngineTransferStarter> starter;
    std::unique_ptr<CApplicationDlg> window;
    test::DevSim sim;
};

TEST_F(ShellNetns, ScanFindsTheEmulatedDevicesAndShowsTheDevicesScreen) {
    // The emulator answers as eight devices on the far end of the veth pair.
    ASSERT_TRUE(sim.Start({"--devices", "8"}));
    ChooseTestAdapter();
    CSelectAdapterDlg* screen = window->AdapterScreen();
    QSignalSpy finished(screen, &CSelectAdapterDlg::ScanFinished);

    screen->OnScanDevices();
    ASSERT_FALSE(screen->ScanReady());
    EXPECT_NE(screen->AdapterText().find(test::TestAdapter()), std::string::npos);
    // The timer's ticks are given by hand once the answers are in, so the end does not depend on
    // how fast this machine is.
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 8; }));
    // Up to 20 hand-fed ticks, counted only once the store already holds all eight devices.
    for (int tick = 0; tick < 20 && finished.isEmpty(); ++tick)
        screen->OnScanTick();
    ASSERT_EQ(finished.count(), 1);
    // Once ScanFinished fires, the application window has moved on to the devices screen.
    EXPECT_EQ(window->CurrentScreen(), CApplicationDlg::kDevicesScreen);
    EXPECT_EQ(store->DeviceCount(), 8);
    for (int n = 1; n <= 8; ++n) {
        ap_info_stu info;
        ASSERT_TRUE(store->GetDeviceInfo(info, test::DevSimMac(n)));
        EXPECT_EQ(info.mac, test::DevSimMac(n));
    }
}

TEST_F(ShellNetns, AdapterWithoutCaptureRightsGetsANoteNamingTheFix) {
    ChooseTestAdapter();
    CSelectAdapterDlg* screen = window->AdapterScreen();
    QSignalSpy finished(screen, &CSelectAdapterDlg::ScanFinished);
    NoteCatcher catcher;
    {
        // The rights are removed only for the press; the note is answered inside OnScanDevices,
        // and the rights return when the scope ends.
        WithoutCaptureRights restricted;
        ASSERT_TRUE(restricted.ok);
        catcher.Arm(QDialog::Accepted);
        screen->OnScanDevices();
    }
    EXPECT_TRUE(catcher.seen);
    EXPECT_TRUE(catcher.note.contains("sudo setcap cap_net_raw,cap_net_admin+ep"))
        << catcher.note.toStdString();
    EXPECT_TRUE(screen->ScanReady());
    EXPECT_EQ(finished.count(), 0);
    // The failed start leaves the window on the adapter screen.
    EXPECT_EQ(window->CurrentScreen(), CApplicationDlg::kAdapterScreen);
}

// A capture helper that never answers: the window keeps repainting through the helper's whole
// deadline, then says why. The helper is looked for beside the program, so the test runs a copy of
// itself from a folder that holds a stalled one.
TEST_F(ShellNetns, WindowRepaintsWhileTheCaptureHelperStalls) {
    // An empty folder means SetUp returned early because the test namespace was not available.
    if (folder.empty())
        return;
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "the repaints are counted on a real X server (app_shell_netns_xvfb_test)";
    // The parent run: it sets up a copy of this program in the temporary folder with the stalled
    // helper beside it, runs only this test in that copy, and waits for it to end.
    if (!std::getenv("PROVIX_STALLED_HELPER_COPY")) {
        const std::filesystem::path copy = folder / "app_shell_netns_test";
        std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
        // A helper that sleeps for 30 s and never answers.
        test::WriteFile((folder / "provix-capture").string(), "#!/bin/sh\nexec /bin/sleep 30\n");
        std::filesystem::permissions(folder / "provix-capture", std::filesystem::perms::owner_all);
        const std::string filter =
            "--gtest_filter=" + std::string(testing::UnitTest::GetInstance()->current_test_suite()->name()) +
            "." + testing::UnitTest::GetInstance()->current_test_info()->name();
        const pid_t child = fork();
        if (child == 0) {
            ::setenv("PROVIX_STALLED_HELPER_COPY", "1", 1);
            std::vector<std::string> argv = {copy.string(), filter};
            test::ExecArgv(argv);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        // Polls without blocking for up to 30 s; a copy still running after that is killed and
        // reaped.
        const bool ended = WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended) << "the copy did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the copy's test failed (its output is above)";
        return;
    }

    // The copy's run: the window is shown so that it gets real paint events.
    window->show();
    ChooseTestAdapter();
    CSelectAdapterDlg* screen = window->AdapterScreen();
    PaintCounter counter;
    screen->installEventFilter(&counter);
    QTimer pulse;
    int pulses = 0;
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        ++pulses;
        screen->update();
    });
    pulse.start(50);
    NoteCatcher catcher;
    const auto start = std::chrono::steady_clock::now();
    {
        WithoutCaptureRights restricted;
        ASSERT_TRUE(restricted.ok);
        // With looks other than 300 the catcher retries every 10 ms, so 1000 looks cover about 10
        // s, longer than the helper's deadline.
        catcher.Arm(QDialog::Accepted, 1000);
        screen->OnScanDevices();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(catcher.seen);
    EXPECT_TRUE(catcher.note.contains("the capture helper did not answer")) << catcher.note.toStdString();
    // The note came only after nearly the helper's whole 2 s deadline.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // One pulse every 50 ms through the helper's 2 s: the window stood still for none of it.
    EXPECT_GE(pulses, 25) << "the window's events stood still while the helper stalled";
    EXPECT_GE(counter.paints, 10);
    EXPECT_TRUE(screen->ScanReady());
}

}  // namespace
}  // namespace provix
