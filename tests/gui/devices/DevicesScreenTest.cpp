/*
 * Exercises the devices screen through real Qt widgets and events. Once per suite, solid-colour
 * skin pictures are written into a temporary folder. Each fixture then seeds a database store with
 * three devices, builds the screen on fake monitor timers whose firing is routed into the screen's
 * monitor, and shows it. Tests click cells and header sections, sample pixels to tell which
 * picture was drawn, post operation-start events and advance fake time to drive monitoring, then
 * check ticks, counters, notes, reports and whether the controls are enabled. Tests that switch
 * language files set English back before they return.
 */
#include "../../core/devices/FakeMonitorTimers.h"
#include "../ui/SkinImageFiles.h"
#include "../ui/ToolTipText.h"
#include "core/devices/CSqlManagement.h"
#include "core/language/Translation.h"
#include "core/protocol/TransmitThread.h"
#include "core/report/OperationReport.h"
#include "core/settings/AppSettings.h"
#include "gui/devices/CDevicesControlDlg.h"
#include "gui/devices/CNoteDlg.h"
#include "gui/devices/DeviceGridHeader.h"
#include "gui/devices/DeviceGridImages.h"
#include "gui/devices/DeviceGridView.h"
#include "gui/devices/DeviceSelectionReceiver.h"
#include "gui/devices/OperationStartEvent.h"
#include "gui/ui/CTButtonPicture.h"
#include "gui/ui/CTStaticGdiplus.h"
#include "support/CsvReader.h"
#include "support/EnvironmentGuard.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace provix {
namespace {

using test::FakeMonitorTimers;
using test::PixelOf;
using test::TempFolder;

// Each grid picture in its own colour, so that a grab shows which one was drawn.
const QColor kUnselect(120, 120, 120);
const QColor kSelect(0, 160, 0);
const QColor kPartSelect(0, 0, 200);
const QColor kSuccess(0, 200, 100);
const QColor kError(220, 0, 0);
const QColor kOperating(230, 180, 0);

// Stored out of MAC order (B, A, C). The grid sorts by MAC, so grid row 1 is kMacs[1], row 2 is
// kMacs[0] and row 3 is kMacs[2].
const std::string kMacs[] = {"02:50:00:00:00:0B", "02:50:00:00:00:0A", "02:50:00:00:00:0C"};

// Records every queue the screen hands over, one entry per SetDevices call, so a test can check
// both how many hand-overs happened and what each one held.
struct Receiver : DeviceSelectionReceiver {
    void SetDevices(SelectionQueue queue) override { received.push_back(std::move(queue)); }
    std::vector<SelectionQueue> received;
};

class DevicesScreen : public ::testing::Test {
protected:
    // Runs once for the whole suite. The six pictures are written under Skin/ below the temporary
    // folder, and the folder itself, with a trailing slash, is what LoadSkinPaths is given.
    static void SetUpTestSuite() {
        skin_dir = new QTemporaryDir;
        const QString skin = skin_dir->filePath("Skin/");
        const std::pair<const char*, QColor> pictures[] = {
            {"unselect.bmp", kUnselect}, {"select.bmp", kSelect}, {"part_select.bmp", kPartSelect},
            {"success.bmp", kSuccess},   {"error.bmp", kError},   {"operating.bmp", kOperating},
        };
        // Each role gets a 24x24 picture in its own flat colour. A single sampled pixel then tells
        // which picture a cell or the header box shows.
        for (const auto& [name, colour] : pictures)
            test::WriteSolidImage(skin + name, QSize(24, 24), colour);
        LoadSkinPaths(skin_dir->path().toStdString() + "/");
    }
    static void TearDownTestSuite() {
        // Points the skin at a folder that does not exist before the temporary one is deleted, so
        // nothing later reads pictures from a removed path.
        LoadSkinPaths("/nonexistent/");
        delete skin_dir;
        skin_dir = nullptr;
    }

    // The store is seeded before RebuildFromStore, so the grid starts with exactly three rows. The
    // window must be shown and exposed before visualRect positions and pixel grabs mean anything.
    void SetUp() override {
        screen.SetAdapterText("veth test adapter");
        for (const std::string& mac : kMacs) {
            ap_discover_stu device;
            device.mac = mac;
            ASSERT_TRUE(store.SaveDevice(device));
        }
        // A fake timer firing with some id is delivered to the screen's monitor as if a real timer
        // with that id had elapsed. Advance() therefore drives monitoring synchronously.
        timers.fire = [this](int id) { screen.Monitor().OnTimer(id); };
        screen.SetOperationScreens(&customization, &antitheft);
        screen.RebuildFromStore();
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    }
    // Drops any queued answer for the note dialog, so it cannot answer a note in the next test.
    void TearDown() override { CNoteDlg::ClearNextAnswer(); }

    DeviceGridView& View() { return *screen.View(); }

