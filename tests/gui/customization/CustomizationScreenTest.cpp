// The customization screen through its real controls offscreen, with a scripted sheet program.
#include "../devices/OperationScreenKit.h"
#include "../ui/ToolTipText.h"
#include "CustomizationTestKit.h"
#include "core/customization/CWorkbook.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/ParamSheet.h"
#include "core/devices/CSqlManagement.h"
#include "core/language/Translation.h"
#include "core/protocol/OperationStart.h"
#include "core/util/DiagnosticLog.h"
#include "gui/customization/CAvatarCropDlg.h"
#include "gui/customization/CDeviceCustomizationDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;
using Screen = CDeviceCustomizationDlg;

const std::string kMacA = "C8:3A:35:A1:B2:C3";
const std::string kMacB = "C8:3A:35:A1:B2:C4";
const std::string& kConfig = test::kDualBandConfig;
using test::AnswerCrop;

class CustomizationScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.IsOpen());
        ASSERT_TRUE(test::SaveDevices(store, {kMacA, kMacB}));
        test::LayOutWorkFolder(work);

        host.resize(817, 540);
        screen = new Screen(store, starter, &host);
        screen->SetDevicesScreen(&catcher);
        screen->SetWorkFolder(work.Path());
        screen->SetSettingsFolder(work.Path());
        screen->SetFileChooser([this](QWidget*, const QString& filter) {
            filters.push_back(filter);
            start_folders.push_back(screen->ChooserFolder());
            if (chosen.empty())
                return QString();
            const QString next = QString::fromStdString(chosen.front());
            chosen.pop_front();
            return next;
        });
        screen->show();
        screen->SetDevices(SelectionQueue{{kMacA}, {kMacB}});
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        test::AnswerNotes(notes, confirm);
    }
    void TearDown() override { CNoteDlg::SetAnswerHook(nullptr); }

    void Click(int id) { QTest::mouseClick(screen->ControlWidget(id), Qt::LeftButton); }
    void ChooseLogo(const std::string& path) {
        chosen.push_back(path);
        Click(Screen::ChooseLogoButton);
    }
    void ChooseConfig(const std::string& path) {
        chosen.push_back(path);
        Click(Screen::ChooseConfigButton);
    }
    // Empties both rows, then fills those asked for.
    void ShowRows(bool logo, const std::string& logo_path, bool config) {
        screen->OnDeleteLogo();
        screen->OnDeleteConfig();
        if (logo)
            ChooseLogo(logo_path);
        if (config)
            ChooseConfig(kConfig);
    }
    std::string SaveImage(const std::string& name, int width, int height) {
        return test::SaveSolidImage(work, name, width, height);
    }
    int SheetOpened() { return test::SheetOpened(work); }
    void PrepareEdit(const test::SheetCells& cells) {
        test::PrepareSheetEdit(
            work, kConfig, SelectionQueue{{kMacA}, {kMacB}}, [](const std::string&) { return ap_info_stu(); },
            cells);
    }
    // The prepared edit saved over the sheet in force, then Apply, which must ask only its question.
    void ApplyEditedSheet() {
        std::filesystem::copy_file(work / "edit.xlsx", screen->SheetPath(),
                                   std::filesystem::copy_options::overwrite_existing);
        notes.clear();
        Click(Screen::ApplyButtonId);
        QApplication::processEvents();
        EXPECT_EQ(notes, std::vector<std::string>{"Are you sure you want to submit configration?"});
    }
    int Status(const std::string& mac, int ap_info_stu::*column) {
        std::vector<ap_info_stu> rows;
        int count = 0, successes = 0, failures = 0;
        EXPECT_TRUE(store.QueryDevices(rows, count, successes, failures, true, kSortByMac));
        for (const ap_info_stu& row : rows)
            if (row.mac == mac)
                return row.*column;
        return -1;
    }

    TempFolder work;
    CSqlManagement store{work / "data.db"};
    test::RecordingStarter starter;
    test::StartEventCatcher catcher{WM_CUSTOMIZE_START};
    QWidget host;
    Screen* screen = nullptr;
    std::deque<std::string> chosen;
    std::vector<QString> filters;
    std::vector<QString> start_folders;  // where each file dialog opened
    std::vector<std::string> notes;
    bool confirm = true;
};

