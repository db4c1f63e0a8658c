// The devices screen following a real anti-theft operation: the emulator's devices are scanned
// over the namespace's veth pair, two are ticked through the grid, the anti-theft form is filled and
// applied, the command goes out through the engine while the screen monitors on its own timers, and
// the icons and counters follow.
#include "../ui/SkinImageFiles.h"
#include "DevSim.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/OperationStart.h"
#include "core/report/OperationReport.h"
#include "core/settings/AppSettings.h"
#include "core/verify/VerificationRound.h"
#include "gui/antitheft/CAntiTheftProtectionDlg.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/DeviceGridDelegate.h"
#include "gui/devices/DeviceGridHeader.h"
#include "gui/devices/DeviceGridTableModel.h"
#include "gui/devices/DeviceGridView.h"
#include "gui/devices/DeviceSelectionReceiver.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTEditGdiplus.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "support/CalendarTime.h"
#include "support/CsvReader.h"
#include "support/OfferedTestAdapter.h"
#include "support/TempFolder.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace provix {
namespace {

using test::DevSim;
using test::DevSimMac;

// One solid colour for each grid picture, for unticked, ticked, success and operating, so a
// viewport pixel shows which one was drawn.
const QColor kUnselect(120, 120, 120);
const QColor kSelect(0, 160, 0);
const QColor kSuccess(0, 200, 100);
const QColor kOperating(230, 180, 0);

class DevicesScreenNetns : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a network namespace, SetUp stops here and builds nothing below.
        if (!test::RequireNetns())
            return;
        const QString skin = skin_dir.filePath("Skin/");
        const std::pair<const char*, QColor> pictures[] = {{"unselect.bmp", kUnselect},
                                                           {"select.bmp", kSelect},
                                                           {"success.bmp", kSuccess},
                                                           {"operating.bmp", kOperating}};
        for (const auto& [name, colour] : pictures)
            test::WriteSolidImage(skin + name, QSize(24, 24), colour);
        LoadSkinPaths(skin_dir.path().toStdString() + "/");

        // One temporary folder serves as the skin folder, the database folder and the report
        // folder. The trailing slash is kept because paths are joined onto it.
        folder = skin_dir.path().toStdString() + "/";
        store = std::make_unique<CSqlManagement>(folder + "data.db");
        ASSERT_TRUE(store->IsOpen());
        // The records read the store and the manager reads the records, so they are built in this
        // order.
        records = std::make_unique<StoreRecords>(*store, folder);
        manager = std::make_unique<AcTransmitManage>(*records);
        adapter = test::OfferedTestAdapter();
        // Scans must go out on the namespace's veth adapter. Any other offered adapter would not
        // reach the emulator.
        ASSERT_EQ(adapter.name, test::TestAdapter()) << "the namespace's adapter is not offered";
    }

    void TearDown() override {
        // The screen is released first because it was given store.get() as a raw pointer. The
        // manager is released before the store.
        screen.reset();
        manager.reset();
        store.reset();
    }

    // row is 1-based, as in Grid(); the model index is 0-based. The x coordinate lies 12 px, half
    // of a 24 px picture, past the cell margin, at the cell's vertical centre.
    QPoint PicturePoint(int row, int column) {
        DeviceGridView& view = *screen->View();
        const QRect cell = view.visualRect(view.model()->index(row - 1, column));
        return QPoint(cell.left() + DeviceGridView::kCellMargin + 12, cell.center().y());
    }

    QTemporaryDir skin_dir;
    std::string folder;
    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
    local_adapter_stu adapter;
    DevSim sim;
    std::unique_ptr<CDevicesControlDlg> screen;
};

