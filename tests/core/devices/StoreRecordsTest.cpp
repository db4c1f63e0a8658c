// The engine's records as the program keeps them: each payload's status in its own column of the
// store, and the reports believed in the daily logs below the chosen folder.
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/frame/EtherFrame.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

const std::string kMac = "C8:3A:35:A1:B2:C3";

// Members are built in declaration order, so the temporary folder exists before the store opens
// its database file in it, and the store exists before the records object, which is given the
// store and the folder path as the root for its logs.
class StoreRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(store.IsOpen()); }

    // Reads the rows through the store's own query sorted by MAC and returns the first, or a
    // default-built row when none exist; the three counts it fills are discarded. With only kMac
    // stored, the first row is that device.
    ap_info_stu Row() {
        std::vector<ap_info_stu> list;
        int count = 0, successes = 0, failures = 0;
        store.QueryDevices(list, count, successes, failures, true, kSortByMac);
        return list.empty() ? ap_info_stu{} : list.front();
    }

    test::TempFolder folder;
    CSqlManagement store{folder / "data.db"};
    StoreRecords records{store, folder.Path()};
};

TEST_F(StoreRecordsTest, EachModuleWritesItsOwnColumnAndNoOther) {
    const struct {
        std::uint16_t module;
        std::vector<int> expected;  // configuration, logo, anti-theft
    } cases[] = {
        {MODULE_PARA, {OperateSuccess, WaitOperate, WaitOperate}},
        {MODULE_LOGO, {WaitOperate, OperateSuccess, WaitOperate}},
        {MODULE_JSON, {WaitOperate, WaitOperate, OperateSuccess}},
    };
    // Each round adds the same MAC again, so the expected vectors hold only if adding it anew
    // leaves all three status columns at WaitOperate; otherwise the previous round's success would
    // still show in its column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_TRUE(records.AddDevice({kMac, "2026-12-12 10:00:00", "ssid", "ssid-5G", "key", "key5"}));
        EXPECT_TRUE(records.SetStatus(kMac, c.module, OperateSuccess));
        const ap_info_stu row = Row();
        EXPECT_EQ((std::vector<int>{row.para_status, row.logo_status, row.antitheft_status}), c.expected);
    }
    EXPECT_FALSE(records.SetStatus(kMac, MODULE_DISCOVER, OperateSuccess)) << "no column for discovery";
    EXPECT_FALSE(records.SetStatus("00:00:00:00:00:09", MODULE_PARA, OperateSuccess)) << "no such device";
}

TEST_F(StoreRecordsTest, DevicesAreCountedClearedAndTheirStatusesReset) {
    ASSERT_TRUE(records.AddDevice({kMac, "2026-12-12 10:00:00", "", "", "", ""}));
    ASSERT_TRUE(records.AddDevice({"C8:3A:35:A1:B2:C4", "2026-12-12 10:00:00", "", "", "", ""}));
    EXPECT_EQ(records.Count(), 2);
    records.SetStatus(kMac, MODULE_LOGO, TransmitFail);
    EXPECT_TRUE(records.ResetStatuses());
    EXPECT_EQ(Row().logo_status, WaitOperate);
    EXPECT_TRUE(records.Clear());
    EXPECT_EQ(records.Count(), 0);
}

// The log tree below folder/Log is walked recursively and only file names are compared, so the
// test checks that one success and one failure file appear in whatever dated subfolders hold them,
// and that the refused discovery report writes no file at all.
TEST_F(StoreRecordsTest, ReportsGoToTheDailyLogsBelowTheFolderGiven) {
    EXPECT_TRUE(records.LogReport(kMac, MODULE_PARA, true));
    EXPECT_TRUE(records.LogReport(kMac, MODULE_JSON, false));
    EXPECT_FALSE(records.LogReport(kMac, MODULE_DISCOVER, true)) << "discovery is no payload";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "Log"))
        if (entry.is_regular_file())
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Fail.txt", "Success.txt"}));
}

}  // namespace
}  // namespace provix