TEST_F(CustomizationScreen, EachHiddenNameRowTakesItsHeightOut) {
    const std::string small_logo = SaveImage("small.png", 229, 51);
    struct Case {
        bool logo, config;
        int height, apply_top, config_button_top;
    };
    const Case cases[] = {
        {false, false, 256, 216, 126},
        {true, false, 290, 250, 160},
        {false, true, 290, 250, 126},
        {true, true, 324, 284, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logo) + std::to_string(c.config));
        ShowRows(c.logo, small_logo, c.config);
        EXPECT_EQ(screen->height(), c.height);
        EXPECT_EQ(screen->ControlWidget(Screen::ApplyButtonId)->y(), c.apply_top);
        EXPECT_EQ(screen->ControlWidget(Screen::ChooseConfigButton)->y(), c.config_button_top);
        EXPECT_EQ(screen->ControlWidget(Screen::LogoRow)->isVisible(), c.logo);
        EXPECT_EQ(screen->ControlWidget(Screen::ConfigRow)->isVisible(), c.config);
        // Centred in the main window.
        EXPECT_EQ(screen->y(), (540 - c.height) / 2);
    }
    EXPECT_EQ(screen->LogoRowText(), QStringLiteral("      small.png"));
    EXPECT_EQ(screen->ConfigRowText(), QStringLiteral("      dual-band.xml"));
    EXPECT_EQ(test::ToolTipShows(screen->ControlWidget(Screen::ConfigRow)->toolTip()),
              QString::fromStdString(kConfig));
    EXPECT_EQ(filters.front(),
              QStringLiteral("Image files (*.png *.jpg *.jpeg *.bmp);;PNG files (*.png);;JPEG "
                             "files (*.jpg *.jpeg);;BMP files (*.bmp)"));
    EXPECT_EQ(filters.back(), QStringLiteral("Files (*.xml)"));
    EXPECT_EQ(static_cast<CTButtonPicture*>(screen->ControlWidget(Screen::ChooseLogoButton))->text(),
              QStringLiteral("          Select"));
}

// Each kind of file dialog opens in the folder its last file came from, for the rest of the run (a
// screen made later included); the other kind's folder and a cancelled dialog change nothing.
TEST_F(CustomizationScreen, FileDialogsOpenWhereTheirKindWasLastChosen) {
    const QString logos = QString::fromStdString(work / "logos");
    const QString configs = QString::fromStdString(work / "configs");
    const QString other = QString::fromStdString(work / "other");
    struct Step {
        bool logo;
        QString chosen;  // empty: the dialog is cancelled
        QString start;   // where the dialog must open; "-" before anything of this test
    };
    const Step steps[] = {
        {true, logos + "/a.png", "-"},
        {false, configs + "/a.xml", "-"},
        {true, {}, logos},
        {false, other + "/b.xml", configs},
        {true, other + "/b.png", logos},
        {false, configs + "/c.xml", other},
        {true, logos + "/c.png", other},
        {false, {}, configs},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chosen.toStdString());
        if (step.logo)
            ChooseLogo(step.chosen.toStdString());
        else
            ChooseConfig(step.chosen.toStdString());
        ASSERT_FALSE(start_folders.empty());
        if (step.start != "-") {
            EXPECT_EQ(start_folders.back(), step.start);
        }
    }
    // A screen made later in the run opens where this one left off.
    Screen later(store, starter, &host);
    QString later_start;
    later.SetFileChooser([&](QWidget*, const QString&) {
        later_start = later.ChooserFolder();
        return QString();
    });
    later.OnChooseLogo();
    EXPECT_EQ(later_start, logos);
    later.OnChooseConfig();
    EXPECT_EQ(later_start, configs);
}

