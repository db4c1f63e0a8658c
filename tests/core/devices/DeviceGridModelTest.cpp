/*
 * Tests DeviceGridModel as a grid of device rows with a tick column, a three-state header box,
 * status and result icons and sortable header columns. Most tests fill the grid straight from
 * records through FillGrid with a null store, drive it with OnGridClick and then check ticks,
 * counts and images row by row. The DeviceGridStore fixture instead backs the grid with a
 * CSqlManagement database in a temporary folder, so RefreshList reads rows, results and statuses
 * from it and header clicks re-sort. The last test checks in which order rebuilds and edits notify
 * the observers about_to_rebuild, rebuilt and changed.
 */
#include "core/devices/CSqlManagement.h"
#include "core/devices/DeviceGridModel.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace provix {
namespace {

using test::TempFolder;

// Builds a MAC from the low 16 bits of n as two upper-case hex bytes, so n = 300 (0x12C) gives
// "02:50:00:00:01:2C"; values above 65535 wrap, so distinct MACs hold only below that.
std::string MacOf(int n) {
    // Room for the 17 characters of six hex pairs with colons plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "02:50:00:00:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

// Each status defaults to WaitOperate, which the status-icon test shows gives no icon when all
// three are waiting.
ap_info_stu Record(const std::string& mac, int para = WaitOperate, int logo = WaitOperate,
                   int antitheft = WaitOperate) {
    ap_info_stu info;
    info.mac = mac;
    info.para_status = para;
    info.logo_status = logo;
    info.antitheft_status = antitheft;
    return info;
}

// Only the MAC differs between saved devices, since the date is the same for every one.
ap_discover_stu Discovered(const std::string& mac) {
    ap_discover_stu device;
    device.mac = mac;
    device.date = "2024-03-06 10:00:00";
    return device;
}

// Numbers rows from 1 so that row r holds MacOf(r), letting tests compare grid.Mac(r) with
// MacOf(r).
std::vector<ap_info_stu> Devices(int count) {
    std::vector<ap_info_stu> list;
    for (int n = 1; n <= count; ++n)
        list.push_back(Record(MacOf(n)));
    return list;
}

// Grid rows are 1-based, so the scan runs from 1 to RowCount and returns ticked rows in ascending
// order, the form the expected lists use.
std::vector<int> TickedRows(const DeviceGridModel& grid) {
    std::vector<int> ticked;
    for (int row = 1; row <= grid.RowCount(); ++row)
        if (grid.IsTicked(row))
            ticked.push_back(row);
    return ticked;
}

// A click position as given to OnGridClick: row 0 is the header row and column 0 the tick column.
struct Click {
    int row;
    int column;
};

// One table row: the name becomes the test name, clicks run in order, ticked lists expected rows
// ascending, and header_state also indexes the header image table.
struct TickCase {
    const char* name;
    int rows;
    std::vector<Click> clicks;
    std::vector<int> ticked;
    int header_state;
};

class TickRules : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickRules, ClicksGiveTicksCountAndHeaderBox) {
    const TickCase& c = GetParam();
    DeviceGridModel grid(nullptr);
    grid.FillGrid(Devices(c.rows));
    for (const Click& click : c.clicks)
        grid.OnGridClick(click.row, click.column);

