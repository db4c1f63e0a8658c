// The engine's own rules, without a network: discovery answers into the table and the store, and
// what happens when the adapter cannot be opened or the workers are told to stop.
#include "EngineTestData.h"
#include "RecordingRecords.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/DeviceScan.h"
#include "core/util/DiagnosticLog.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace provix {
namespace {

using namespace std::chrono_literals;

const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const MacAddress kDeviceA{0xc8, 0x3a, 0x35, 0xa1, 0xb2, 0xc3};
const MacAddress kDeviceB{0xc8, 0x3a, 0x35, 0xa1, 0xb2, 0xc4};

class EngineRules : public ::testing::Test {
protected:
    void SetUp() override {
        temp.emplace("provix-engine");
        folder = temp->Root();
        store = std::make_unique<CSqlManagement>((folder / "data.db").string());
        ASSERT_TRUE(store->IsOpen());
        records = std::make_unique<StoreRecords>(*store, folder.string() + "/");
        manager = std::make_unique<AcTransmitManage>(*records);
    }
    void TearDown() override {
        manager.reset();
        records.reset();
        store.reset();
        temp.reset();
    }

    std::map<std::string, ap_info_stu> Rows() { return testing::RowsByMac(*store); }

    void WaitForTransfers() {
        const auto give_up = std::chrono::steady_clock::now() + 30s;  // only keeps a fault from hanging
        while (manager->RunningTransfers() > 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(manager->RunningTransfers(), 0u);
    }

    std::optional<test::TempFolder> temp;
    std::filesystem::path folder;
    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
};

ether_frame_stu Answer(const MacAddress& device, const std::string& ssid) {
    return BuildDiscoverAnswer(kAdapter, device, {ssid, ssid + "-5G", "key24", "key5"});
}

TEST_F(EngineRules, FirstAnswerPerScanWinsAndClearDevicesStartsOver) {
    manager->ProcessDiscover(Answer(kDeviceA, "first"));
    manager->ProcessDiscover(Answer(kDeviceB, "other"));
    manager->ProcessDiscover(Answer(kDeviceA, "second"));

    std::vector<ap_discover_stu> table = manager->Devices();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].mac, "C8:3A:35:A1:B2:C3");
    EXPECT_EQ(table[0].ssid2, "first");
    EXPECT_EQ(table[0].ssid5, "first-5G");
    EXPECT_EQ(table[0].wpakey2, "key24");
    EXPECT_EQ(table[0].wpakey5, "key5");
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows["C8:3A:35:A1:B2:C3"].ssid2, "first");

    // A later scan: the device is recorded again, its row overwritten and its statuses reset.
    store->SetParaStatus("C8:3A:35:A1:B2:C3", OperateSuccess);
    manager->ClearDevices();
    EXPECT_TRUE(manager->Devices().empty());
    manager->ProcessDiscover(Answer(kDeviceA, "again"));
    rows = Rows();
    EXPECT_EQ(rows["C8:3A:35:A1:B2:C3"].ssid2, "again");
    EXPECT_EQ(rows["C8:3A:35:A1:B2:C3"].para_status, WaitOperate);
    EXPECT_EQ(manager->Devices().size(), 1u);
}

// An answer cut short reads as zero-padded: the device is recorded with empty keys.
TEST_F(EngineRules, ShortAnswerGivesEmptyTexts) {
    const ether_frame_stu full = Answer(kDeviceA, "ssid");
    const ether_frame_stu cut = FrameFromBytes(std::span<const std::uint8_t>(full.bytes.data(), 90));
    manager->ProcessDiscover(cut);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second.ssid2, "ssid");
    EXPECT_EQ(rows.begin()->second.wpakey2, "");
    EXPECT_EQ(rows.begin()->second.wpakey5, "");
}