TEST_F(CustomizationScreen, ApplyDecidesTheModeAndAsksFirst) {
    const std::string small_logo = SaveImage("small.png", 229, 51);
    Click(Screen::ApplyButtonId);
    EXPECT_EQ(notes, std::vector<std::string>{"Please choose xml or logo info!"});
    EXPECT_EQ(screen->CurrentMode(), Screen::LogoOnly);

    struct Case {
        bool logo, config;
        int mode;
        const char* question;
    };
    const Case cases[] = {
        {true, true, 3, "Are you sure you want to submit logo and configration?"},
        {false, true, 2, "Are you sure you want to submit configration?"},
        {true, false, 1, "Are you sure you want to submit logo?"},
    };
    confirm = false;
    for (const Case& c : cases) {
        ShowRows(c.logo, small_logo, c.config);
        notes.clear();
        Click(Screen::ApplyButtonId);
        EXPECT_EQ(notes, std::vector<std::string>{c.question});
        // Set before the answer; a refusal sends nothing.
        EXPECT_EQ(screen->CurrentMode(), c.mode);
    }
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(catcher.starts, 0);

    // Enter and Escape neither apply nor close.
    QSignalSpy shown(screen, &Screen::ShowScreenRequested);
    notes.clear();
    QTest::keyClick(screen, Qt::Key_Return);
    QTest::keyClick(screen, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(screen->isVisible());
}

TEST_F(CustomizationScreen, LogoOnlySendsTheLogoAndStillCopiesTheLastConfiguration) {
    const std::string small_logo = SaveImage("small.png", 229, 51);
    ChooseConfig(kConfig);
    screen->RowMenu(Screen::ConfigRow)->actions().at(1)->trigger();  // "Delete"
    EXPECT_TRUE(screen->ConfigRowText().isEmpty());
    ChooseLogo(small_logo);
    QSignalSpy shown(screen, &Screen::ShowScreenRequested);
    Click(Screen::ApplyButtonId);
    QApplication::processEvents();

    EXPECT_EQ(catcher.starts, 1);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toInt(), 161);
    ASSERT_EQ(starter.started.size(), 2u);
    const std::string source = ReadFile(kConfig);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(starter.started[i].kind, 1);
        // A logo that fits is sent as chosen.
        EXPECT_EQ(starter.started[i].logo_path, small_logo);
        EXPECT_EQ(starter.started[i].para_path, work / "ModifyXml/" + DeviceXmlName(i == 0 ? kMacA : kMacB));
    }
    // A plain copy of the source.
    EXPECT_EQ(starter.para_bytes[0], source);
    EXPECT_EQ(Status(kMacA, &ap_info_stu::logo_status), Operating);
    EXPECT_EQ(Status(kMacA, &ap_info_stu::para_status), WaitOperate);
}

TEST_F(CustomizationScreen, LargeLogoIsCroppedAndACancelledCropLeavesNoLogo) {
    const std::string large = SaveImage("brand.png", 230, 51);
    AnswerCrop(false);
    ChooseLogo(large);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->LogoRowText().isEmpty());
    EXPECT_FALSE(screen->ControlWidget(Screen::LogoRow)->isVisible());
    EXPECT_EQ(screen->LogoPath(), large);

    AnswerCrop(true);
    ChooseLogo(large);
    const std::string cropped = screen->LogoPath();
    EXPECT_TRUE(cropped.starts_with(work / "ModifyPicture/brand-")) << cropped;
    EXPECT_EQ(QImage(QString::fromStdString(cropped)).size(), QSize(229, 51));
    EXPECT_EQ(screen->LogoRowText(),
              QStringLiteral("      ") + QFileInfo(QString::fromStdString(cropped)).fileName());
    EXPECT_EQ(test::ToolTipShows(screen->ControlWidget(Screen::LogoRow)->toolTip()),
              QString::fromStdString(cropped));

    // "Edit" crops the chosen logo again, whatever its size; cancelling it drops the logo.
    AnswerCrop(false);
    screen->RowMenu(Screen::LogoRow)->actions().at(0)->trigger();
    EXPECT_TRUE(screen->LogoRowText().isEmpty());
    EXPECT_TRUE(screen->isVisible());
}