    EXPECT_EQ(TickedRows(grid), c.ticked);
    EXPECT_EQ(grid.TickedCount(), static_cast<int>(c.ticked.size()));
    EXPECT_EQ(grid.HeaderState(), c.header_state);
    // Indexed by header state, so the test relies on none, all and some ticked being 0, 1 and 2.
    const GridImage header_image[] = {IMG_UNSELECT, IMG_SELECT, IMG_PART_SELECT};
    EXPECT_EQ(grid.HeaderImage(), header_image[c.header_state]);
    for (int row = 1; row <= grid.RowCount(); ++row)
        EXPECT_EQ(grid.TickImage(row), grid.IsTicked(row) ? IMG_SELECT : IMG_UNSELECT) << "row " << row;
}

// The last lambda turns each case name into the test name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    DeviceGrid, TickRules,
    ::testing::Values(
        TickCase{"OneRowPartial", 3, {{2, 0}}, {2}, kHeaderSomeTicked},
        TickCase{"EveryRowOneByOne", 3, {{1, 0}, {2, 0}, {3, 0}}, {1, 2, 3}, kHeaderAllTicked},
        TickCase{"AllThenUntickOne", 3, {{1, 0}, {2, 0}, {3, 0}, {2, 0}}, {1, 3}, kHeaderSomeTicked},
        TickCase{"AllThenUntickAll", 2, {{1, 0}, {2, 0}, {2, 0}, {1, 0}}, {}, kHeaderNoneTicked},
        TickCase{"HeaderTicksAll", 4, {{0, 0}}, {1, 2, 3, 4}, kHeaderAllTicked},
        TickCase{"HeaderTwiceUnticksAll", 4, {{0, 0}, {0, 0}}, {}, kHeaderNoneTicked},
        TickCase{"HeaderWithSomeTickedUnticksAll", 4, {{1, 0}, {3, 0}, {0, 0}}, {}, kHeaderNoneTicked},
        TickCase{"HeaderAllThenUntickOne", 3, {{0, 0}, {3, 0}}, {1, 2}, kHeaderSomeTicked},
        TickCase{"HeaderOnEmptyGrid", 0, {{0, 0}}, {}, kHeaderNoneTicked},
        TickCase{"SingleRowIsAll", 1, {{1, 0}}, {1}, kHeaderAllTicked},
        // Only column 0 ticks; the "No." header and other cells leave the ticks alone.
        TickCase{
            "OtherCellsChangeNothing", 3, {{2, 0}, {0, 1}, {1, 1}, {1, 2}, {3, 3}}, {2}, kHeaderSomeTicked},
        TickCase{"RowsOutsideTheGridIgnored", 2, {{3, 0}, {-1, 0}, {1, 0}, {99, 0}}, {1}, kHeaderSomeTicked},
        // Far more rows than the old fixed capacity of 1023.
        TickCase{"BeyondOldCapacity",
                 1500,
                 {{0, 0}, {1500, 0}},
                 [] {
                     // The header click ticks all 1500 rows, then clicking row 1500 unticks it,
                     // leaving rows 1 to 1499 and a partly ticked header.
                     std::vector<int> rows;
                     for (int row = 1; row < 1500; ++row)
                         rows.push_back(row);
                     return rows;
                 }(),
                 kHeaderSomeTicked}),
    [](const auto& info) { return std::string(info.param.name); });

// FillGrid rebuilds from scratch: the earlier tick-all is gone and row numbers follow the new
// list.
TEST(DeviceGrid, FillGridRestartsTicksAndNumbersRowsInOrder) {
    DeviceGridModel grid(nullptr);
    grid.FillGrid(Devices(3));
    grid.OnGridClick(0, 0);
    grid.FillGrid(Devices(2));
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.TickedCount(), 0);
    EXPECT_EQ(grid.HeaderState(), kHeaderNoneTicked);
    EXPECT_TRUE(TickedRows(grid).empty());
    EXPECT_EQ(grid.Mac(1), MacOf(1));
    EXPECT_EQ(grid.Mac(2), MacOf(2));
    // A row past the end gives an empty MAC rather than failing.
    EXPECT_EQ(grid.Mac(3), "");
    // A rebuild after ticking all must not leave a stale "all ticked" header behind: one click ticks.
    grid.OnGridClick(1, 0);
    EXPECT_EQ(grid.HeaderState(), kHeaderSomeTicked);
}

// The queue follows row order, not click order: clicks on rows 4, 1 and 3 give MACs 1, 3 and 4.
TEST(DeviceGrid, SelectionQueueFollowsGridOrderOfTickedRows) {
    DeviceGridModel grid(nullptr);
    grid.FillGrid(Devices(5));
    for (int row : {4, 1, 3})
        grid.OnGridClick(row, 0);
    const SelectionQueue& queue = grid.BuildSelectionQueue();
    EXPECT_EQ(queue, (SelectionQueue{{MacOf(1)}, {MacOf(3)}, {MacOf(4)}}));

    // Rebuilding replaces the previous queue instead of appending to it.
    grid.OnGridClick(1, 0);
    EXPECT_EQ(grid.BuildSelectionQueue(), (SelectionQueue{{MacOf(3)}, {MacOf(4)}}));
    grid.OnGridClick(0, 0);  // some ticked: unticks all
    EXPECT_TRUE(grid.BuildSelectionQueue().empty());
}