    // Centre of a body cell (grid row 1..n) in viewport coordinates.
    QPoint CellCentre(int row, int column) {
        // The helpers count grid rows from 1 while model rows start at 0. For example,
        // CellCentre(1, 0) is the centre of model index (0, 0).
        return View().visualRect(View().model()->index(row - 1, column)).center();
    }
    // Where a cell's picture is drawn: its left margin plus half a picture, vertically centred.
    QPoint PicturePoint(int row, int column) {
        const QRect cell = View().visualRect(View().model()->index(row - 1, column));
        // The 12 is half of the 24-pixel picture. A cell starting at x = 0 is sampled at x =
        // kCellMargin + 12, in the middle of its picture.
        return QPoint(cell.left() + DeviceGridView::kCellMargin + 12, cell.center().y());
    }
    QColor HeaderBoxColour() {
        DeviceGridHeader& header = *View().Header();
        // The tick box is drawn in header section 0 at the same margin as the body pictures, and
        // is sampled at half the header height.
        return PixelOf(header, QPoint(header.sectionViewportPosition(0) + DeviceGridView::kCellMargin + 12,
                                      DeviceGridView::kHeaderHeight / 2));
    }
    void ClickCell(int row, int column) {
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, CellCentre(row, column));
    }
    void ClickHeader(int column) {
        DeviceGridHeader& header = *View().Header();
        // Clicks the horizontal middle of the section at half the header height, so the click
        // always lands inside the chosen column whatever its width.
        const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                        DeviceGridView::kHeaderHeight / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
    }
    void MoveMouse(QWidget* widget, QPoint at) {
        // Sent straight to the widget with no button held. Hover tracking runs without a real
        // pointer and without a pointer-grab race.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    // A customization of the first and third rows that ends, the first applied and the third failed;
    // the report is written as monitoring ends.
    void EndCustomizationOfRowsOneAndThree() {
        // Any non-null object serves as the sender. A start posted without a sender is ignored, as
        // the monitoring test checks.
        QObject sender;
        ClickCell(1, 0);
        ClickCell(3, 0);
        QTest::mouseClick(screen.CustomizationButton(), Qt::LeftButton);
        // The book is shared with the posted start event, which may outlive this helper's stack
        // frame.
        auto book = std::make_shared<OperationReportBook>(kCustomizeOperation, KIND_PARA);
        PostOperationStart(&screen, WM_CUSTOMIZE_START, &sender, book);
        QCoreApplication::processEvents();
        store.SetParaStatus(kMacs[1], OperateSuccess);  // the first row: the grid is sorted by MAC
        store.SetParaStatus(kMacs[2], OperateFail);
        // Three seconds of fake time is enough for the status poll and the watch tick that ends
        // monitoring, as timed in the monitoring test. The report is written when monitoring ends.
        timers.Advance(3000);
    }
    // Each control must be enabled. ControlsDisabled is not simply the negation: it needs every
    // control disabled, whereas a negation would also hold with only one disabled.
    bool ControlsEnabled() {
        return screen.AntiTheftButton()->isEnabled() && screen.CustomizationButton()->isEnabled() &&
               screen.ChangeButton()->isEnabled() && View().isEnabled();
    }
    bool ControlsDisabled() {
        return !screen.AntiTheftButton()->isEnabled() && !screen.CustomizationButton()->isEnabled() &&
               !screen.ChangeButton()->isEnabled() && !View().isEnabled();
    }

    // Declaration order matters. The store's initializer uses folder, so folder comes first. The
    // screen is declared last so it is destroyed first, while the store, timers and receivers it
    // points to still exist.
    static QTemporaryDir* skin_dir;
    TempFolder folder;
    CSqlManagement store{folder / "data.db"};
    FakeMonitorTimers timers;
    Receiver customization;
    Receiver antitheft;
    CDevicesControlDlg screen{&store, &timers};
};

QTemporaryDir* DevicesScreen::skin_dir = nullptr;

// A language file that blanks texts on purpose ("[~NullInfoVallo~]") leaves the screen's controls with
// their template texts, as the window translation does.
TEST(DevicesScreenLanguage, BlankTranslationsKeepTheTemplateTexts) {
    // Only EXPECT checks are used before the language is reset, so the reset at the end runs even
    // when a check fails.
    TempFolder folder;
    test::WriteFile(folder / "Languages/Blank.lng",
                    "[ProgramOutStr]\nchange=[~NullInfoVallo~]\ndevice customization=[~NullInfoVallo~]\n"
                    "anti-theft protection=[~NullInfoVallo~]\ndevices=[~NullInfoVallo~]\n");
    // Languages are looked up in the Languages folder below the path given here, which is why
    // Blank.lng is written there.
    InitLanguage(folder.Path() + "/");
    LoadLanguage("Blank");
    {
        // The block destroys the screen before the language is switched back, so no widget
        // outlives the blank translation.
        CSqlManagement store{folder / "data.db"};
        FakeMonitorTimers timers;
        CDevicesControlDlg screen{&store, &timers};
        EXPECT_EQ(screen.ChangeButton()->text(), "Change");
        EXPECT_EQ(screen.CustomizationButton()->text(), "Device Customization");
        EXPECT_EQ(screen.AntiTheftButton()->text(), "Anti-Theft Protection");
    }
    // Restores the default language folder and English for the tests that follow, which expect
    // English texts.
    InitLanguage(std::string());
    LoadLanguage("English");
}

TEST_F(DevicesScreen, GridGeometryAndRowsAfterScan) {
    EXPECT_EQ(View().Header()->height(), 38);
    EXPECT_FALSE(View().showGrid());
    // Fixed pixel widths of the tick, number, MAC and last columns, in that order.
    const int widths[] = {63, 232, 341, 127};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(View().columnWidth(column), widths[column]) << column;
    ASSERT_EQ(View().model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(View().rowHeight(row), 48) << row;
    // Sorted by MAC, numbered from 1.
    EXPECT_EQ(View().model()->index(0, 1).data().toString(), "1");
    EXPECT_EQ(View().model()->index(0, 2).data().toString(), "02:50:00:00:00:0A");
    EXPECT_EQ(View().model()->index(2, 2).data().toString(), "02:50:00:00:00:0C");
    EXPECT_EQ(View().model()->headerData(2, Qt::Horizontal).toString(), "MAC Address");
    // Nothing is ticked after a rebuild, so both the first row's box and the header box show the
    // unselect picture.
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(1, 0)), kUnselect);
    EXPECT_EQ(HeaderBoxColour(), kUnselect);
}