TEST_F(DevicesScreenNetns, AntiTheftOnTwoTickedDevicesEndsWithTwoSuccesses) {
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    // BeginScan starts the capture threads and sends the scan request. Either failure carries a
    // message in capture_error.
    const ScanStart start = BeginScan(*manager, &adapter);
    ASSERT_TRUE(start.threads_running) << start.capture_error.message;
    ASSERT_TRUE(start.request_sent) << start.capture_error.message;
    // Bound only against a hang; the answers arrive within milliseconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->DeviceCount() == 3; }, 30000));

    // The screen reads devices from the store and is given no parent.
    screen = std::make_unique<CDevicesControlDlg>(store.get(), nullptr);
    screen->SetReportFolders(folder, folder);
    EngineTransferStarter starter(*manager);
    CAntiTheftProtectionDlg form(*store, starter);
    form.SetDevicesScreen(screen.get());
    // Switching screens is not part of this test, so a request to show a screen just hides the
    // form.
    QObject::connect(&form, &CAntiTheftProtectionDlg::ShowScreenRequested, [&form](int) { form.hide(); });
    screen->SetOperationScreens(nullptr, &form);
    screen->SetAdapterText(start.adapter_text);
    screen->RebuildFromStore();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // The label shows "NIC:" followed by at most the first 70 characters of the adapter text.
    EXPECT_EQ(screen->AdapterLabel()->Text(), "NIC:" + QString::fromStdString(start.adapter_text).left(70));

    DeviceGridView& view = *screen->View();
    ASSERT_EQ(view.model()->rowCount(), 3);
    // Rows 1 and 3 are ticked by clicking their tick cells. Row 2 stays unticked, so it serves as
    // the control.
    for (int row : {1, 3})
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          view.visualRect(view.model()->index(row - 1, 0)).center());
    EXPECT_EQ(test::PixelOf(*view.viewport(), PicturePoint(3, 0)), kSelect);
    QTest::mouseClick(screen->AntiTheftButton(), Qt::LeftButton);
    // The form receives the ticked devices' MACs in grid order.
    ASSERT_EQ(form.Devices(), (std::vector<std::string>{DevSimMac(1), DevSimMac(3)}));

    // The operator fills the form, leaves Primary DNS untouched and confirms.
    form.show();
    form.activateWindow();
    // The form must be active, with a box focused, for the typed keys to arrive.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const std::pair<AntiTheftField, const char*> typed[] = {{AntiTheftField::LockCode, "lock-1"},
                                                            {AntiTheftField::ConfirmLockCode, "lock-1"},
                                                            {AntiTheftField::AcName, "office-ac"},
                                                            {AntiTheftField::SecondaryDns, "1.1.1.1"}};
    for (const auto& [field, text] : typed) {
        form.Box(field)->setFocus();
        QTest::keyClicks(form.Box(field), text);
    }
    std::vector<std::string> notes;
    // For as long as it is set, every note dialog is answered Accepted without showing and its
    // text is recorded. Clearing it straight after Apply keeps later notes unanswered by it.
    CNoteDlg::SetAnswerHook([&notes](const CNoteDlg& note) {
        notes.push_back(note.note.toStdString());
        return QDialog::Accepted;
    });
    QTest::mouseClick(form.ControlWidget(CAntiTheftProtectionDlg::ApplyButtonId), Qt::LeftButton);
    CNoteDlg::SetAnswerHook(nullptr);
    EXPECT_EQ(notes, std::vector<std::string>{"Are you sure you want to apply configuration?"});
    // Primary DNS was left empty and goes out as 0.0.0.0. Enable is "1", and the lock code is sent
    // as typed.
    const std::string command =
        R"({"Lockcode":"lock-1","Enable":"1","ACName":"office-ac","DNS1":"0.0.0.0","DNS2":"1.1.1.1"})";
    // Lets the posted events run so that monitoring has begun before it is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->Monitor().IsMonitoring());
    // The grid takes no clicks while a command is being monitored.
    EXPECT_FALSE(view.isEnabled());

    // Monitoring ends by itself once both verdicts are counted, at the latest after 15 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->Monitor().IsMonitoring(); }, 30000));
    EXPECT_EQ(screen->SuccessCountLabel()->Text(), "2");
    EXPECT_EQ(screen->FailCountLabel()->Text(), "0");
    // Row 2 was never operated on, so it gets no verdict image.
    EXPECT_EQ(screen->Grid().StatusImage(1), IMG_SUCCESS);
    EXPECT_EQ(screen->Grid().StatusImage(2), IMG_NONE);
    EXPECT_EQ(screen->Grid().StatusImage(3), IMG_SUCCESS);
    EXPECT_EQ(test::PixelOf(*view.viewport(), PicturePoint(1, 3)), kSuccess);
    EXPECT_EQ(test::PixelOf(*view.viewport(), PicturePoint(3, 3)), kSuccess);
    // After monitoring, every tick is cleared and row 3's tick picture goes back to unticked.
    EXPECT_EQ(test::PixelOf(*view.viewport(), PicturePoint(3, 0)), kUnselect);
    EXPECT_EQ(screen->Grid().TickedCount(), 0);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(screen->AntiTheftButton()->isEnabled());

    test::DevSimState state;
    // The emulator's own record confirms that devices 1 and 3 each took exactly one command with
    // this text, and device 2 none.
    ASSERT_TRUE(sim.Dump(state));
    for (int n : {1, 3}) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->commands.size(), 1u);
        EXPECT_EQ(device->commands[0].text, command);
    }
    ASSERT_NE(state.Find(DevSimMac(2)), nullptr);
    EXPECT_TRUE(state.Find(DevSimMac(2))->commands.empty());

    // The handover report of the two operated devices, beside the logs, ready to open.
    const std::string report = screen->LastReport();
    // rfind with position 0 only matches at the start, so this checks that the path begins with
    // Reports/ and today's date folder.
    EXPECT_EQ(report.rfind(folder + "Reports/" + test::TodayText() + "/", 0), 0u) << report;
    EXPECT_TRUE(report.ends_with("-antitheft.csv")) << report;
    EXPECT_TRUE(screen->OpenReportButton()->isEnabled());
    const std::string bytes = test::ReadFile(report);
    // The lock code must appear nowhere in the report's bytes.
    EXPECT_EQ(bytes.find("lock-1"), std::string::npos);
    // The first three bytes of the file are left out before the CSV is parsed.
    const auto rows = test::ReadCsvTable(bytes.substr(3));
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Rows follow grid order: device 1, then device 3.
        EXPECT_EQ(rows[i].at("MAC"), DevSimMac(i == 0 ? 1 : 3));
        EXPECT_EQ(rows[i].at("Result"), "Success");
        EXPECT_EQ(rows[i].at("AC name"), "office-ac");
        EXPECT_EQ(rows[i].at("DNS 2"), "1.1.1.1");
        EXPECT_EQ(rows[i].at("Verdict time").substr(0, 10), test::TodayText());
    }
}