// Each known result has its own image; values outside them, such as -1 and 4, fall back to
// IMG_NONE.
TEST(DeviceGrid, ResultImages) {
    const std::pair<int, GridImage> cases[] = {
        {ResultSuccess, IMG_SUCCESS},
        {ResultFailed, IMG_ERROR},
        {ResultInProgress, IMG_OPERATING},
        {ResultNone, IMG_NONE},
        {-1, IMG_NONE},
        {4, IMG_NONE},
    };
    for (const auto& [result, image] : cases)
        EXPECT_EQ(ResultImage(result), image) << "result " << result;
}

// One icon sums up three statuses: all waiting gives none, a failure such as TransmitFail or
// LockcodeMismatch gives error, Operating or TransmitFinish gives operating even beside a success,
// and success alone gives success.
TEST(DeviceGrid, StatusIconsFromStatusesOfEachRecord) {
    struct Case {
        int para, logo, antitheft;
        GridImage image;
    };
    const Case cases[] = {
        {WaitOperate, WaitOperate, WaitOperate, IMG_NONE},
        {WaitOperate, WaitOperate, OperateSuccess, IMG_SUCCESS},  // anti-theft alone
        {OperateSuccess, Operating, WaitOperate, IMG_OPERATING},
        {TransmitFail, WaitOperate, WaitOperate, IMG_ERROR},
        {WaitOperate, WaitOperate, LockcodeMismatch, IMG_ERROR},
        {TransmitFinish, WaitOperate, WaitOperate, IMG_OPERATING},
    };
    std::vector<ap_info_stu> list;
    for (const Case& c : cases)
        list.push_back(Record(MacOf(static_cast<int>(list.size()) + 1), c.para, c.logo, c.antitheft));
    DeviceGridModel grid(nullptr);
    grid.FillGrid(list);
    for (int row = 1; row <= grid.RowCount(); ++row)
        EXPECT_EQ(grid.StatusImage(row), cases[row - 1].image) << "row " << row;

    // ClearStatusIcons resets the icon of every row to none without a rebuild.
    grid.ClearStatusIcons();
    for (int row = 1; row <= grid.RowCount(); ++row)
        EXPECT_EQ(grid.StatusImage(row), IMG_NONE) << "row " << row;
}

// MACs are compared as exact strings, so wrong case, a trailing space or an empty string match
// nothing; with MacOf(2) also in row 11 only row 2 changes. Every call unticks all rows and resets
// the header, whether or not a row matched.
TEST(DeviceGrid, UpdateRowStatusMatchesExactMacAndUnticksEverything) {
    struct Case {
        const char* mac;
        int changed_row;  // 0: no row matches
    };
    const Case cases[] = {
        {"02:50:00:00:00:02", 2},
        {"02:50:00:00:00:0a", 0},  // case matters: rows hold upper-case MACs
        {"02:50:00:00:00:02 ", 0},
        {"", 0},
    };
    // A fresh list and grid per case keep one case's icon out of the next.
    for (const Case& c : cases) {
        std::vector<ap_info_stu> list = Devices(10);
        list.push_back(Record(MacOf(2)));  // a duplicate: only the first row changes
        DeviceGridModel grid(nullptr);
        grid.FillGrid(list);
        grid.OnGridClick(1, 0);
        grid.OnGridClick(2, 0);
        grid.UpdateRowStatus(c.mac, ResultSuccess);
        for (int row = 1; row <= grid.RowCount(); ++row)
            EXPECT_EQ(grid.StatusImage(row), row == c.changed_row ? IMG_SUCCESS : IMG_NONE)
                << c.mac << " row " << row;
        EXPECT_TRUE(TickedRows(grid).empty()) << c.mac;
        EXPECT_EQ(grid.TickedCount(), 0) << c.mac;
        EXPECT_EQ(grid.HeaderState(), kHeaderNoneTicked) << c.mac;
    }
}