TEST_F(DevicesScreen, AdapterLabelShowsSeventyCharactersAndTooltipTheWhole) {
    // 29 characters of prefix plus 60 x's already pass 70. The label keeps "NIC:" plus the first
    // 70 characters, while the tooltip carries the whole string.
    const std::string text =
        "Intel(R) Ethernet Connection " + std::string(60, 'x') + " (eth7) 00:11:22:33:44:55";
    screen.SetAdapterText(text);
    EXPECT_EQ(screen.AdapterLabel()->Text(), "NIC:" + QString::fromStdString(text.substr(0, 70)));
    EXPECT_EQ(test::ToolTipShows(screen.AdapterLabel()->toolTip()), QString::fromStdString(text));
    // An adapter's description comes from the system, and is drawn as its own characters.
    const std::string markup = "<b>eth7</b> <img src=/tmp/x.png>";
    // The tooltip must show the markup as literal text. If the tags were interpreted, the bold and
    // the image would replace the characters and the comparison would fail.
    screen.SetAdapterText(markup);
    EXPECT_EQ(test::ToolTipShows(screen.AdapterLabel()->toolTip()), QString::fromStdString(markup));
}

TEST_F(DevicesScreen, ClicksOnHeaderBoxAndRowsThroughTheView) {
    // With nothing ticked, clicking the header box ticks all three rows, and the header box turns
    // to the select picture.
    ClickHeader(0);
    EXPECT_EQ(screen.Grid().TickedCount(), 3);
    EXPECT_EQ(screen.TickedCountLabel()->Text(), "3");
    EXPECT_EQ(HeaderBoxColour(), kSelect);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(2, 0)), kSelect);

    ClickCell(2, 0);
    EXPECT_EQ(screen.Grid().TickedCount(), 2);
    // IsTicked takes the same 1-based row as ClickCell. Row 2 is the one just unticked, while rows
    // 1 and 3 stay ticked.
    EXPECT_FALSE(screen.Grid().IsTicked(2));
    EXPECT_EQ(screen.TickedCountLabel()->Text(), "2");
    // Two of three ticked gives the part-select picture in the header box.
    EXPECT_EQ(HeaderBoxColour(), kPartSelect);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(2, 0)), kUnselect);

    // Cells outside the tick column leave the ticks alone.
    ClickCell(1, 2);
    ClickCell(3, 3);
    ClickHeader(1);
    EXPECT_EQ(screen.Grid().TickedCount(), 2);

    // With some rows ticked, the header box clears all of them rather than ticking the rest.
    ClickHeader(0);  // some ticked: unticks all
    EXPECT_EQ(screen.Grid().TickedCount(), 0);
    EXPECT_EQ(HeaderBoxColour(), kUnselect);
}

TEST_F(DevicesScreen, MacHeaderSortsAfterTheFirstClick) {
    ClickCell(1, 0);
    // The grid is already ascending by MAC, so the first click keeps 0A on top. The list is
    // rebuilt, though, which drops the tick made just before.
    ClickHeader(2);
    EXPECT_EQ(View().model()->index(0, 2).data().toString(), "02:50:00:00:00:0A");
    EXPECT_EQ(screen.Grid().TickedCount(), 0);  // rebuilt
    // The second click flips the order to descending, so 0C comes first. Numbering still starts at
    // 1 from the top row.
    ClickHeader(2);
    EXPECT_EQ(View().model()->index(0, 2).data().toString(), "02:50:00:00:00:0C");
    EXPECT_EQ(View().model()->index(0, 1).data().toString(), "1");
    EXPECT_EQ(screen.Grid().SortColumn(), 2);
    EXPECT_FALSE(screen.Grid().SortIndicatorAscending());
}