// A FIFO chosen as the logo is refused with its reason; the image reader would wait on it for good.
TEST_F(CustomizationScreen, LogoThatIsAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = work / "logo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    // Releases a screen stuck on the FIFO, so that the fault fails the test instead of hanging it.
    std::thread guard([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ChooseLogo(fifo);
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "the screen waited on the FIFO";
    EXPECT_TRUE(screen->LogoPath().empty());
    EXPECT_TRUE(screen->LogoRowText().isEmpty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(fifo + ": not a regular file"), std::string::npos) << notes[0];
}

TEST_F(CustomizationScreen, ModificationChecksInTheirOrder) {
    // Nothing chosen.
    screen->OnModifyConfig();
    // Upper-case extension: accepted by the file dialog, refused here.
    const std::string upper = work / "CONFIG.XML";
    std::filesystem::copy_file(kConfig, upper);
    ChooseConfig(upper);
    Click(Screen::ConfigRow);
    // A configuration that cannot be read, once confirmed.
    ChooseConfig(work / "gone.xml");
    confirm = false;
    Click(Screen::ConfigRow);
    confirm = true;
    Click(Screen::ConfigRow);
    const std::vector<std::string> expected = {
        "Please select the xml file",
        "Modify file is not .xml file!",
        "Are you sure you want to modify configration?",
        "Are you sure you want to modify configration?",
        "Analysis xml settting error?",
    };
    EXPECT_EQ(notes, expected);
    EXPECT_TRUE(screen->SheetPath().empty());
    EXPECT_EQ(SheetOpened(), 0);
}

TEST_F(CustomizationScreen, SheetIsEditedWhileTheProgramKeepsRunningAndPersonalisesEachDevice) {
    ChooseConfig(kConfig);
    PrepareEdit({{1, "pppUser1", "alice"}, {2, "pppUser1", "bob"}, {1, "vid1", "101"}, {2, "vid1", "5000"}});

    // While the sheet program is open the screen is disabled and events are still handled.
    bool seen_waiting = false;
    bool seen_disabled = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        seen_waiting |= screen->WaitingForSheet();
        seen_disabled |= screen->WaitingForSheet() && !screen->isEnabled();
    });
    probe.start(20);
    Click(Screen::ConfigRow);
    probe.stop();
    EXPECT_TRUE(seen_waiting);
    EXPECT_TRUE(seen_disabled);
    EXPECT_TRUE(screen->isEnabled());
    EXPECT_EQ(notes, std::vector<std::string>{"Are you sure you want to modify configration?"});
    EXPECT_EQ(SheetOpened(), 1);
    ASSERT_FALSE(screen->SheetPath().empty());
    EXPECT_TRUE(screen->SheetPath().starts_with(work / "ModifyExcel/ExcelFiels")) << screen->SheetPath();
    // The program was given the exported sheet of the two devices.
    CWorkbook exported;
    ASSERT_TRUE(exported.Load(work / "exported.xlsx").Passed());
    EXPECT_EQ(exported.ReadStr(1, 0), kMacA);
    EXPECT_EQ(exported.ReadStr(2, 0), kMacB);

    // A value against the rules: its message, then the sheet opens again for correction.
    notes.clear();
    Click(Screen::ApplyButtonId);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Are you sure you want to submit configration?");
    EXPECT_NE(notes[1].find("The MAC:" + kMacB + " vid1 value:5000 is invalid."), std::string::npos)
        << notes[1];
    EXPECT_EQ(SheetOpened(), 2);
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(catcher.starts, 0);

    // Corrected: each device gets its own row.
    PrepareEdit({{1, "pppUser1", "alice"}, {2, "pppUser1", "bob"}, {1, "vid1", "101"}, {2, "vid1", "102"}});
    ApplyEditedSheet();
    EXPECT_EQ(catcher.starts, 1);
    ASSERT_EQ(starter.started.size(), 2u);
    ASSERT_EQ(screen->Rows().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& mac = i == 0 ? kMacA : kMacB;
        EXPECT_EQ(starter.started[i].kind, 2);
        EXPECT_EQ(starter.started[i].para_path, work / "ModifyXml/" + DeviceXmlName(mac));
        const std::string expected =
            ModifyConfigXmlBytes(screen->ConfigRecord().dualBand, screen->Rows()[i], ReadFile(kConfig));
        EXPECT_EQ(starter.para_bytes[i], expected);
        EXPECT_EQ(Status(mac, &ap_info_stu::para_status), Operating);
        EXPECT_EQ(Status(mac, &ap_info_stu::logo_status), WaitOperate);
    }
    EXPECT_NE(starter.para_bytes[0].find("\"alice\""), std::string::npos);
    EXPECT_NE(starter.para_bytes[1].find("\"bob\""), std::string::npos);
    EXPECT_NE(starter.para_bytes[1].find("\"102\""), std::string::npos);
}