// ClearTicks resets the ticks and the header state but keeps the status icons.
TEST(DeviceGrid, ClearTicksKeepsIcons) {
    DeviceGridModel grid(nullptr);
    grid.FillGrid({Record(MacOf(1), WaitOperate, WaitOperate, OperateSuccess), Record(MacOf(2))});
    grid.OnGridClick(0, 0);
    grid.ClearTicks();
    EXPECT_TRUE(TickedRows(grid).empty());
    EXPECT_EQ(grid.HeaderImage(), IMG_UNSELECT);
    EXPECT_EQ(grid.StatusImage(1), IMG_SUCCESS);
    // The next header click ticks all again (the header state was cleared too).
    grid.OnGridClick(0, 0);
    EXPECT_EQ(grid.TickedCount(), 2);
}

// A store filled in discovery order B, D, A, C so that sorting is visible.
class DeviceGridStore : public ::testing::Test {
protected:
    // Saves in the order B, D, A, C; a failed save stops the fixture before any test body runs.
    void SetUp() override {
        for (const char* mac :
             {"02:50:00:00:00:0B", "02:50:00:00:00:0D", "02:50:00:00:00:0A", "02:50:00:00:00:0C"})
            ASSERT_TRUE(store.SaveDevice(Discovered(mac)));
    }

    // Takes the last character of each row's MAC, so "ABCD" means rows ascending by MAC and a
    // device ending in "01" shows as '1'.
    std::string Order() const {
        std::string order;
        for (int row = 1; row <= grid.RowCount(); ++row)
            order += grid.Mac(row).back();
        return order;
    }

    // Members start in declaration order: the folder before the store whose file lies in it, and
    // the store before the grid holding its address.
    TempFolder folder;
    CSqlManagement store{folder / "data.db"};
    DeviceGridModel grid{&store};
};

// Ties keep MAC order in both directions: B and C both have ResultNone and stay B before C whether
// the result column is ascending (ADBC) or descending (BCDA).
TEST_F(DeviceGridStore, HeaderSortClicks) {
    // The result column is written by monitoring; D failed, A succeeded, B and C have none.
    ASSERT_TRUE(store.SetResult("02:50:00:00:00:0D", ResultFailed));
    ASSERT_TRUE(store.SetResult("02:50:00:00:00:0A", ResultSuccess));
    ASSERT_TRUE(store.SetResult("02:50:00:00:00:0B", ResultNone));
    ASSERT_TRUE(store.SetResult("02:50:00:00:00:0C", ResultNone));

    struct Step {
        Click click;
        const char* order;
        int indicator_column;
        bool indicator_ascending;
        bool next_ascending;
    };
    // After a scan the grid is sorted ascending by MAC; the first header click repeats that
    // direction, later ones alternate, whichever sortable column is clicked.
    const Step steps[] = {
        {{0, 2}, "ABCD", 2, true, false}, {{0, 2}, "DCBA", 2, false, true}, {{0, 3}, "ADBC", 3, true, false},
        {{0, 3}, "BCDA", 3, false, true}, {{0, 1}, "BCDA", 3, false, true},  // "No." does not sort
        {{0, 0}, "BCDA", 3, false, true}, {{2, 2}, "BCDA", 3, false, true},  // body cells do not sort
    };
    // Rebuilds from the store by MAC; SortAscending still gives ascending here, so the first
    // header click below sorts ascending again.
    grid.RefreshList(true, grid.SortAscending(), kMacColumn);
    EXPECT_EQ(Order(), "ABCD");
    for (const Step& step : steps) {
        grid.OnGridClick(step.click.row, step.click.column);
        SCOPED_TRACE(testing::Message() << "click " << step.click.row << "," << step.click.column);
        EXPECT_EQ(Order(), step.order);
        // SortColumn and SortIndicatorAscending describe the sort on show, while SortAscending is
        // the direction the next header click will use; clicks on "No." or body cells change none
        // of them.
        EXPECT_EQ(grid.SortColumn(), step.indicator_column);
        EXPECT_EQ(grid.SortIndicatorAscending(), step.indicator_ascending);
        EXPECT_EQ(grid.SortAscending(), step.next_ascending);
    }
}