TEST_F(DevicesScreen, HoverHighlightsTheRowAndHandOverClickableColumns) {
    struct Case {
        int row;
        int column;
        Qt::CursorShape cursor;
    };
    // Only the tick column (0) and column 3 are clickable and get the hand cursor. The number and
    // MAC columns keep the arrow.
    const Case cases[] = {{1, 0, Qt::PointingHandCursor},
                          {2, 1, Qt::ArrowCursor},
                          {2, 2, Qt::ArrowCursor},
                          {3, 3, Qt::PointingHandCursor}};
    for (const Case& c : cases) {
        MoveMouse(View().viewport(), CellCentre(c.row, c.column));
        EXPECT_EQ(View().HoverRow(), c.row - 1);
        EXPECT_EQ(View().viewport()->cursor().shape(), c.cursor) << c.row << "," << c.column;
        const QPoint text_area = CellCentre(c.row, 1);
        const QPoint other_row = CellCentre(c.row == 1 ? 2 : 1, 1);
        // Sampled 100 px right of column 1's centre, still inside its 232 px width. The hovered
        // row's background is light grey (242) and any other row stays white.
        EXPECT_EQ(PixelOf(*View().viewport(), QPoint(text_area.x() + 100, text_area.y())),
                  QColor(242, 242, 242));
        EXPECT_EQ(PixelOf(*View().viewport(), QPoint(other_row.x() + 100, other_row.y())),
                  QColor(255, 255, 255));
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(View().viewport(), &leave);
    EXPECT_EQ(View().HoverRow(), -1);
    // After the pointer leaves, no row is hovered any more. The header keeps its hand cursor.
    EXPECT_EQ(View().Header()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(DevicesScreen, OperationButtonWithNothingTickedShowsTheNoteOnly) {
    QSignalSpy shown(&screen, &CDevicesControlDlg::ShowScreenRequested);
    QString note_text;
    // The click blocks inside the modal note's own event loop. This zero-delay timer runs from
    // that loop, reads the note's text and accepts it so the click can return; if no note were
    // active, note_text would stay empty.
    QTimer::singleShot(0, [&] {
        if (auto* note = qobject_cast<CNoteDlg*>(QApplication::activeModalWidget())) {
            note_text = note->note;
            note->accept();
        }
    });
    QTest::mouseClick(screen.AntiTheftButton(), Qt::LeftButton);
    EXPECT_EQ(note_text, "Please select the devices!");
    // With nothing ticked, no screen switch is requested and the receiver gets nothing.
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(antitheft.received.empty());
}

TEST_F(DevicesScreen, OperationButtonsHandOverACopyOfTheTickedDevices) {
    struct Case {
        CTButtonPicture* button;
        Receiver* receiver;
        int screen_id;
    };
    // 163 and 162 are the screen ids each button asks to be shown, checked against the signal's
    // first argument.
    const Case cases[] = {{screen.AntiTheftButton(), &antitheft, 163},
                          {screen.CustomizationButton(), &customization, 162}};
    // Rows are ticked in the order 3 then 1, but the queue comes out in grid order: 0A (row 1)
    // before 0C (row 3).
    ClickCell(3, 0);
    ClickCell(1, 0);
    for (const Case& c : cases) {
        QSignalSpy shown(&screen, &CDevicesControlDlg::ShowScreenRequested);
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_EQ(shown.count(), 1);
        EXPECT_EQ(shown.at(0).at(0).toInt(), c.screen_id);
        // Each receiver gets exactly one queue from its own button. The anti-theft case is not
        // repeated by the customization click.
        ASSERT_EQ(c.receiver->received.size(), 1u);
        EXPECT_EQ(c.receiver->received[0], (SelectionQueue{{"02:50:00:00:00:0A"}, {"02:50:00:00:00:0C"}}));
    }
    // The screen keeps its own queue for monitoring.
    EXPECT_EQ(screen.Grid().Selection().size(), 2u);
}

// WCAG's contrast ratio of two colours, 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
    // Each sRGB channel is linearised and weighted into a luminance between 0 and 1. White on
    // black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The disabled "Change" stays readable on its image, as the disabled Cancel text (146,146,157) is on
// white (3.1); the enabled one keeps its red.
TEST_F(DevicesScreen, DisabledChangeTextCanBeRead) {
    // PROVIX_STAGE_DIR is the staged build output. The skin picture is read from there, and its
    // centre pixel serves as the background the disabled text sits on.
    const QImage image(QStringLiteral(PROVIX_STAGE_DIR "/Skin/change_btn_normal.png"));
    ASSERT_FALSE(image.isNull()) << "the build draws the skin";
    const QColor tint = image.pixelColor(image.width() / 2, image.height() / 2);
    const CTButtonPicture* change = screen.ChangeButton();
    EXPECT_GE(Contrast(change->StateTextColor(SkinDisabled), tint), 3.0)
        << change->StateTextColor(SkinDisabled).name().toStdString() << " on " << tint.name().toStdString();
    // The disabled text must contrast at least as well as the reference grey (146,146,157) does on
    // white.
    EXPECT_GE(Contrast(change->StateTextColor(SkinDisabled), tint),
              Contrast(QColor(146, 146, 157), Qt::white));
    EXPECT_EQ(change->StateTextColor(SkinNormal), QColor(216, 34, 40));
}

TEST_F(DevicesScreen, ChangeAsksForTheAdapterScreenAndClearsTicks) {
    QSignalSpy change(&screen, &CDevicesControlDlg::ChangeAdapterRequested);
    // Ticks everything first, so the test shows that Change clears the ticks and resets the header
    // box.
    ClickHeader(0);
    QTest::mouseClick(screen.ChangeButton(), Qt::LeftButton);
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(screen.Grid().TickedCount(), 0);
    EXPECT_EQ(screen.Grid().HeaderState(), kHeaderNoneTicked);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(1, 0)), kUnselect);
}

TEST_F(DevicesScreen, MonitorsAnOperationStartedByAPostedEvent) {
    QObject sender;
    ClickCell(1, 0);
    ClickCell(2, 0);
    QTest::mouseClick(screen.AntiTheftButton(), Qt::LeftButton);

    // A start without a sender is no operation.
    PostOperationStart(&screen, WM_ANTITHEFT_START, nullptr);
    // Processing events delivers the posted start synchronously, so the checks below see its
    // effect.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_FALSE(timers.AnyRunning());

    // Statuses are cleared before the real start, so only what the test sets below counts for this
    // operation.
    ASSERT_TRUE(store.ResetAllStatuses());
    PostOperationStart(&screen, WM_ANTITHEFT_START, &sender);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ControlsDisabled());
    // Both ticked devices are marked in progress, so the first poll draws the operating picture.
    for (const std::string& mac : {kMacs[0], kMacs[1]})
        store.SetAntiTheftStatus(mac, Operating);

    // After one second the first row's status column shows operating. The ticks have already been
    // cleared by the start.
    timers.Advance(1000);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(1, 3)), kOperating);
    EXPECT_EQ(screen.Grid().TickedCount(), 0);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(1, 0)), kUnselect);

    store.SetAntiTheftStatus(kMacs[0], OperateSuccess);
    store.SetAntiTheftStatus(kMacs[1], OperateSuccess);
    timers.Advance(2000);  // poll and count at 2 s, watch tick at 3 s
    // Both devices succeeded, so the success counter reads 2, the fail counter 0, monitoring stops
    // and no fake timer is left running.
    EXPECT_EQ(screen.SuccessCountLabel()->Text(), "2");
    EXPECT_EQ(screen.FailCountLabel()->Text(), "0");
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(1, 3)), kSuccess);
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(2, 3)), kSuccess);
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_FALSE(timers.AnyRunning());
    EXPECT_FALSE(screen.Monitor().IsMonitoring());
}