// After a customization that sets Wi-Fi values the screen verifies on its own: a device that restarts
// and comes back with its values, one that comes back with a wrong SSID, one that stays silent. Each
// shows "Verifying…" and then its mark beside a verdict that never changes; the counters line counts
// the verified one and the report is written again with the outcomes.
TEST_F(DevicesScreenNetns, CustomizationIsVerifiedBesideTheVerdicts) {
    // The emulator options give the three outcomes checked at the end: row 1 is verified after a
    // restart, row 2 reports a wrong SSID, and row 3 is not seen again.
    ASSERT_TRUE(sim.Start({"--devices", "3", "--restart", "5000", "--for", "2", "--apply-wrong", "--for", "3",
                           "--gone-after-apply"}));
    const ScanStart start = BeginScan(*manager, &adapter);
    ASSERT_TRUE(start.threads_running) << start.capture_error.message;
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->DeviceCount() == 3; }, 30000));

    screen = std::make_unique<CDevicesControlDlg>(store.get(), nullptr);
    screen->SetReportFolders(folder, folder);
    // The 8 s deadline is what ends verification, even though the third device never answers.
    screen->SetVerifyEngine(EngineVerify(*manager), std::chrono::seconds(8));
    screen->RebuildFromStore();
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    DeviceGridView& view = *screen->View();
    EXPECT_FALSE(screen->VerifiedCountLabel()->isVisible()) << "nothing verified yet";

    // What the customization screen does on Apply, the configuration's own values sent to all three.
    screen->Grid().OnGridClick(0, kTickColumn);
    std::vector<std::string> macs;
    for (const mac_stu& device : screen->Grid().BuildSelectionQueue())
        macs.push_back(device.mac);
    ASSERT_EQ(macs.size(), 3u);
    const std::string config = std::string(PROVIX_TEST_DATA) + "/customization/dual-band.xml";
    // The report book knows the configuration file and watches the payload, so its report can
    // later carry the verification.
    auto book = std::make_shared<OperationReportBook>(kCustomizeOperation, KIND_PARA);
    book->SetConfigFile(config);
    OperationPayload payload;
    payload.kind = KIND_PARA;
    payload.para_path = config;
    book->Watch(payload);
    QObject sender;
    // The start event with the book is posted and delivered first, so the screen is monitoring
    // before the transfers begin.
    PostOperationStart(screen.get(), WM_CUSTOMIZE_START, &sender, book);
    QCoreApplication::processEvents();
    EngineTransferStarter starter(*manager);
    StoreRecords operation_records(*store);
    ASSERT_EQ(StartOperation(operation_records, starter, macs, payload).started.size(), 3u);

    // Checked both during and after verification, to show that a verification mark never replaces
    // a Success verdict or its picture.
    const auto verdicts_stand = [&] {
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(screen->Grid().StatusImage(row), IMG_SUCCESS) << row;
            EXPECT_EQ(test::PixelOf(*view.viewport(), PicturePoint(row, 3)), kSuccess) << row;
        }
    };
    // Verification starts on its own once monitoring has counted the verdicts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->IsVerifying(); }, 30000));
    // The first device is still restarting: every device is being verified.
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(screen->Grid().VerifyMark(row), IMG_VERIFYING) << row;
        EXPECT_EQ(view.model()->index(row - 1, kStatusColumn).data(Qt::ToolTipRole).toString(),
                  QString::fromUtf8("Verifying\u2026"));
    }
    // The verified counter appears only once verification begins, starting at 0 beside 3
    // successes.
    EXPECT_EQ(screen->SuccessCountLabel()->Text(), "3");
    EXPECT_EQ(screen->VerifiedCountLabel()->Text(), "0");
    EXPECT_TRUE(screen->VerifiedCountLabel()->isVisible());
    EXPECT_TRUE(view.isEnabled()) << "the verification never holds the window";
    verdicts_stand();

    // Bound only against a hang: the deadline ends it after 8 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->IsVerifying(); }, 30000));
    // The expected mark and tooltip for rows 1 to 3, in order.
    const std::pair<GridImage, const char*> marks[] = {{IMG_VERIFIED, "Verified"},
                                                       {IMG_WIFI_DIFFERS, "Wi-Fi differs: ssid_2.4g"},
                                                       {IMG_NOT_SEEN, "Not seen again"}};
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        // Ties each row to the emulator device whose behaviour gives that row's mark.
        EXPECT_EQ(screen->Grid().Mac(row), DevSimMac(row));
        EXPECT_EQ(screen->Grid().VerifyMark(row), marks[row - 1].first);
        EXPECT_EQ(view.model()->index(row - 1, kStatusColumn).data(Qt::ToolTipRole).toString(),
                  QString::fromUtf8(marks[row - 1].second));
    }
    verdicts_stand();
    EXPECT_EQ(screen->SuccessCountLabel()->Text(), "3");
    EXPECT_EQ(screen->VerifiedCountLabel()->Text(), "1");
    // The mark is drawn beside the verdict, inside the status column.
    const QPoint mark_point = PicturePoint(1, 3) + QPoint(DeviceGridDelegate::kMarkOffset, 0);
    EXPECT_LT(mark_point.x(), view.columnViewportPosition(kStatusColumn) + view.columnWidth(kStatusColumn));
    EXPECT_NE(test::PixelOf(*view.viewport(), mark_point), QColor(Qt::white));
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());

    // The report written when the monitoring ended now carries the verification.
    const auto rows = test::ReadCsvTable(test::ReadFile(screen->LastReport()).substr(3));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].at("Verification"), "Verified");
    EXPECT_EQ(rows[1].at("Verification"), "Wi-Fi differs");
    EXPECT_EQ(rows[1].at("Differing fields"), "ssid_2.4g");
    // Row 2's report gives the differing field and the SSID value the device reported.
    EXPECT_EQ(rows[1].at("Reported SSID 2.4G"), "Home-2G-wrong");
    EXPECT_EQ(rows[2].at("Verification"), "Not seen again");

    // A new operation ends the marks.
    PostOperationStart(screen.get(), WM_CUSTOMIZE_START, &sender);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->Grid().VerifyMark(1), IMG_NONE);
    EXPECT_FALSE(screen->VerifiedCountLabel()->isVisible());
}

}  // namespace
}  // namespace provix