// A sort rebuilds the rows and drops every tick, while a click on the "No." header keeps all four.
TEST_F(DeviceGridStore, SortingRebuildsAndLosesTicks) {
    grid.RefreshList(true, true, kMacColumn);
    grid.OnGridClick(0, 0);
    grid.OnGridClick(0, 1);  // not a sort: ticks stay
    EXPECT_EQ(grid.TickedCount(), 4);
    grid.OnGridClick(0, 2);
    EXPECT_EQ(grid.TickedCount(), 0);
    EXPECT_TRUE(TickedRows(grid).empty());
    EXPECT_EQ(grid.HeaderState(), kHeaderNoneTicked);
}

// RefreshList without rebuild only recounts from the store: A's anti-theft success makes one
// success, B's TransmitFail and C's LockcodeMismatch make two failures, and rows, icons and ticks
// stay as they were.
TEST_F(DeviceGridStore, CountsWithoutRebuildKeepRowsAndTicks) {
    grid.RefreshList(true, true, kMacColumn);
    grid.OnGridClick(1, 0);
    ASSERT_TRUE(store.SetAntiTheftStatus("02:50:00:00:00:0A", OperateSuccess));
    ASSERT_TRUE(store.SetParaStatus("02:50:00:00:00:0B", TransmitFail));
    ASSERT_TRUE(store.SetAntiTheftStatus("02:50:00:00:00:0C", LockcodeMismatch));
    ASSERT_TRUE(store.SaveDevice(Discovered("02:50:00:00:00:01")));  // counted, not shown yet

    // Passing false for ascending without a rebuild does not flip the indicator, as checked below.
    grid.RefreshList(false, false, kMacColumn);
    EXPECT_EQ(grid.SuccessCount(), 1);
    EXPECT_EQ(grid.FailCount(), 2);
    EXPECT_EQ(Order(), "ABCD");
    EXPECT_EQ(grid.StatusImage(1), IMG_NONE);  // icons change only by polls or a rebuild
    EXPECT_EQ(TickedRows(grid), std::vector<int>{1});
    // The rows are still ascending, and so is the indicator.
    EXPECT_TRUE(grid.SortIndicatorAscending());

    // "01" sorts before "0A", so the new device comes first and A and B move to rows 2 and 3,
    // whose icons now come from the stored statuses.
    grid.RefreshList(true, true, kMacColumn);
    EXPECT_EQ(Order(), "1ABCD");
    EXPECT_EQ(grid.StatusImage(2), IMG_SUCCESS);
    EXPECT_EQ(grid.StatusImage(3), IMG_ERROR);

    // Sorted by status, a recount by MAC (as monitoring does) leaves the indicator on Status.
    grid.OnGridClick(0, kStatusColumn);
    grid.RefreshList(false, grid.SortAscending(), kMacColumn);
    EXPECT_EQ(grid.SortColumn(), kStatusColumn);
    EXPECT_TRUE(grid.SortIndicatorAscending());
}

// With a null store a rebuild empties the grid instead of keeping the rows from FillGrid, and both
// counts stay zero.
TEST(DeviceGrid, NoStoreGivesEmptyGridAndZeroCounts) {
    DeviceGridModel grid(nullptr);
    grid.FillGrid(Devices(2));
    grid.RefreshList(true, true, kMacColumn);
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.SuccessCount(), 0);
    EXPECT_EQ(grid.FailCount(), 0);
}

// "<0>3cc": about_to_rebuild still sees 0 rows, rebuilt sees 3, then the tick click and the status
// update each fire changed once.
TEST(DeviceGrid, ObserversSeeRebuildsAndChanges) {
    DeviceGridModel grid(nullptr);
    std::string events;
    grid.about_to_rebuild = [&] { events += "<" + std::to_string(grid.RowCount()); };
    grid.rebuilt = [&] { events += ">" + std::to_string(grid.RowCount()); };
    grid.changed = [&] { events += "c"; };
    grid.FillGrid(Devices(3));
    grid.OnGridClick(1, 0);
    grid.UpdateRowStatus(MacOf(1), ResultFailed);
    EXPECT_EQ(events, "<0>3cc");
}

}  // namespace
}  // namespace provix