// Rows go to the device their MAC cell names: a sheet sorted in the spreadsheet program sends each
// device its own values, and a row naming no selected device is refused with nothing sent.
TEST_F(CustomizationScreen, SheetRowsGoToTheDeviceTheirMacNames) {
    const std::string mac_header = "mac(*This column cannot be modified*)";
    const std::string kMacC = "C8:3A:35:A1:B2:C5";
    ChooseConfig(kConfig);
    PrepareEdit({{1, "pppUser1", "alice"}, {2, mac_header, kMacC}});
    Click(Screen::ConfigRow);
    notes.clear();
    Click(Screen::ApplyButtonId);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Are you sure you want to submit configration?",
                         "The MAC:" + kMacC + " in the batch sheet is not a selected device!"}));
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(catcher.starts, 0);

    // Sorted by the PPP user: B's row first.
    PrepareEdit(
        {{1, mac_header, kMacB}, {1, "pppUser1", "bob"}, {2, mac_header, kMacA}, {2, "pppUser1", "alice"}});
    ApplyEditedSheet();
    ASSERT_EQ(starter.started.size(), 2u);
    EXPECT_EQ(starter.started[0].para_path, work / "ModifyXml/" + DeviceXmlName(kMacA));
    EXPECT_NE(starter.para_bytes[0].find("\"alice\""), std::string::npos);
    EXPECT_EQ(starter.para_bytes[0].find("\"bob\""), std::string::npos);
    EXPECT_NE(starter.para_bytes[1].find("\"bob\""), std::string::npos);
}

// How the sheet program ended decides what the operator is told: a saved sheet says nothing, one
// left as exported (closed without saving, or saved in another format or folder) says so, and a
// program that failed or handed the file to an instance already running cannot have been used.
TEST_F(CustomizationScreen, TheSheetProgramsEndIsTold) {
    const std::string not_saved =
        "The batch sheet was not saved: each device gets the values it was prefilled with.";
    const struct {
        const char* what;
        std::string script;  // the sheet program's body; $1 is the sheet
        std::string note;    // after the question; empty for none
        std::string logged;  // in the diagnostic log; empty for nothing
    } cases[] = {
        {"saved", "sleep 0.3; cp \"$d/edit.xlsx\" \"$1\"", "", ""},
        {"closed without saving", "sleep 2.2", not_saved, ""},
        {"saved in another format and folder", "sleep 0.3; cp \"$1\" \"$d/sheet.ods\"; sleep 2", not_saved,
         ""},
        {"saved unchanged at once", "cp \"$1\" \"$d/copy\"; sleep 0.05; cat \"$d/copy\" > \"$1\"", not_saved,
         ""},
        {"non-zero status", "sleep 0.3; cp \"$d/edit.xlsx\" \"$1\"; exit 3", "Unable to open excel file!",
         "editor.sh exited with status 3 after "},
        {"ended by a signal", "kill -9 $$", "Unable to open excel file!",
         "editor.sh ended by a signal after "},
        {"handed to a running instance", "exit 0", "Unable to open excel file!",
         "without touching the sheet: it may have handed the file to an instance already running"},
    };
    const std::string log = work / "provix.log";
    const std::string log_before = DiagnosticLogPath();
    SetDiagnosticLogPath(log);
    PrepareEdit({{1, "pppUser1", "alice"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(work / "editor.sh", "#!/bin/sh\nd='" + work.Path() + "'\n" + c.script + "\n");
        std::filesystem::remove(log);
        ChooseConfig(kConfig);
        notes.clear();
        Click(Screen::ConfigRow);
        std::vector<std::string> expected = {"Are you sure you want to modify configration?"};
        if (!c.note.empty())
            expected.push_back(c.note);
        EXPECT_EQ(notes, expected);
        EXPECT_FALSE(screen->SheetPath().empty()) << "the sheet stays in force";
        EXPECT_TRUE(screen->isEnabled());
        const std::string logged = ReadFile(log);
        if (c.logged.empty())
            EXPECT_EQ(logged, "");
        else
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
    SetDiagnosticLogPath(log_before);
}

// While the sheet program runs, a line on the screen says what it waits for; it goes when the
// program ends.
TEST_F(CustomizationScreen, AWaitingLineShowsWhileTheSheetIsOpen) {
    const QWidget* line = screen->ControlWidget(Screen::WaitingLine);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());
    ChooseConfig(kConfig);
    PrepareEdit({{1, "pppUser1", "alice"}});
    QString shown;
    bool inside = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (screen->WaitingForSheet() && line->isVisible()) {
            shown = static_cast<const CTStaticGdiplus*>(line)->Text();
            inside = screen->rect().contains(line->geometry()) &&
                     !line->geometry().intersects(screen->ControlWidget(Screen::CancelButtonId)->geometry());
        }
    });
    probe.start(20);
    Click(Screen::ConfigRow);
    probe.stop();
    EXPECT_EQ(shown.toStdString(), "Waiting for the batch sheet to be closed\u2026");
    EXPECT_TRUE(inside) << "within the screen, clear of the buttons";
    EXPECT_FALSE(line->isVisible());
}

