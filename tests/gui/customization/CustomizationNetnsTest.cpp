// The whole customization from the screen against two emulated devices in a private namespace: a
// logo that needs cropping, a configuration personalised per device through the sheet program,
// Apply, and the devices screen following both verdicts to the success icon.
#include "CustomizationTestKit.h"
#include "DevSim.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/frame/EtherFrame.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/OperationStart.h"
#include "gui/customization/CDeviceCustomizationDlg.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/DeviceGridView.h"
#include "gui/ui/CTButtonPicture.h"
#include "support/OfferedTestAdapter.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace provix {
namespace {

using test::DevSimMac;
using Screen = CDeviceCustomizationDlg;

TEST(CustomizationNetns, LogoAndPersonalisedConfigurationReachBothDevices) {
    // When RequireNetns reports false, the test returns at once and checks nothing, so a host
    // without the private namespace does not fail it.
    if (!test::RequireNetns())
        return;
    test::TempFolder work;
    test::LayOutWorkFolder(work);
    CSqlManagement store(work / "data.db");
    ASSERT_TRUE(store.IsOpen());
    StoreRecords records(store, work.Path());
    AcTransmitManage manager(records);
    local_adapter_stu adapter = test::OfferedTestAdapter();
    // The scan must go out on the namespace's adapter, the only one the simulated devices answer
    // on, so a different offered adapter stops the test here.
    ASSERT_EQ(adapter.name, test::TestAdapter()) << "the namespace's adapter is not offered";

    test::DevSim sim;
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    const ScanStart start = BeginScan(manager, &adapter);
    ASSERT_TRUE(start.request_sent) << start.capture_error.message;
    // The scan records each answering device in the store; the wait allows up to 30 seconds for
    // both simulated devices to be stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.DeviceCount() == 2; }, 30000));

    CDevicesControlDlg devices(&store, nullptr);
    EngineTransferStarter starter(manager);
    Screen screen(store, starter);
    screen.SetDevicesScreen(&devices);
    screen.SetWorkFolder(work.Path());
    screen.SetSettingsFolder(work.Path());
    const std::string logo = work / "brand.png";
    {
        // Wider than the logo area: the crop takes its middle 229 x 51 pixels.
        QImage image(600, 100, QImage::Format_RGB32);
        image.fill(QColor(20, 90, 200));
        ASSERT_TRUE(image.save(QString::fromStdString(logo)));
    }
    // The chooser pops from the back, so the first dialog (the logo button) gets brand.png and the
    // second (the configuration button) gets the dual-band configuration; swapping either order
    // would hand each button the other's file.
    std::vector<std::string> chosen = {test::kDualBandConfig, logo};
    screen.SetFileChooser([&chosen](QWidget*, const QString&) {
        const QString next = QString::fromStdString(chosen.back());
        chosen.pop_back();
        return next;
    });
    // Hiding the screen when it asks for another screen leaves the devices screen in front, as
    // after a real Apply.
    QObject::connect(&screen, &Screen::ShowScreenRequested, [&screen](int) { screen.hide(); });
    devices.SetOperationScreens(&screen, nullptr);
    devices.RebuildFromStore();
    devices.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&devices));

    DeviceGridView& view = *devices.View();
    ASSERT_EQ(view.model()->rowCount(), 2);
    // Clicking both rows selects both devices; the check below confirms the selection queue
    // follows grid order, device 1 then device 2.
    for (int row : {0, 1})
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          view.visualRect(view.model()->index(row, 0)).center());
    QTest::mouseClick(devices.CustomizationButton(), Qt::LeftButton);
    const SelectionQueue selected = screen.Devices();
    ASSERT_EQ(selected, (SelectionQueue{{DevSimMac(1)}, {DevSimMac(2)}}));
    screen.show();

    std::vector<std::string> notes;
    // Every note is answered Accepted and its text recorded, so each confirmation is a yes and any
    // unexpected note shows up in the comparison below.
    CNoteDlg::SetAnswerHook([&notes](const CNoteDlg& note) {
        notes.push_back(note.note.toStdString());
        return QDialog::Accepted;
    });
    // The 600 x 100 image exceeds the logo area, so choosing it opens the crop dialog, which this
    // accepts.
    test::AnswerCrop(true);
    QTest::mouseClick(screen.ControlWidget(Screen::ChooseLogoButton), Qt::LeftButton);
    QTest::mouseClick(screen.ControlWidget(Screen::ChooseConfigButton), Qt::LeftButton);
    // The sheet is prefilled from what the store holds for each MAC, so the lookup reads the
    // stored device record.
    const DeviceInfoLookup stored = [&store](const std::string& mac) {
        ap_info_stu info;
        store.GetDeviceInfo(info, mac);
        return info;
    };
    // Each cell is a sheet row, a column name and a value; row 1 belongs to the first selected
    // device and row 2 to the second.
    test::PrepareSheetEdit(work, test::kDualBandConfig, selected, stored,
                           {{1, "pppUser1", "alice"},
                            {2, "pppUser1", "bob"},
                            {1, "vid1", "101"},
                            {2, "vid1", "102"},
                            {1, "loginPassword", "first-pw"},
                            {2, "loginPassword", "second-pw"}});
    QTest::mouseClick(screen.ControlWidget(Screen::ConfigRow), Qt::LeftButton);
    QTest::mouseClick(screen.ControlWidget(Screen::ApplyButtonId), Qt::LeftButton);
    CNoteDlg::SetAnswerHook(nullptr);
    const std::vector<std::string> expected_notes = {
        "Are you sure you want to modify configration?",
        "Are you sure you want to submit logo and configration?"};
    // Only the two questions appear: a rejected value, an unsaved sheet or a failed program would
    // each add another note.
    ASSERT_EQ(notes, expected_notes);
    EXPECT_EQ(screen.CurrentMode(), Screen::LogoAndConfig);
    // Processing events lets the start event reach the devices screen, which then begins
    // monitoring.
    QCoreApplication::processEvents();
    EXPECT_TRUE(devices.Monitor().IsMonitoring());

    // Monitoring ends only once both devices have reported, so both success icons are checked
    // after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !devices.Monitor().IsMonitoring(); }, 30000));
    EXPECT_EQ(devices.Grid().StatusImage(1), IMG_SUCCESS);
    EXPECT_EQ(devices.Grid().StatusImage(2), IMG_SUCCESS);

    test::DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    const std::string logo_bytes = test::ReadFile(screen.LogoPath());
    const std::string source = test::ReadFile(test::kDualBandConfig);
    ASSERT_EQ(screen.Rows().size(), 2u);
    for (int n : {1, 2}) {
        SCOPED_TRACE(DevSimMac(n));
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        // Each device receives two files, the logo first and then the configuration.
        ASSERT_EQ(device->files.size(), 2u);
        const test::DevSimFile& sent_logo = device->files[0];
        const test::DevSimFile& sent_config = device->files[1];
        EXPECT_EQ(sent_logo.module, MODULE_LOGO);
        EXPECT_EQ(sent_config.module, MODULE_PARA);

        const std::string received_logo = test::ReadFile(sent_logo.path);
        EXPECT_EQ(received_logo, logo_bytes);
        QBuffer buffer;
        buffer.setData(QByteArray::fromStdString(received_logo));
        QImageReader reader(&buffer);
        // The source was a PNG, but the crop saves a 229 x 51 JPEG, and that file is what each
        // device receives.
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), QSize(229, 51));

        // Rows()[n - 1] is device n's sheet row, applied to the untouched source the same way the
        // screen does before sending.
        const std::string expected_config =
            ModifyConfigXmlBytes(screen.ConfigRecord().dualBand, screen.Rows()[n - 1], source);
        EXPECT_EQ(test::ReadFile(sent_config.path), expected_config);
        EXPECT_NE(expected_config.find(n == 1 ? "\"alice\"" : "\"bob\""), std::string::npos);
        EXPECT_NE(expected_config.find(n == 1 ? "\"first-pw\"" : "\"second-pw\""), std::string::npos);
    }
}

}  // namespace
}  // namespace provix
