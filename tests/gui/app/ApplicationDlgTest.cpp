/*
 * Drives the main window through a scan engine with a scripted list of adapters, a database in a
 * temporary folder and a starter that only records requests. The tests check which screen and
 * title-bar buttons each screen id shows, and that a finished scan leads to the devices screen
 * while changing the adapter re-reads the list. They also check that every way of exiting asks
 * first, that minimising leaves a way back, and that only the window's own end stops the program's
 * loop.
 */
#include "../ui/ToolTipText.h"
#include "ScriptedScanEngine.h"
#include "ShellFixture.h"
#include "app/CApplicationApp.h"
#include "gui/app/CApplicationDlg.h"
#include "gui/app/CSelectAdapterDlg.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/devices/OperationScreenKit.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "gui/ui/SkinResources.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace provix {
namespace {

class MainWindow : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // One adapter at the start of each test; a test may add more before the list is read
        // again.
        engine.adapters = {Adapter("provix0", 1)};
    }
    ScriptedScanEngine engine;
    test::TempFolder folder{"provix-main-window"};
    CSqlManagement store{(folder.Root() / "data.db").string()};
    test::RecordingStarter starter;
};

// The window opens 817 x 540 on screen 160. In each case only the screen named is shown, at its
// position, with the expected minimise and close buttons and close images. The hover image is the
// same for every screen.
TEST_F(MainWindow, ShowScreenShowsOneScreenWithItsButtons) {
    CApplicationDlg window(engine, store, starter);
    EXPECT_EQ(window.size(), QSize(817, 540));
    EXPECT_EQ(window.CurrentScreen(), 160);
    EXPECT_EQ(window.AdapterScreen()->pos(), QPoint(247, 126));

    const SkinImagePaths& skin = SkinImages();
    const struct {
        int id;
        bool minimise_shown;
        bool close_shown;
        std::string close_image;
        QPoint position;
    } cases[] = {
        {161, true, true, skin.btn_close_normal, {0, 48}},
        {160, false, true, skin.btn_close_normal2, {247, 126}},  // the close button stays as it was
        // Centred by its own layout, which hides both empty name rows.
        {162, false, false, skin.btn_close_normal, {198, 142}},
        {160, false, false, skin.btn_close_normal2, {247, 126}},
        {163, false, false, skin.btn_close_normal, {198, 57}},
        {161, true, true, skin.btn_close_normal, {0, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        window.ShowScreen(c.id);
        EXPECT_EQ(window.CurrentScreen(), c.id);
        for (int id : {160, 161, 162, 163})
            EXPECT_EQ(window.Screen(id)->isHidden(), id != c.id) << id;
        EXPECT_EQ(window.Screen(c.id)->pos(), c.position);
        EXPECT_EQ(window.MinimiseButton()->isHidden(), !c.minimise_shown);
        EXPECT_EQ(window.CloseButton()->isHidden(), !c.close_shown);
        const QImage expected = LoadSkinImage(QString::fromStdString(c.close_image));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(window.CloseButton()->StateImage(SkinNormal), expected);
        EXPECT_EQ(window.CloseButton()->StateImage(SkinHover),
                  LoadSkinImage(QString::fromStdString(skin.btn_close_over)));
    }
    // An id matching no screen keeps the screen from the last case, 161.
    window.ShowScreen(999);
    EXPECT_EQ(window.CurrentScreen(), 161) << "an unknown screen changes nothing";
}

TEST_F(MainWindow, CompletedScanLeadsToTheDevicesScreenAndChangeLeadsBack) {
    CApplicationDlg window(engine, store, starter);
    CSelectAdapterDlg* screen = window.AdapterScreen();
    screen->OnScanDevices();
    // Ticks are capped at ten so a scan that never finishes fails the test instead of hanging it.
    for (int i = 0; i < 10 && !screen->ScanReady(); ++i)
        screen->OnScanTick();
    EXPECT_EQ(window.CurrentScreen(), 161);
    // The devices screen names the adapter the adapter screen scanned on.
    const QString scanned = QString::fromStdString(screen->AdapterText());
    EXPECT_EQ(scanned.toStdString(), AdapterDisplayText(engine.adapters[0]));
    auto* devices = static_cast<CDevicesControlDlg*>(window.Screen(161));
    EXPECT_EQ(devices->AdapterLabel()->Text(), "NIC:" + scanned);
    EXPECT_EQ(test::ToolTipShows(devices->AdapterLabel()->toolTip()), scanned);

    // A second adapter appears so the change must read the list again; the count of reads proves
    // the read, not the list's contents.
    engine.adapters.push_back(Adapter("provix9", 9));
    window.OnChangeAdapter();
    EXPECT_EQ(window.CurrentScreen(), 160);
    EXPECT_EQ(engine.adapter_reads, 2) << "the list is read again before the screen comes back";
}

// Both exit paths run the same checks through a pointer to member function. Cancel leaves the
// window shown; OK hides it with an Accepted result.
TEST_F(MainWindow, ClosingAsksFirstAndOnlyOkCloses) {
    const struct {
        const char* name;
        void (CApplicationDlg::*ask)();
        const char* title;
        const char* question;
    } ways[] = {
        {"close button", &CApplicationDlg::OnClose, "Confirm Exit", "Are you sure you want to exit Provix?"},
        {"tray exit", &CApplicationDlg::OnTrayExit, "Note", "Are you sure close program?"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        CApplicationDlg window(engine, store, starter);
        window.show();
        NoteCatcher cancel;
        cancel.Arm(QDialog::Rejected);
        (window.*way.ask)();
        EXPECT_TRUE(cancel.seen);
        EXPECT_TRUE(cancel.with_cancel);
        EXPECT_EQ(cancel.title, way.title);
        EXPECT_EQ(cancel.note, way.question);
        EXPECT_TRUE(window.isVisible());

        NoteCatcher ok;
        ok.Arm(QDialog::Accepted);
        (window.*way.ask)();
        EXPECT_TRUE(ok.seen);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
}

TEST_F(MainWindow, DesktopCloseRequestAsksLikeTheCloseButton) {
    CApplicationDlg window(engine, store, starter);
    window.show();
    NoteCatcher cancel;
    cancel.Arm(QDialog::Rejected);
    // close() goes through the window's close event, which asks the same question; Rejected keeps
    // the window open.
    window.close();
    EXPECT_TRUE(cancel.seen);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindow, MinimiseNeverLeavesAnUnreachableWindow) {
    CApplicationDlg window(engine, store, starter);
    window.show();
    window.ShowScreen(161);
    window.OnMinimise();
    // Whether the window hides depends on a visible tray icon, which the test platform may lack.
    if (window.TrayIcon() != nullptr && window.TrayIcon()->isVisible()) {
        EXPECT_FALSE(window.isVisible());
    } else {
        // No tray here: the window is minimised, not hidden.
        EXPECT_TRUE(window.isVisible());
    }
    // Restoring must bring back the screen that was shown before minimising.
    window.OnShowUtility();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.CurrentScreen(), 161);
}

// Only the window's own end stops the program's loop: not the window hidden to the tray, nor a note
// closed while it is hidden (the last visible window closing), whatever Qt's default says.
TEST_F(MainWindow, HiddenScreensAndFinishedDialogsLeaveTheProgramRunning) {
    const bool quit_before = QApplication::quitOnLastWindowClosed();
    // The test forces the setting that would quit on the last window closing, and restores the
    // caller's value at the end.
    QApplication::setQuitOnLastWindowClosed(true);
    CApplicationDlg window(engine, store, starter);
    bool note_finished = false;
    bool window_ended_it = false;
    // Runs inside RunWindowLoop: the window is hidden, a nested note closes itself after 20 ms,
    // and 100 ms later the window finishes. The loop must outlive both the hiding and the note.
    QTimer::singleShot(0, &window, [&] {
        window.ShowScreen(161);
        window.hide();
        QDialog note;
        QTimer::singleShot(20, &note, &QDialog::accept);
        note.exec();
        note_finished = true;
        QTimer::singleShot(100, &window, [&] {
            window_ended_it = true;
            window.done(QDialog::Accepted);
        });
    });
    EXPECT_EQ(CApplicationApp::RunWindowLoop(window), 0);
    EXPECT_TRUE(note_finished);
    EXPECT_TRUE(window_ended_it) << "the loop ended before the window was done";
    QApplication::setQuitOnLastWindowClosed(quit_before);
}

}  // namespace
}  // namespace provix