TEST_F(DevicesScreen, AnEndedOperationLeavesItsReportOrANoteWhyNot) {
    const struct {
        const char* what;
        bool blocked;
    } cases[] = {{"written", false}, {"blocked by a file where Reports/ belongs", true}};
    // Both cases share one screen. The second run ticks rows 1 and 3 again, since monitoring
    // clears the ticks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work("devices-report");
        if (c.blocked)
            test::WriteFile(work / "Reports", "not a folder");
        screen.SetReportFolders(work.Path(), work.Path());
        std::vector<std::string> notes;
        CNoteDlg::SetAnswerHook([&notes](const CNoteDlg& note) {
            notes.push_back(note.note.toStdString());
            return QDialog::Accepted;
        });
        EndCustomizationOfRowsOneAndThree();
        CNoteDlg::SetAnswerHook(nullptr);
        ASSERT_FALSE(screen.Monitor().IsMonitoring());
        EXPECT_TRUE(ControlsEnabled());
        if (c.blocked) {
            ASSERT_EQ(notes.size(), 1u);
            // rfind with position 0 tests that the note starts with the given prefix. The note
            // must also name the blocked path.
            EXPECT_EQ(notes[0].rfind("The report could not be written:\n", 0), 0u) << notes[0];
            EXPECT_NE(notes[0].find(work / "Reports"), std::string::npos) << notes[0];
            continue;
        }
        EXPECT_TRUE(notes.empty());
        EXPECT_TRUE(screen.OpenReportButton()->isEnabled());
        // The first three bytes of the file are dropped before parsing. Only the two operated
        // devices appear, in grid order, with kMacs[0] absent because it was never ticked.
        const auto rows = test::ReadCsvTable(test::ReadFile(screen.LastReport()).substr(3));
        ASSERT_EQ(rows.size(), 2u) << screen.LastReport();
        EXPECT_EQ(rows[0].at("MAC"), kMacs[1]);
        EXPECT_EQ(rows[0].at("Result"), "Success");
        EXPECT_EQ(rows[1].at("MAC"), kMacs[2]);
        EXPECT_EQ(rows[1].at("Result"), "Failed");
        EXPECT_EQ(rows[1].at("Configuration status"), "Operate fail");
    }
    // The first report stays the one to open: the failed one replaced nothing.
    EXPECT_TRUE(screen.OpenReportButton()->isEnabled());
}