// A device whose answer fills a slot without its zero is kept with the cut text, and the cut is noted
// with its MAC; it is not left in the table without a row.
TEST_F(EngineRules, AnswerWithUnterminatedSlotsKeepsTheDevice) {
    const std::string before = DiagnosticLogPath();
    SetDiagnosticLogPath((folder / "provix.log").string());
    ether_frame_stu answer = Answer(kDeviceA, "x");
    std::fill(answer.bytes.begin() + kSlotSsid24.offset,
              answer.bytes.begin() + kSlotSsid24.offset + kSlotSsid24.size, 'S');
    std::fill(answer.bytes.begin() + kSlotKey5.offset,
              answer.bytes.begin() + kSlotKey5.offset + kSlotKey5.size, 'K');
    manager->ProcessDiscover(answer);
    SetDiagnosticLogPath(before);

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const ap_info_stu& row = rows.begin()->second;
    EXPECT_EQ(row.ssid2, std::string(33, 'S'));
    EXPECT_EQ(row.wpakey5, std::string(65, 'K'));
    EXPECT_EQ(row.ssid5, "x-5G");
    EXPECT_EQ(manager->Devices().size(), 1u);
    std::ifstream log(folder / "provix.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("device C8:3A:35:A1:B2:C3: SSID 2.4 GHz, key 5 GHz without its terminating zero"),
              std::string::npos)
        << text;
}

// The discovery thread keeps recording a device while scans start: every device in the table must
// have its row, or its next answers count as duplicates and it is missing from the new scan.
TEST_F(EngineRules, ScanStartIsAtomicForTheDiscoveryThread) {
    manager->SetAdapter(kAdapter, "provix-no-such-adapter");
    const ether_frame_stu answer = Answer(kDeviceA, "x");
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> answers{0};
    std::thread discovery([&] {
        while (!stop) {
            manager->ProcessDiscover(answer);
            ++answers;
        }
    });
    int broken = 0;
    for (int scan = 0; scan < 200 && broken == 0; ++scan) {
        BeginScan(*manager, nullptr);
        // A few more answers after the start, so a device lost by it would stay lost.
        const std::uint64_t seen = answers;
        while (answers < seen + 3) {
            std::this_thread::yield();
        }
        if (!manager->Devices().empty() && store->DeviceCount() == 0) {
            ++broken;
        }
    }
    stop = true;
    discovery.join();
    EXPECT_EQ(broken, 0) << "a device stayed in the table without its row";
}

// A device the records could not keep is not taken as seen: its next answer tries again, and only a
// kept device enters the table.
TEST(EngineRecords, ADeviceTheRecordsRefusedIsTriedAgainOnItsNextAnswer) {
    testing::RecordingRecords records;
    AcTransmitManage manager(records);
    records.RefuseDevices(true);
    manager.ProcessDiscover(Answer(kDeviceA, "x"));
    EXPECT_TRUE(manager.Devices().empty());
    EXPECT_EQ(records.Count(), 0);

    records.RefuseDevices(false);
    manager.ProcessDiscover(Answer(kDeviceA, "x"));
    manager.ProcessDiscover(Answer(kDeviceA, "x"));
    EXPECT_EQ(records.Additions(), 2) << "the refused answer and its retry; the duplicate is not offered";
    ASSERT_EQ(manager.Devices().size(), 1u);
    EXPECT_EQ(records.Count(), 1);

    // A scan start empties the records together with the table.
    EXPECT_TRUE(manager.ClearDevicesAndRows());
    EXPECT_EQ(records.Count(), 0);
    EXPECT_TRUE(manager.Devices().empty());
}

TEST_F(EngineRules, AdapterThatCannotBeOpenedIsReported) {
    manager->SetAdapter(kAdapter, "provix-no-such-adapter");
    EXPECT_FALSE(manager->Init());
    EXPECT_FALSE(manager->LastCaptureError().message.empty());
    EXPECT_FALSE(manager->SendDiscover());
    EXPECT_FALSE(manager->LastCaptureError().message.empty());
}