// Both name rows show they can be clicked; while a configuration goes unchanged to every device, a
// line beside its row says how to give each device its own values, and it goes once a sheet is in
// force or the configuration is deleted. The confirmation stays the described one.
TEST_F(CustomizationScreen, TheSheetCanBeFoundFromTheConfigurationRow) {
    for (int row : {Screen::LogoRow, Screen::ConfigRow})
        EXPECT_EQ(screen->ControlWidget(row)->cursor().shape(), Qt::PointingHandCursor) << row;

    const auto* hint = static_cast<const CTStaticGdiplus*>(screen->ControlWidget(Screen::SheetHint));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    const std::string small_logo = SaveImage("small.png", 229, 51);
    ShowRows(true, small_logo, false);
    EXPECT_FALSE(hint->isVisible()) << "a logo alone has no sheet";

    // Clear of every other control, with or without the logo row above it.
    for (bool logo : {false, true}) {
        SCOPED_TRACE(logo);
        ShowRows(logo, small_logo, true);
        ASSERT_TRUE(hint->isVisible());
        EXPECT_EQ(hint->Text().toStdString(),
                  "The same configuration goes to every device. Click its name to give each device its own "
                  "values.");
        EXPECT_TRUE(screen->rect().contains(hint->geometry()));
        for (int other :
             {Screen::ConfigLabel, Screen::ConfigRow, Screen::ChooseConfigButton, Screen::ImportHint,
              Screen::LowerLine, Screen::CancelButtonId, Screen::WaitingLine, Screen::FormatHint})
            EXPECT_FALSE(hint->geometry().intersects(screen->ControlWidget(other)->geometry())) << other;
        // The text, wrapped at the label's width, fits its height.
        const QRect needed =
            QFontMetrics(hint->TextFont())
                .boundingRect(QRect(0, 0, hint->width(), 1000), Qt::TextWordWrap, hint->Text());
        EXPECT_LE(needed.height(), hint->height());
        EXPECT_EQ(hint->StateTextColor(SkinNormal),
                  static_cast<const CTStaticGdiplus*>(screen->ControlWidget(Screen::WaitingLine))
                      ->StateTextColor(SkinNormal));
    }

    confirm = false;
    notes.clear();
    Click(Screen::ApplyButtonId);
    EXPECT_EQ(notes, std::vector<std::string>{"Are you sure you want to submit logo and configration?"});

    // A sheet in force: the hint goes, and stays away while another configuration is chosen.
    confirm = true;
    PrepareEdit({{1, "pppUser1", "alice"}});
    Click(Screen::ConfigRow);
    ASSERT_FALSE(screen->SheetPath().empty());
    EXPECT_FALSE(hint->isVisible());
    ChooseConfig(kConfig);
    EXPECT_FALSE(hint->isVisible());
    // Deleting the configuration ends the sheet; a new one brings the hint back.
    screen->OnDeleteConfig();
    EXPECT_FALSE(hint->isVisible());
    ChooseConfig(kConfig);
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(CustomizationScreen, NoSheetProgramIsReportedTwice) {
    WriteFile(work / "Setting.ini", "[Program]\nSheetEditor=" + work / "no-such-program" + "\n");
    ChooseConfig(kConfig);
    Click(Screen::ConfigRow);
    const std::vector<std::string> expected = {
        "Are you sure you want to modify configration?",
        "Open excel fail!",
        "Unable to open excel file!",
    };
    EXPECT_EQ(notes, expected);
    // The export has put a sheet in force all the same.
    EXPECT_FALSE(screen->SheetPath().empty());
    EXPECT_TRUE(screen->isEnabled());
}

}  // namespace
}  // namespace provix