// "Open report" starts the desktop's program for CSV files on the report just written. The screen
// finds that program itself in the desktop's associations (mimeapps.list, desktop entries) and starts
// it directly, so the desktop here is a private one whose CSV program, first on PATH, writes down
// what it was given. Without a program that can be started the operator gets a note.
TEST_F(DevicesScreen, OpenReportStartsTheDesktopsProgramForCsvFilesOnTheReport) {
    TempFolder work("devices-open-report");
    // No Setting.ini there: no sheet program of the program's own stands before the desktop's.
    screen.SetReportFolders(work.Path(), work.Path());
    EndCustomizationOfRowsOneAndThree();
    ASSERT_FALSE(screen.Monitor().IsMonitoring());
    ASSERT_TRUE(screen.OpenReportButton()->isEnabled());
    const std::string report = screen.LastReport();
    ASSERT_TRUE(std::filesystem::is_regular_file(report)) << report;

    TempFolder desktop("devices-open-report-desktop");
    const std::string opened = desktop / "opened";
    std::filesystem::create_directories(desktop / "bin");
    // Renamed into place whole, so that the test never reads it half written.
    const std::string part = opened + ".part";
    test::WriteFile(desktop / "bin/report-viewer", "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + part +
                                                       "' && mv '" + part + "' '" + opened + "'\n");
    // owner_all makes the script executable, so it can be started by name through PATH.
    std::filesystem::permissions(desktop / "bin/report-viewer", std::filesystem::perms::owner_all);
    test::EnvironmentGuard environment;
    // The private bin folder is put first on PATH, so report-viewer resolves to the script.
    const std::string path = desktop / "bin:" + qEnvironmentVariable("PATH").toStdString();
    environment.Set("PATH", path.c_str());
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_CONFIG_DIRS", "config-dirs"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_DATA_DIRS", "data-dirs"},
                                                           {"XDG_CACHE_HOME", "cache"}};
    // Every XDG configuration, data and cache location points inside the private desktop folder,
    // so the user's real associations cannot take part.
    for (const auto& [name, folder_name] : folders)
        environment.Set(name, (desktop / folder_name).c_str());
    environment.Set("XDG_CURRENT_DESKTOP", nullptr);

    const struct {
        const char* what;
        const char* exec;  // the CSV program's desktop entry; null for none
        bool opens;
    } cases[] = {
        {"nothing set up for CSV files", nullptr, false},
        {"a CSV program that is not installed", "no-such-report-viewer %f", false},
        {"the desktop's CSV program", "report-viewer --view %f", true},
    };
    // The cases build on each other. The first writes no association files, the second writes them
    // with a missing program, and the third overwrites both files with a program that exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.exec != nullptr) {
            std::filesystem::create_directories(desktop / "data/applications");
            std::filesystem::create_directories(desktop / "config");
            test::WriteFile(desktop / "data/applications/viewer.desktop",
                            "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=text/csv;\nExec=" +
                                std::string(c.exec) + "\n");
            test::WriteFile(desktop / "config/mimeapps.list",
                            "[Default Applications]\ntext/csv=viewer.desktop\n");
        }
        std::vector<std::string> notes;
        CNoteDlg::SetAnswerHook([&notes](const CNoteDlg& note) {
            notes.push_back(note.note.toStdString());
            return QDialog::Accepted;
        });
        QTest::mouseClick(screen.OpenReportButton(), Qt::LeftButton);
        CNoteDlg::SetAnswerHook(nullptr);
        if (!c.opens) {
            // Both an absent association and a program that cannot be started give exactly one
            // note with the same text.
            EXPECT_EQ(notes, std::vector<std::string>{"Unable to open the report!"});
            continue;
        }
        EXPECT_TRUE(notes.empty());
        // Bound only against a hang; the program ends as soon as it has written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 10000));
        // The script prints each argument on its own line. %f must have been replaced by the
        // report's path, with --view kept before it.
        EXPECT_EQ(test::ReadFile(opened), "--view\n" + report + "\n");
    }
}