// Ten failed opens, 100 ms apart, fail the transfer; a worker told to stop meanwhile records nothing
// and leaves the status its caller set.
TEST_F(EngineRules, TransferOnAMissingAdapterFailsOrStopsQuietly) {
    manager->SetAdapter(kAdapter, "provix-no-such-adapter");
    for (const MacAddress& mac : {kDeviceA, kDeviceB}) {
        manager->ProcessDiscover(Answer(mac, "x"));
    }
    const std::string a = FormatMacUpper(kDeviceA);
    const std::string b = FormatMacUpper(kDeviceB);
    store->SetAntiTheftStatus(a, Operating);
    transmit_param_stu request = manager->MakeRequest(kDeviceA, KIND_JSON);
    EXPECT_EQ(request.src_mac, kAdapter);
    request.command = "{}";
    ASSERT_TRUE(manager->StartTransmit(request));
    WaitForTransfers();
    EXPECT_EQ(Rows()[a].antitheft_status, TransmitFail);

    store->SetAntiTheftStatus(b, Operating);
    request = manager->MakeRequest(kDeviceB, KIND_JSON);
    request.command = "{}";
    ASSERT_TRUE(manager->StartTransmit(request));
    manager->StopTransfers();
    EXPECT_EQ(manager->RunningTransfers(), 0u);
    EXPECT_EQ(Rows()[b].antitheft_status, Operating);
}

// Workers start through the same starter as the discovery threads, with the same five attempts: a
// worker that starts late still runs, one that never starts leaves nothing counted as running.
TEST_F(EngineRules, WorkerStartGoesThroughTheThreadStarter) {
    manager->SetAdapter(kAdapter, "provix-no-such-adapter");
    manager->ProcessDiscover(Answer(kDeviceA, "x"));
    const struct {
        const char* label;
        int refusals;
        bool started;
        int attempts;
    } cases[] = {{"started_on_the_fifth_attempt", 4, true, 5}, {"never_started", 1000, false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int refusals = c.refusals;
        int attempts = 0;
        manager->SetThreadStarter([&](std::function<void(std::stop_token)> body) {
            ++attempts;
            if (refusals > 0) {
                --refusals;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::jthread(std::move(body));
        });
        transmit_param_stu request = manager->MakeRequest(kDeviceA, KIND_JSON);
        request.command = "{}";
        EXPECT_EQ(manager->StartTransmit(request), c.started);
        EXPECT_EQ(attempts, c.attempts);
        if (!c.started) {
            EXPECT_EQ(manager->RunningTransfers(), 0u);
        }
        manager->StopTransfers();
        EXPECT_EQ(manager->RunningTransfers(), 0u);
    }
}

// A failed transfer is no device report: it stays out of the daily logs, and the diagnostic log keeps
// one line for each, with the MAC, the payload and why, so that a failed batch leaves a trace.
TEST_F(EngineRules, EachFailedTransferLeavesOneDiagnosticLine) {
    const std::string before = DiagnosticLogPath();
    const std::filesystem::path log = folder / "provix.log";
    SetDiagnosticLogPath(log.string());
    manager->SetAdapter(kAdapter, "provix-no-such-adapter");
    const std::string a = FormatMacUpper(kDeviceA);
    const std::string b = FormatMacUpper(kDeviceB);
    const auto run = [this](const std::vector<MacAddress>& devices) {
        for (const MacAddress& mac : devices) {
            transmit_param_stu request = manager->MakeRequest(mac, KIND_JSON);
            request.command = "{}";
            ASSERT_TRUE(manager->StartTransmit(request));
        }
        WaitForTransfers();
    };
    run({kDeviceA, kDeviceB});
    run({kDeviceA});  // a second failed transfer to the same device has its own line
    SetDiagnosticLogPath(before);

    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.find("failed") != std::string::npos)
            lines.push_back(line);
    }
    const std::string why = ": the adapter could not be opened (";
    ASSERT_EQ(lines.size(), 3u);
    std::size_t for_a = 0;
    for (const std::string& line : lines) {
        const bool is_a = line.find("transfer to " + a + " failed, JSON_CMD_DATA" + why) != std::string::npos;
        const bool is_b = line.find("transfer to " + b + " failed, JSON_CMD_DATA" + why) != std::string::npos;
        EXPECT_TRUE(is_a || is_b) << line;
        for_a += is_a;
    }
    EXPECT_EQ(for_a, 2u);
    // Nothing but the store and the diagnostic log: no daily log was started.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"data.db", "provix.log"}));
}

}  // namespace
}  // namespace provix