namespace provix {
namespace {

// Every text the screen and the crop dialog show has its Chinese in the shipped language file.
TEST(CustomizationTexts, ChineseCoversTheScreenAndItsNotes) {
    // The file as it is shipped, read from the sources.
    InitLanguage(std::string(PROVIX_TEST_DATA) + "/../../resources/");
    LoadLanguage("Chinese");
    ASSERT_EQ(CurrentLanguage(), "Chinese");
    const char* texts[] = {
        "Device Customization",
        "Logo Customization",
        "Default Configuration Modify",
        "Supported formats: JPG, PNG, JPEG |\\nMaximum size: 10KB",
        "Import pre-configured file for batch\\ndeployment",
        "Select",
        "Edit",
        "Delete",
        "Cancel",
        "Apply",
        "Please select the xml file",
        "Modify file is not .xml file!",
        "Are you sure you want to modify configration?",
        "Analysis xml settting error?",
        "Create excel fields Info error!",
        "Unable to open excel file!",
        "Obtaining excel format information is incorrect!",
        "Are you sure you want to submit logo and configration?",
        "Are you sure you want to submit configration?",
        "Are you sure you want to submit logo?",
        "Please choose xml or logo info!",
        "Open excel fail!",
        "Failed to load the excel file!",
        "Modify New Xml file fail!",
        "Image Cropping",
        "Supports mouse dragging of the original image and the cropping area,\\nand supports zooming in/out "
        "display via the scroll wheel.",
        "Image loading failed!Please confirm that the file format is correct (supports PNG / JPG / BMP).",
        "Current image %u \u00d7 %u,less than 229\u00d751 pixel",
        "It will be saved at its original dimensions without cropping.",
        "The cropped image could not be saved:\\n%s",
        "The batch sheet is too large.",
        "The batch sheet is damaged:",
        "The MAC:%s has no row in the batch sheet!",
        "The MAC:%s in the batch sheet is not a selected device!",
        "The MAC:%s has more than one row in the batch sheet!",
        "A row of the batch sheet has values but no MAC!",
        "The batch sheet was not saved: each device gets the values it was prefilled with.",
        "Waiting for the batch sheet to be closed\u2026",
        "The same configuration goes to every device. Click its name to give each device its own values.",
        "Image files",
        "PNG files",
        "JPEG files",
        "BMP files",
        "Fit",
        "Ctrl+wheel or Fit sizes the frame; all of it is scaled to 229\u00d751.",
        "The configuration value %s is not UTF-8 text: it would reach the devices changed although nobody "
        "edited it! Please save the configuration file as UTF-8.",
        "The MAC:%s %s is not UTF-8 text: it would reach the device changed although nobody edited it!",
        "The MAC:%s %s is invalid. Please check that the following rules are met:it must not contain control "
        "characters such as line breaks or tabs!",
    };
    std::vector<std::string> missing;
    for (const char* text : texts) {
        // The English comes back, its line breaks made, when there is no translation.
        std::string english = text;
        for (std::size_t at; (at = english.find("\\n")) != std::string::npos;)
            english.replace(at, 2, "\n");
        if (TranslateText(text) == english)
            missing.push_back(text);
    }
    // The Chinese interface keeps the logo filter's Chinese names.
    EXPECT_EQ(
        CDeviceCustomizationDlg::LogoFilter().toStdString(),
        "图片文件 (*.png *.jpg *.jpeg *.bmp);;PNG 文件 (*.png);;JPEG 文件 (*.jpg *.jpeg);;BMP 文件 (*.bmp)");
    LoadLanguage("English");
    EXPECT_TRUE(missing.empty()) << missing.front();
}

}  // namespace
}  // namespace provix