TEST_F(DevicesScreen, CustomizeStartWithADeviceThatNeverAnswersStopsAtFifteenSeconds) {
    QObject sender;
    // Only row 3 (kMacs[2]) is ticked, and it stays in progress for the whole test.
    ClickCell(3, 0);
    QTest::mouseClick(screen.CustomizationButton(), Qt::LeftButton);
    PostOperationStart(&screen, WM_CUSTOMIZE_START, &sender);
    QCoreApplication::processEvents();
    store.SetParaStatus(kMacs[2], Operating);
    // At 14 s of fake time the operation is still running. The next second reaches the 15 s limit,
    // which stops monitoring and enables the controls again.
    timers.Advance(14000);
    EXPECT_TRUE(ControlsDisabled());
    timers.Advance(1000);
    EXPECT_TRUE(ControlsEnabled());
    // The stopped device keeps its last drawn status, operating.
    EXPECT_EQ(PixelOf(*View().viewport(), PicturePoint(3, 3)), kOperating);
}

TEST_F(DevicesScreen, CountersShowLargeNumbersWhole) {
    for (int n = 0; n < 1200; ++n) {
        ap_discover_stu device;
        char mac[18];
        // Each MAC is built from n's high and low bytes. For example, n = 1100 gives
        // "02:51:00:00:04:4C", so all 1200 MACs are distinct and do not clash with the fixture's
        // three.
        std::snprintf(mac, sizeof mac, "02:51:00:00:%02X:%02X", n >> 8, n & 0xFF);
        device.mac = mac;
        ASSERT_TRUE(store.SaveDevice(device));
        // The first 1100 succeed and the remaining 100 fail in transmission, which the fail
        // counter counts.
        ASSERT_TRUE(store.SetAntiTheftStatus(mac, n < 1100 ? OperateSuccess : TransmitFail));
    }
    screen.RefreshList(false, true, kMacColumn);
    EXPECT_EQ(screen.SuccessCountLabel()->Text(), "1100");
    EXPECT_EQ(screen.FailCountLabel()->Text(), "100");
    // Every text of the row fits its label, and the labels follow each other without overlap.
    int previous_right = 0;
    for (const QObject* child : screen.children()) {
        const auto* label = qobject_cast<const CTStaticGdiplus*>(child);
        // The counter row is identified by its labels sitting at y = 63. Hidden labels are
        // skipped.
        if (label == nullptr || label->isHidden() || label->y() != 63)
            continue;
        EXPECT_GE(label->width(), QFontMetrics(label->TextFont()).horizontalAdvance(label->Text()))
            << label->Text().toStdString();
        EXPECT_GE(label->x(), previous_right) << label->Text().toStdString();
        previous_right = label->x() + label->width();
    }
    // At least one label must have been found on that row, or the loop above checked nothing.
    EXPECT_GT(previous_right, 0);
}

// The counter row at one, two, three and four digits in both shipped languages: every text is drawn
// whole in its own rectangle, no rectangle overlaps the next, and between the end of one text and the
// start of the next there is at least a space ("100 devices", never "100devices").
TEST(DevicesScreenCounters, CountsAndWordsNeverRunTogether) {
    // 1009 devices are enough for the largest case, 1000 + 9.
    TempFolder folder;
    CSqlManagement store{folder / "data.db"};
    std::vector<std::string> macs;
    for (int n = 0; n < 1009; ++n) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:52:00:00:%02X:%02X", n >> 8, n & 0xFF);
        ap_discover_stu device;
        device.mac = mac;
        ASSERT_TRUE(store.SaveDevice(device));
        macs.push_back(mac);
    }
    struct Case {
        int success;
        int fail;
    };
    // Together the cases put one, two, three and four digits into both counters.
    const Case cases[] = {{0, 9}, {9, 100}, {100, 0}, {1000, 9}, {9, 1000}};
    // The language files as they are shipped, read from the sources.
    InitLanguage(std::string(PROVIX_TEST_DATA) + "/../../resources/");
    // Reads the shipped language files from the source tree, relative to the test data folder.
    for (const char* language : {"English", "Chinese"}) {
        LoadLanguage(language);
        ASSERT_EQ(CurrentLanguage(), language);
        FakeMonitorTimers timers;
        CDevicesControlDlg screen{&store, &timers};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(c.success) + "/" +
                         std::to_string(c.fail));
            // Statuses are reset in every case, so only the first success + fail devices carry a
            // status.
            ASSERT_TRUE(store.ResetAllStatuses());
            for (int n = 0; n < c.success + c.fail; ++n)
                ASSERT_TRUE(store.SetAntiTheftStatus(macs[n], n < c.success ? OperateSuccess : TransmitFail));
            screen.RefreshList(false, true, kMacColumn);
            ASSERT_EQ(screen.SuccessCountLabel()->Text(), QString::number(c.success));
            ASSERT_EQ(screen.FailCountLabel()->Text(), QString::number(c.fail));

            std::vector<const CTStaticGdiplus*> row;
            for (const QObject* child : screen.children()) {
                const auto* label = qobject_cast<const CTStaticGdiplus*>(child);
                if (label != nullptr && !label->isHidden() && label->y() == 63)
                    row.push_back(label);
            }
            // Sorting by x gives the left-to-right order. Five labels are expected, with the
            // success count second and the fail count fourth.
            std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
            ASSERT_EQ(row.size(), 5u);
            EXPECT_EQ(row[1], screen.SuccessCountLabel());
            EXPECT_EQ(row[3], screen.FailCountLabel());
            for (std::size_t i = 0; i < row.size(); ++i) {
                const QFontMetrics metrics(row[i]->TextFont());
                const QString text = row[i]->Text();
                SCOPED_TRACE(text.toStdString());
                EXPECT_GE(row[i]->width(), metrics.horizontalAdvance(text));
                if (i == 0)
                    continue;
                const CTStaticGdiplus& before = *row[i - 1];
                const int before_right = before.x() + before.width();
                EXPECT_GE(row[i]->x(), before_right);
                // Where the text before ends, its own trailing blanks counted as part of the gap.
                const int ink_end =
                    before.x() + QFontMetrics(before.TextFont()).horizontalAdvance(before.Text().trimmed());
                EXPECT_GE(row[i]->x() - ink_end, metrics.horizontalAdvance(QLatin1Char(' ')));
            }
        }
    }
    // Restores the default language folder and English for the tests that follow.
    InitLanguage(std::string());
    LoadLanguage("English");
}

