// Which row of the master sheet a device gets, and whether a saved state still fits an edited sheet.
#include "core/station/StationRows.h"

#include <gtest/gtest.h>

namespace provix {
namespace {

// kOwner is named in row 4, while kFirst and kSecond are named in no row, so they can only be
// given free rows.
const std::string kOwner = "02:50:00:00:00:09";
const std::string kFirst = "02:50:00:00:00:01";
const std::string kSecond = "02:50:00:00:00:02";

// Rows 2 to 5: row 4 names kOwner, the others are free.
std::vector<MasterRow> Sheet() {
    // A row with an empty MAC text counts as free; the third member is left empty because row
    // choice never reads it.
    std::vector<MasterRow> rows;
    for (int row = 2; row <= 5; ++row) {
        rows.push_back({row, row == 4 ? kOwner : "", {}});
    }
    return rows;
}

// Only mac and row are set on each device, because row choice and the binding checks use nothing
// else.
StationState BoundTo(std::vector<std::pair<std::string, int>> bindings) {
    StationState state;
    for (const auto& [mac, row] : bindings) {
        StationDevice device;
        device.mac = mac;
        device.row = row;
        state.devices.push_back(device);
    }
    return state;
}

// No row, whether from a full sheet or a refusal, becomes 0, so each case compares one plain int.
int RowNumber(const MasterRow* row) {
    return row ? row->row : 0;
}

// Rows 2, 3 and 5 are free, and row 4 belongs to kOwner alone. The cases show that a device's own
// binding or named row comes before any free row. They also show that rows bound to other devices
// are skipped, and that row 4 is never handed out, even when it is the only row not yet bound.
TEST(StationRows, EachDeviceGetsItsOwnBoundOrFirstFreeRow) {
    const std::vector<MasterRow> rows = Sheet();
    const struct {
        const char* what;
        StationState state;
        std::string mac;
        int row;  // 0: none left
    } cases[] = {
        {"a new device takes the first free row", {}, kFirst, 2},
        {"the owner takes its own row, free ones first or not", {}, kOwner, 4},
        {"a bound device keeps its row", BoundTo({{kFirst, 3}}), kFirst, 3},
        {"a row bound to another device is not free", BoundTo({{kFirst, 2}}), kSecond, 3},
        {"the owner's row is never given as free", BoundTo({{kFirst, 2}, {kSecond, 3}}), "02:50:00:00:00:03",
         5},
        {"none left", BoundTo({{kFirst, 2}, {kSecond, 3}, {"02:50:00:00:00:03", 5}}), "02:50:00:00:00:04", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RowNumber(RowFor(rows, c.state, c.mac)), c.row) << c.what;
    }
    // The free rows are 2, 3 and 5, giving 3. Binding kFirst to row 2 leaves 3 and 5, giving 2,
    // and kOwner's binding to its own row 4 takes no free row.
    EXPECT_EQ(FreeRowsLeft(rows, {}), 3u);
    EXPECT_EQ(FreeRowsLeft(rows, BoundTo({{kFirst, 2}, {kOwner, 4}})), 2u);
}

// kFirst on free row 2 and kOwner on the row that names it both agree with the sheet, so the state
// passes.
TEST(StationRows, BindingsMustStillHoldInTheEditedSheet) {
    std::vector<MasterRow> rows = Sheet();
    EXPECT_TRUE(CheckBindings(rows, BoundTo({{kFirst, 2}, {kOwner, 4}})).Passed());

    const struct {
        const char* what;
        StationState state;
        std::string message;
    } refused[] = {
        {"a bound row that is gone", BoundTo({{kFirst, 9}}),
         "row 9 of the master sheet, bound to 02:50:00:00:00:01, is gone or empty"},
        {"a bound row that now names another device", BoundTo({{kFirst, 4}}),
         "row 4 of the master sheet was bound to 02:50:00:00:00:01 but now names 02:50:00:00:00:09"},
        {"a device bound to a free row whose MAC was typed into another", BoundTo({{kOwner, 2}}),
         "02:50:00:00:00:09 is bound to row 2 but row 4 of the master sheet names it"},
    };
    // The sheet stays unchanged in every case. Each refusal comes from the saved binding alone,
    // and its message names both the row and the MAC involved.
    for (const auto& c : refused) {
        EXPECT_EQ(CheckBindings(rows, c.state).message, c.message) << c.what;
    }
}

}  // namespace
}  // namespace provix