TEST(DeviceGridImagesTest, WhiteIsTransparentAndAMissingPictureKeepsTheOthersInPlace) {
    QTemporaryDir dir;
    QImage boxed(24, 24, QImage::Format_RGB32);
    boxed.fill(Qt::white);
    // A 12x12 coloured square is placed in the middle of a white 24x24 picture.
    for (int y = 6; y < 18; ++y)
        for (int x = 6; x < 18; ++x)
            boxed.setPixelColor(x, y, kSelect);
    const QString boxed_path = dir.filePath("select.bmp");
    ASSERT_TRUE(boxed.save(boxed_path));
    const QString large_path = test::WriteSolidImage(dir.filePath("error.png"), QSize(48, 48), kError);

    DeviceGridImages images;
    // Each load reports whether it succeeded. The missing file fails on its own and leaves its
    // slot empty, while the other roles still load.
    EXPECT_TRUE(images.Load(IMG_SELECT, boxed_path));
    EXPECT_FALSE(images.Load(IMG_PART_SELECT, dir.filePath("missing.bmp")));
    EXPECT_TRUE(images.Load(IMG_ERROR, large_path));

    // White pixels become fully transparent, while the coloured centre keeps its colour.
    EXPECT_EQ(images.Image(IMG_SELECT).pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(images.Image(IMG_SELECT).pixelColor(12, 12), kSelect);
    EXPECT_TRUE(images.Image(IMG_PART_SELECT).isNull());
    // The 48x48 picture is scaled down to the 24x24 cell size and keeps its colour.
    EXPECT_EQ(images.Image(IMG_ERROR).size(), QSize(24, 24));
    EXPECT_EQ(images.Image(IMG_ERROR).pixelColor(12, 12), kError);
    // IMG_NONE and an out-of-range role both give a null image.
    EXPECT_TRUE(images.Image(IMG_NONE).isNull());
    EXPECT_TRUE(images.Image(-1).isNull());
}

// Without the skin's pictures the ticks and results must still show, each in a look of its own.
TEST(DeviceGridImagesTest, MissingPicturesAreDrawnPlainAndTellTheRolesApart) {
    // Pointing the skin at a folder that does not exist forces every role onto its drawn fallback.
    LoadSkinPaths("/nonexistent-provix-folder/");
    DeviceGridImages images;
    std::vector<QImage> drawn;
    for (GridImage role :
         {IMG_UNSELECT, IMG_SELECT, IMG_PART_SELECT, IMG_SUCCESS, IMG_ERROR, IMG_OPERATING}) {
        const QImage& image = images.Image(role);
        ASSERT_FALSE(image.isNull()) << role;
        EXPECT_EQ(image.size(), QSize(DeviceGridImages::kSize, DeviceGridImages::kSize));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += image.pixelColor(x, y).alpha() > 128;
        // More than 20 pixels with alpha above 128 means something visible was actually drawn.
        EXPECT_GT(opaque, 20) << role;
        // Each fallback must differ from every one drawn before it, so no two roles look alike.
        for (const QImage& other : drawn)
            EXPECT_NE(image, other) << role;
        drawn.push_back(image);
    }
}

}  // namespace
}  // namespace provix
