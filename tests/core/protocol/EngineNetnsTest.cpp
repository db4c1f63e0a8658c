// The engine against the device emulator on the far end of the namespace's veth pair: scans,
// transfers of every kind, retransmission, give-up, device verdicts, logs and thread restarts.
#include "DevSim.h"
#include "EngineTestData.h"
#include "TestPort.h"
#include "core/antitheft/AntiTheftCommand.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/ScanLoop.h"
#include "core/util/DiagnosticLog.h"
#include "core/verify/VerificationAnswers.h"
#include "support/OfferedTestAdapter.h"
#include "support/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace provix {
namespace {

using namespace std::chrono_literals;
using test::DevSim;
using test::DevSimMac;
using test::DevSimState;
using testing::RandomBytes;

// Bound for results that normally arrive within milliseconds; it only keeps a fault from hanging.
constexpr auto kPatience = 30s;

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

using test::ReadFile;

MacAddress Mac(const std::string& text) {
    return ParseMac(text).value();
}

class EngineNetns : public test::NetnsFolderTest {
protected:
    void SetUp() override {
        if (!EnterNetnsFolder("provix-engine")) {
            return;
        }
        diagnostic_before = DiagnosticLogPath();
        SetDiagnosticLogPath((folder / "provix.log").string());
        store = std::make_unique<CSqlManagement>((folder / "data.db").string());
        ASSERT_TRUE(store->IsOpen());
        records = std::make_unique<StoreRecords>(*store, folder.string() + "/");
        manager = std::make_unique<AcTransmitManage>(*records);
        adapter = test::OfferedTestAdapter();
        ASSERT_EQ(adapter.name, test::TestAdapter()) << "the namespace's adapter is not offered";
    }

    void TearDown() override {
        manager.reset();
        store.reset();
        if (!folder.empty()) {
            SetDiagnosticLogPath(diagnostic_before);
            temp.reset();
        }
    }

    // Starts the engine on the adapter with an emptied store, as a scan does, without its timer.
    void StartEngine() {
        ScanStart start = BeginScan(*manager, &adapter);
        ASSERT_TRUE(start.threads_running) << start.capture_error.message;
        ASSERT_TRUE(start.request_sent) << start.capture_error.message;
    }

    struct ScanRun {
        ScanStart start;
        int ticks = 0;
        int devices = 0;  // the count the scan ended on
    };
    // A whole scan as the programs run it, with ticks `tick` apart instead of a second.
    ScanRun ScanToEnd(std::chrono::milliseconds tick) {
        ScanRun run;
        ScanLoop loop([this] { return records->Count(); }, [this] { return manager->SendDiscover(); });
        loop.Start();
        run.start = BeginScan(*manager, &adapter);
        do {
            std::this_thread::sleep_for(tick);
            ++run.ticks;
        } while (loop.Tick() == ScanLoop::Step::Continue);
        run.devices = loop.LastCount();
        return run;
    }

    // The discovery threads on the adapter, with no request sent.
    void StartThreadsOnly() {
        ASSERT_TRUE(manager->ChooseAdapter(adapter));
        ASSERT_TRUE(manager->Init()) << manager->LastCaptureError().message;
    }

    std::map<std::string, ap_info_stu> Rows() { return testing::RowsByMac(*store); }

    // Starts one transfer per request and waits until every worker has finished.
    void Transfer(const std::vector<transmit_param_stu>& requests) {
        for (const transmit_param_stu& r : requests) {
            ASSERT_TRUE(manager->StartTransmit(r));
        }
        ASSERT_TRUE(WaitUntil([&] { return manager->RunningTransfers() == 0; }, 120s));
    }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }

    // The lines of today's log file, header excluded.
    std::vector<std::string> LogLines(const char* file) {
        std::vector<std::string> lines;
        if (!std::filesystem::exists(folder / "Log")) {
            return lines;
        }
        for (const auto& day : std::filesystem::directory_iterator(folder / "Log")) {
            std::istringstream in(ReadFile(day.path() / file));
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line != "\r" && line.rfind("MAC\t", 0) != 0) {
                    lines.push_back(line);
                }
            }
        }
        return lines;
    }

    // The test plays one device itself on the peer interface; the engine's threads run, the device has
    // a row.
    struct PlayedDevice {
        test::TestPort port;
        MacAddress mac{};
        std::string text;
    };
    void PlayDevice(PlayedDevice& device) {
        ASSERT_TRUE(device.port.Open(test::TestPeer()));
        StartThreadsOnly();
        device.mac = device.port.mac();
        device.text = FormatMacUpper(device.mac);
        store->SaveDevice({device.text, "2020-01-01 00:00:00", "", "", "", ""});
        adapter_mac = manager->AdapterMac();
    }
    void SendFrom(PlayedDevice& device, const ether_frame_stu& frame) {
        ASSERT_TRUE(device.port.Send({frame.bytes.begin(), frame.bytes.end()}));
    }
    // The receive thread handles frames in order: once a report from a never-addressed device is
    // noted, everything the device sent before it has been handled.
    void Barrier(PlayedDevice& device) {
        const MacAddress marker{0x02, 0x77, 0, 0, 0, static_cast<std::uint8_t>(++barriers)};
        SendFrom(device, BuildReport(adapter_mac, marker, MODULE_JSON, MSG_JSON_SUCCESS));
        const std::string text = FormatMacUpper(marker);
        ASSERT_TRUE(WaitUntil([&] { return DiagnosticText().find(text) != std::string::npos; }));
    }
    std::string DiagnosticText() { return ReadFile(folder / "provix.log"); }

    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
    local_adapter_stu adapter;
    MacAddress adapter_mac{};
    DevSim sim;
    std::string diagnostic_before;
    int barriers = 0;
};

TEST_F(EngineNetns, ScanRecordsEachDeviceOnceWithItsFirstAnswer) {
    ASSERT_TRUE(
        sim.Start({"--devices", "40", "--discover-twice", "--ssid2", "net-{tail}", "--key2", "k{n}"}));
    const ScanRun scan = ScanToEnd(100ms);
    EXPECT_TRUE(scan.start.threads_running);
    EXPECT_EQ(scan.start.adapter_text, AdapterDisplayText(adapter));

    // Answers arrive within microseconds, so the count at tick 1 already holds; the store may only
    // show them a little later under load, which a longer scan would absorb.
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 40; }));
    std::map<std::string, ap_info_stu> rows = Rows();
    ASSERT_EQ(rows.size(), 40u);
    for (int n = 1; n <= 40; ++n) {
        const ap_info_stu& row = rows[DevSimMac(n)];
        EXPECT_EQ(row.mac, DevSimMac(n));
        EXPECT_EQ(row.ssid2.rfind("net-", 0), 0u) << row.ssid2;
        EXPECT_EQ(row.wpakey2, "k" + std::to_string(n)) << "the second answer (ending in #2) must not win";
        EXPECT_EQ(row.date.size(), 19u);
        EXPECT_EQ(row.para_status, WaitOperate);
    }
    EXPECT_EQ(manager->Devices().size(), 40u);
}

TEST_F(EngineNetns, ManyDevicesAnswerAtOnce) {
    ASSERT_TRUE(sim.Start({"--devices", "2000"}));
    StartEngine();
    EXPECT_TRUE(WaitUntil([&] { return store->DeviceCount() == 2000; })) << store->DeviceCount();
    EXPECT_EQ(manager->Devices().size(), 2000u);
}

// The comparison at the 4th tick ends a scan that saw nothing; an answer after that is still
// recorded because the discovery threads keep running.
TEST_F(EngineNetns, LateAnswerArrivesAfterTheScanEnded) {
    ASSERT_TRUE(sim.Start({"--devices", "1", "--discover-delay", "1500"}));
    const ScanRun scan = ScanToEnd(100ms);
    EXPECT_EQ(scan.ticks, 4);
    EXPECT_EQ(scan.devices, 0);
    EXPECT_TRUE(WaitUntil([&] { return store->DeviceCount() == 1; }));
}

// A second scan deletes the old rows and empties the table: a known device is recorded afresh.
TEST_F(EngineNetns, SecondScanRecordsKnownDevicesAgain) {
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 3; }));
    store->SetParaStatus(DevSimMac(2), TransmitFail);
    store->SaveDevice({"0A:0B:0C:0D:0E:0F", "2020-01-01 00:00:00", "", "", "", ""});  // gone since

    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 3 && manager->Devices().size() == 3; }));
    std::map<std::string, ap_info_stu> rows = Rows();
    EXPECT_EQ(rows.count("0A:0B:0C:0D:0E:0F"), 0u);
    EXPECT_EQ(rows[DevSimMac(2)].para_status, WaitOperate);
}

// While a verification takes the answers, a device answering again after ClearDevices keeps its
// verdict and stays out of the table; once the answers are given back, the same answer resets it.
TEST_F(EngineNetns, AnswersGoToTheTakerInsteadOfTheRecords) {
    ASSERT_TRUE(sim.Start({"--devices", "3", "--for", "3", "--ssid2", "other"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 3; }));
    store->SetParaStatus(DevSimMac(2), OperateSuccess);
    manager->ClearDevices();

    const SentWifi sent{{"SIM_000002_2G", std::nullopt, std::nullopt, std::nullopt}};
    VerificationAnswers answers(
        {{DevSimMac(2), true, sent},
         {DevSimMac(3), true, SentWifi{{"SIM_000003_2G", std::nullopt, std::nullopt, std::nullopt}}}});
    manager->SetAnswerTaker(&answers);
    ASSERT_TRUE(manager->SendDiscover());
    ASSERT_TRUE(WaitUntil([&] { return answers.Results(false)[1].reported.has_value(); }));
    EXPECT_TRUE(WaitUntil([&] { return answers.VerifiedCount() == 1; }));
    EXPECT_TRUE(manager->Devices().empty());
    manager->SetAnswerTaker(nullptr);
    const std::vector<DeviceVerification> results = answers.Results(true);
    EXPECT_EQ(results[0].outcome, VerifyOutcome::Verified);
    EXPECT_EQ(results[1].outcome, VerifyOutcome::Differs);
    EXPECT_EQ(results[1].differing, std::vector<WifiField>{WifiField::Ssid24});
    EXPECT_EQ(Rows()[DevSimMac(2)].para_status, OperateSuccess);

    ASSERT_TRUE(manager->SendDiscover());
    ASSERT_TRUE(WaitUntil([&] { return manager->Devices().size() == 3; }));
    EXPECT_EQ(Rows()[DevSimMac(2)].para_status, WaitOperate);
}

// Two thousand devices answer; the verification keeps the latest answer of its own two and nothing
// of the others, and none reaches the table or the records.
TEST_F(EngineNetns, VerificationTakesOnlyItsOwnDevicesFromAFlood) {
    ASSERT_TRUE(sim.Start({"--devices", "2000"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 2000; }));
    store->DeleteAllDevices();
    manager->ClearDevices();
    const auto sent = [](const std::string& tail) {
        return SentWifi{{"SIM_" + tail + "_2G", "SIM_" + tail + "_5G", std::nullopt, std::nullopt}};
    };
    VerificationAnswers answers(
        {{DevSimMac(1), true, sent("000001")}, {DevSimMac(2000), true, sent("0007D0")}});
    manager->SetAnswerTaker(&answers);
    for (int request = 0; request < 3; ++request) {
        ASSERT_TRUE(manager->SendDiscover());
    }
    EXPECT_TRUE(WaitUntil([&] { return answers.AllVerified() && manager->QueuedAnswers() == 0; }));
    // Looked at while the taker is still set: answers of the flood may still be on their way, and
    // once it is gone they go to the table, as they should.
    EXPECT_TRUE(manager->Devices().empty());
    EXPECT_EQ(store->DeviceCount(), 0);
    manager->SetAnswerTaker(nullptr);
    EXPECT_EQ(answers.Results(true).size(), 2u);
}

struct TransferCase {
    const char* name;
    std::int32_t kind;
    std::size_t logo_size;
    std::size_t para_size;
};

class EngineTransfer : public EngineNetns, public ::testing::WithParamInterface<TransferCase> {};

// Every kind, with the segment edge cases: the device receives the payload byte-exact, reports
// success, and the device's verdict is what the store ends with.
TEST_P(EngineTransfer, DeliversAndRecordsTheDevicesVerdict) {
    const TransferCase& c = GetParam();
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 2; }));

    const auto logo = RandomBytes(c.logo_size, 1);
    const auto para = RandomBytes(c.para_size, 2);
    std::vector<transmit_param_stu> requests;
    for (int n = 1; n <= 2; ++n) {
        transmit_param_stu r = manager->MakeRequest(Mac(DevSimMac(n)), c.kind);
        r.logo_path = WriteFile("logo.jpg", logo);
        r.para_path = WriteFile("config.xml", para);
        r.command = R"({"Lockcode":"","Enable":"1","ACName":"ac-)" + std::to_string(n) +
                    R"(","DNS1":"1.1.1.1","DNS2":"2.2.2.2"})";
        requests.push_back(r);
    }
    Transfer(requests);

    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    const bool sends_logo = c.kind == KIND_LOGO || c.kind == KIND_LOGO_PARA;
    const bool sends_para = c.kind == KIND_PARA || c.kind == KIND_LOGO_PARA;
    // The receive thread records the verdict as the report arrives; give it that moment.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& [mac, row] : Rows()) {
            if ((sends_logo && row.logo_status != OperateSuccess) ||
                (sends_para && row.para_status != OperateSuccess) ||
                (c.kind == KIND_JSON && row.antitheft_status != OperateSuccess)) {
                return false;
            }
        }
        return true;
    }));
    for (int n = 1; n <= 2; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->violation_count, 0u);
        std::size_t file_index = 0;
        for (std::uint16_t module : {MODULE_LOGO, MODULE_PARA}) {
            if ((module == MODULE_LOGO && !sends_logo) || (module == MODULE_PARA && !sends_para)) {
                continue;
            }
            ASSERT_LT(file_index, device->files.size());
            const test::DevSimFile& file = device->files[file_index++];
            const auto& expected = module == MODULE_LOGO ? logo : para;
            EXPECT_EQ(file.module, module);
            EXPECT_EQ(file.total, c.kind == KIND_LOGO_PARA ? 2 : 1);
            EXPECT_EQ(file.size, expected.size());
            EXPECT_EQ(ReadFile(file.path), std::string(expected.begin(), expected.end()));
        }
        EXPECT_EQ(device->files.size(), file_index);
        if (c.kind == KIND_JSON) {
            ASSERT_EQ(device->commands.size(), 1u);
            EXPECT_EQ(device->commands[0].text, requests[static_cast<std::size_t>(n - 1)].command);
        }
    }
    const std::size_t reports =
        2 * ((sends_logo ? 1 : 0) + (sends_para ? 1 : 0) + (c.kind == KIND_JSON ? 1 : 0));
    EXPECT_EQ(LogLines("Success.txt").size(), reports);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineTransfer,
                         ::testing::Values(TransferCase{"EmptyPara", KIND_PARA, 0, 0},
                                           TransferCase{"Para1024", KIND_PARA, 0, 1024},
                                           TransferCase{"Para1025", KIND_PARA, 0, 1025},
                                           TransferCase{"Logo2048", KIND_LOGO, 2048, 0},
                                           TransferCase{"LogoPara", KIND_LOGO_PARA, 30000, 5000},
                                           TransferCase{"Json", KIND_JSON, 0, 0}),
                         [](const ::testing::TestParamInfo<TransferCase>& info) {
                             return std::string(info.param.name);
                         });

// Two hundred devices at once, each with a file of its own: all workers share the adapter's one
// capture, so each must get exactly its own device's acknowledgements. The emulator keeps what each
// device received; every file must arrive whole and unmixed.
TEST_F(EngineNetns, TwoHundredDevicesReceiveTheirOwnFilesAtOnce) {
    constexpr int kDevices = 200;
    ASSERT_TRUE(sim.Start({"--devices", std::to_string(kDevices)}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == kDevices; }));

    std::vector<std::vector<std::uint8_t>> files;
    std::vector<transmit_param_stu> requests;
    for (int n = 1; n <= kDevices; ++n) {
        // Sizes differ too, so a segment that reached the wrong device would show in its length.
        files.push_back(
            RandomBytes(8 * 1024 + static_cast<std::size_t>(n) * 37, 1000 + static_cast<unsigned>(n)));
        transmit_param_stu r = manager->MakeRequest(Mac(DevSimMac(n)), KIND_PARA);
        r.para_path = WriteFile("config-" + std::to_string(n) + ".xml", files.back());
        requests.push_back(r);
    }
    Transfer(requests);

    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    for (int n = 1; n <= kDevices; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr) << DevSimMac(n);
        EXPECT_EQ(device->violation_count, 0u) << DevSimMac(n);
        ASSERT_EQ(device->files.size(), 1u) << DevSimMac(n);
        const std::vector<std::uint8_t>& expected = files[static_cast<std::size_t>(n - 1)];
        EXPECT_TRUE(ReadFile(device->files[0].path) == std::string(expected.begin(), expected.end()))
            << DevSimMac(n) << " received " << device->files[0].size << " of " << expected.size() << " bytes";
    }
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& [mac, row] : Rows()) {
            if (row.para_status != OperateSuccess) {
                return false;
            }
        }
        return true;
    }));
}

// The device loses a share of the segments; each loss costs a one-second retransmission and the file
// still arrives whole.
TEST_F(EngineNetns, RetransmissionRecoversDroppedSegments) {
    ASSERT_TRUE(sim.Start({"--devices", "1", "--drop", "0.3", "--seed", "1"}));
    StartThreadsOnly();
    store->SaveDevice({DevSimMac(1), "2020-01-01 00:00:00", "", "", "", ""});
    const auto para = RandomBytes(5 * 1024 + 100, 3);
    transmit_param_stu r = manager->MakeRequest(Mac(DevSimMac(1)), KIND_PARA);
    r.para_path = WriteFile("config.xml", para);
    Transfer({r});

    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    const test::DevSimDevice* device = state.Find(DevSimMac(1));
    ASSERT_NE(device, nullptr);
    EXPECT_GT(device->dropped, 0u) << "the seed must make the device lose something";
    ASSERT_EQ(device->files.size(), 1u);
    EXPECT_EQ(ReadFile(device->files[0].path), std::string(para.begin(), para.end()));
    EXPECT_TRUE(WaitUntil([&] { return Rows()[DevSimMac(1)].para_status == OperateSuccess; }));
}

// A file of more than 65535 segments: the 16-bit numbers wrap (segment 65536 carries 0xFFFF, then 1,
// 2, ...), and from there on only a 0xFFFF answer acknowledges. The test plays the device so that it
// answers each segment once: a device that also answers retransmissions with 0xFFFF would let a late
// duplicate acknowledge the next segment, which the protocol cannot tell apart.
TEST_F(EngineNetns, FileBeyondSixteenBitSegmentNumbers) {
    test::TestPort device;
    ASSERT_TRUE(device.Open(test::TestPeer()));
    StartThreadsOnly();
    const MacAddress device_mac = device.mac();
    const MacAddress adapter_mac = manager->AdapterMac();
    const std::vector<std::uint8_t> para = RandomBytes(65537u * 1024u + 3u, 6);
    transmit_param_stu r = manager->MakeRequest(device_mac, KIND_PARA);
    r.para_path = WriteFile("config.xml", para);
    ASSERT_TRUE(manager->StartTransmit(r));

    std::vector<std::uint8_t> received;
    std::vector<std::uint16_t> seqs_from_65535;
    ether_frame_stu last;
    std::uint64_t segments = 0;
    std::vector<std::uint8_t> in;
    while (segments < 65538 && device.Receive(in, 10000)) {
        const ether_frame_stu frame = FrameFromBytes(in);
        if (segments > 0 && frame == last) {
            continue;  // a retransmission of a segment already answered
        }
        last = frame;
        ++segments;
        if (segments >= 65535) {
            seqs_from_65535.push_back(frame.Seq());
        }
        const auto data = frame.Data();
        received.insert(received.end(), data.begin(), data.end());
        const std::uint16_t ack_seq = segments >= 65536 ? kSeqWrap : frame.Seq();
        const ether_frame_stu ack = BuildReply(adapter_mac, device_mac, MODULE_PARA, ack_seq);
        ASSERT_TRUE(device.Send({ack.bytes.begin(), ack.bytes.end()}));
    }
    ASSERT_TRUE(WaitUntil([&] { return manager->RunningTransfers() == 0; }));
    EXPECT_EQ(segments, 65538u);
    EXPECT_EQ(seqs_from_65535, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 1, 2}));
    EXPECT_EQ(last.SegFlag(), SEG_LAST);
    EXPECT_TRUE(received == para) << "received " << received.size() << " of " << para.size() << " bytes";
}

// A device that never answers: every payload is sent five times and fails; the configuration file of
// a logo-and-configuration request still gets its own attempt. Both devices wait in parallel.
TEST_F(EngineNetns, SilentDeviceFailsAfterFiveSendings) {
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "2", "--silent"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 1; }));
    store->SaveDevice({DevSimMac(2), "2020-01-01 00:00:00", "", "", "", ""});  // known from an earlier scan

    transmit_param_stu command = manager->MakeRequest(Mac(DevSimMac(2)), KIND_JSON);
    command.command = R"({"Lockcode":"","Enable":"1","ACName":"","DNS1":"","DNS2":""})";
    transmit_param_stu files = manager->MakeRequest(Mac(DevSimMac(2)), KIND_PARA);
    files.para_path = WriteFile("config.xml", RandomBytes(3000, 4));
    transmit_param_stu healthy = manager->MakeRequest(Mac(DevSimMac(1)), KIND_PARA);
    healthy.para_path = files.para_path;
    Transfer({command, files, healthy});

    std::map<std::string, ap_info_stu> rows = Rows();
    EXPECT_EQ(rows[DevSimMac(2)].antitheft_status, TransmitFail);
    EXPECT_EQ(rows[DevSimMac(2)].para_status, TransmitFail);
    EXPECT_TRUE(WaitUntil([&] { return Rows()[DevSimMac(1)].para_status == OperateSuccess; }));

    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    const test::DevSimDevice* silent = state.Find(DevSimMac(2));
    ASSERT_NE(silent, nullptr);
    // The command and the first segment, five times each; nothing past the first segment.
    EXPECT_EQ(silent->frames - silent->discover_requests, 10u);
    EXPECT_EQ(silent->acks_sent, 0u);
    EXPECT_TRUE(LogLines("Fail.txt").empty()) << "transfer failures are not device reports";
}

// The device refuses a command with another lock code: the store shows the mismatch and the failure log
// holds the line; the right code succeeds.
TEST_F(EngineNetns, LockCodeDecidesTheCommandsVerdict) {
    ASSERT_TRUE(sim.Start({"--devices", "2", "--lockcode", "4321"}));
    StartEngine();
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 2; }));
    // The commands as the anti-theft form builds them.
    const auto command_with = [](const std::string& lock_code) {
        AntiTheftInput input{lock_code, lock_code, true, "ac-main", "8.8.8.8", "2001:db8::1"};
        EXPECT_TRUE(ValidateAntiTheftInput(input).Passed());
        std::string command;
        EXPECT_TRUE(BuildAntiTheftCommand(input, command).Passed());
        return command;
    };
    transmit_param_stu wrong = manager->MakeRequest(Mac(DevSimMac(1)), KIND_JSON);
    wrong.command = command_with("1234");
    transmit_param_stu right = manager->MakeRequest(Mac(DevSimMac(2)), KIND_JSON);
    right.command = command_with("4321");
    Transfer({wrong, right});

    ASSERT_TRUE(WaitUntil([&] {
        auto rows = Rows();
        return rows[DevSimMac(1)].antitheft_status == LockcodeMismatch &&
               rows[DevSimMac(2)].antitheft_status == OperateSuccess;
    }));
    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    ASSERT_NE(state.Find(DevSimMac(2)), nullptr);
    ASSERT_EQ(state.Find(DevSimMac(2))->commands.size(), 1u);
    EXPECT_EQ(state.Find(DevSimMac(2))->commands[0].text, right.command);
    const std::vector<std::string> failed = LogLines("Fail.txt");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind(DevSimMac(1) + "\tJSON_CMD_DATA\t", 0), 0u) << failed[0];
    const std::vector<std::string> succeeded = LogLines("Success.txt");
    ASSERT_EQ(succeeded.size(), 1u);
    EXPECT_EQ(succeeded[0].rfind(DevSimMac(2) + "\tJSON_CMD_DATA\t", 0), 0u) << succeeded[0];
}

// The test plays the device itself on the peer interface, so it can report before acknowledging: a
// success that races the last acknowledgement is taken once the acknowledgement is seen, and the
// worker's TransmitFinish does not replace it.
TEST_F(EngineNetns, SuccessReportWaitsForTheLastAcknowledgement) {
    PlayedDevice device;
    PlayDevice(device);
    store->SetAntiTheftStatus(device.text, Operating);
    transmit_param_stu r = manager->MakeRequest(device.mac, KIND_JSON);
    r.command = "{}";
    ASSERT_TRUE(manager->StartTransmit(r));
    std::vector<std::uint8_t> in;
    ASSERT_TRUE(device.port.Receive(in, 5000));
    ASSERT_EQ(FrameFromBytes(in).Msg(), MSG_JSON_CMD);

    SendFrom(device, BuildReport(adapter_mac, device.mac, MODULE_JSON, MSG_JSON_SUCCESS));
    Barrier(device);
    EXPECT_EQ(Rows()[device.text].antitheft_status, Operating);
    SendFrom(device, BuildReply(adapter_mac, device.mac, MODULE_JSON, 1));
    ASSERT_TRUE(WaitUntil([&] { return manager->RunningTransfers() == 0; }));
    EXPECT_EQ(Rows()[device.text].antitheft_status, OperateSuccess);
    ASSERT_EQ(LogLines("Success.txt").size(), 1u);
    EXPECT_EQ(LogLines("Success.txt")[0].rfind(device.text + "\tJSON_CMD_DATA\t", 0), 0u);
}

// The device holds the first of three segments, acknowledges nothing, yet reports success: the report
// is not believed, the transfer fails, and the success log stays empty.
TEST_F(EngineNetns, EarlySuccessReportDoesNotHideAFailedTransfer) {
    PlayedDevice device;
    PlayDevice(device);
    store->SetLogoStatus(device.text, Operating);
    transmit_param_stu r = manager->MakeRequest(device.mac, KIND_LOGO);
    r.logo_path = WriteFile("logo.jpg", RandomBytes(3000, 7));
    ASSERT_TRUE(manager->StartTransmit(r));
    std::vector<std::uint8_t> in;
    ASSERT_TRUE(device.port.Receive(in, 5000));
    ASSERT_EQ(FrameFromBytes(in).Seq(), 1);

    SendFrom(device, BuildReport(adapter_mac, device.mac, MODULE_LOGO, MSG_LOGO_SUCCESS));
    Barrier(device);
    EXPECT_EQ(Rows()[device.text].logo_status, Operating);
    EXPECT_NE(DiagnosticText().find(device.text + " LOG_DATA: report before"), std::string::npos)
        << DiagnosticText();
    ASSERT_TRUE(WaitUntil([&] { return manager->RunningTransfers() == 0; }));
    EXPECT_EQ(Rows()[device.text].logo_status, TransmitFail);
    EXPECT_TRUE(LogLines("Success.txt").empty());
}

// A second operation on the device while the first worker still waits: the first one's verdict
// (a lock-code mismatch) does not swallow the second one's own transfer result.
TEST_F(EngineNetns, SecondOperationOnTheSameDeviceKeepsItsOwnResult) {
    PlayedDevice device;
    PlayDevice(device);
    transmit_param_stu r = manager->MakeRequest(device.mac, KIND_JSON);
    r.command = "{}";
    ASSERT_TRUE(manager->StartTransmit(r));
    std::vector<std::uint8_t> in;
    ASSERT_TRUE(device.port.Receive(in, 5000));
    SendFrom(device, BuildReport(adapter_mac, device.mac, MODULE_JSON, MSG_LOCKCODE_MISMATCH));
    ASSERT_TRUE(WaitUntil([&] { return Rows()[device.text].antitheft_status == LockcodeMismatch; }));

    store->SetAntiTheftStatus(device.text, Operating);
    ASSERT_TRUE(manager->StartTransmit(r));
    ASSERT_TRUE(device.port.Receive(in, 5000));
    SendFrom(device, BuildReply(adapter_mac, device.mac, MODULE_JSON, 1));
    ASSERT_TRUE(WaitUntil([&] { return manager->RunningTransfers() == 0; }));
    EXPECT_EQ(Rows()[device.text].antitheft_status, TransmitFinish);
    SendFrom(device, BuildReport(adapter_mac, device.mac, MODULE_JSON, MSG_JSON_SUCCESS));
    EXPECT_TRUE(WaitUntil([&] { return Rows()[device.text].antitheft_status == OperateSuccess; }));
}

// Reports from a device no operation of this run addressed go to the diagnostic log with its MAC, not
// to the daily logs, and change no row.
TEST_F(EngineNetns, UnsolicitedReportsStayOutOfTheDailyLogs) {
    PlayedDevice device;
    PlayDevice(device);
    const MacAddress stranger{0x02, 0x99, 0, 0, 0, 7};
    store->SaveDevice({"02:99:00:00:00:07", "2020-01-01 00:00:00", "", "", "", ""});
    for (std::uint16_t msg : {MSG_LOGO_SUCCESS, MSG_LOGO_FAIL}) {
        SendFrom(device, BuildReport(adapter_mac, stranger, MODULE_LOGO, msg));
    }
    SendFrom(device, BuildReport(adapter_mac, device.mac, MODULE_PARA, MSG_PARA_SUCCESS));
    Barrier(device);
    EXPECT_FALSE(std::filesystem::exists(folder / "Log"));
    const std::map<std::string, ap_info_stu> rows = Rows();
    EXPECT_EQ(rows.at("02:99:00:00:00:07").logo_status, WaitOperate);
    EXPECT_EQ(rows.at(device.text).para_status, WaitOperate);
    const std::string diagnostic = DiagnosticText();
    EXPECT_NE(diagnostic.find("02:99:00:00:00:07 LOG_DATA: report from a device"), std::string::npos)
        << diagnostic;
    EXPECT_NE(diagnostic.find(device.text + " PARA_DATA: report from a device"), std::string::npos);
}

std::size_t ThreadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Restarting the discovery threads replaces the pair: one more Init leaves the same number of
// threads, and a report is handled once, not by two receive threads.
TEST_F(EngineNetns, InitTwiceLeavesOnePairOfThreads) {
    ASSERT_TRUE(sim.Start({"--devices", "1"}));
    const std::size_t before = ThreadCount();
    StartThreadsOnly();
    const std::size_t after_first = ThreadCount();
    EXPECT_EQ(after_first, before + 2);
    ASSERT_TRUE(manager->Init());
    ASSERT_TRUE(manager->Init());
    EXPECT_EQ(ThreadCount(), after_first);

    // Requested only now: an answer arriving while a pair is replaced has no receiver.
    ASSERT_TRUE(manager->SendDiscover());
    ASSERT_TRUE(WaitUntil([&] { return store->DeviceCount() == 1; }));
    transmit_param_stu command = manager->MakeRequest(Mac(DevSimMac(1)), KIND_JSON);
    command.command = "{}";
    Transfer({command});
    transmit_param_stu file = manager->MakeRequest(Mac(DevSimMac(1)), KIND_PARA);
    file.para_path = WriteFile("config.xml", RandomBytes(10, 5));
    Transfer({file});
    // Once both reports are in, a second receive thread would have logged the first one again.
    const auto logged = [&](const char* label) {
        for (const std::string& line : LogLines("Success.txt")) {
            if (line.find(label) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return logged("\tJSON_CMD_DATA\t") && logged("\tPARA_DATA\t"); }));
    EXPECT_EQ(LogLines("Success.txt").size(), 2u);
}

// Thread creation fails at first: the receive thread that starts on a later attempt must still have
// its open capture, or no answer and no report is ever received.
TEST_F(EngineNetns, ReceiveThreadStartedOnALaterAttemptStillReceives) {
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    int refusals = 2;
    manager->SetThreadStarter([&refusals](std::function<void(std::stop_token)> body) {
        if (refusals > 0) {
            --refusals;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::jthread(std::move(body));
    });
    StartEngine();
    EXPECT_EQ(refusals, 0);
    EXPECT_TRUE(WaitUntil([&] { return store->DeviceCount() == 3; }, 10s)) << store->DeviceCount();
}

// No thread can be made at all: Init says so and the diagnostic log has the line.
TEST_F(EngineNetns, InitWithoutThreadsFailsWithADiagnosticLine) {
    ASSERT_TRUE(manager->ChooseAdapter(adapter));
    int attempts = 0;
    manager->SetThreadStarter([&attempts](std::function<void(std::stop_token)>) -> std::jthread {
        ++attempts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE(manager->Init());
    EXPECT_EQ(attempts, 5);
    EXPECT_NE(DiagnosticText().find("[ERROR]"), std::string::npos);
    EXPECT_NE(DiagnosticText().find("create thread_recv_discover fail"), std::string::npos)
        << DiagnosticText();
}

// A flood of distinct answers and a restart of the threads in the middle of it: the answers the
// stopped pair had not handled yet are handled by the new pair, none is lost.
TEST_F(EngineNetns, RestartAmidAFloodLosesNoAnswer) {
    PlayedDevice device;
    PlayDevice(device);
    constexpr int kAnswers = 3000;
    for (int n = 0; n < kAnswers; ++n) {
        const MacAddress mac{0x02,
                             0x66,
                             0,
                             static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(n)};
        SendFrom(device, BuildDiscoverAnswer(adapter_mac, mac, {"s", "s5", "k", "k5"}));
    }
    // Wait until every answer was received (queued or already a device), so none is in flight when the
    // capture is replaced.
    ASSERT_TRUE(WaitUntil(
        [&] { return static_cast<int>(manager->QueuedAnswers() + manager->Devices().size()) >= kAnswers; }));
    ASSERT_TRUE(manager->Init());
    EXPECT_TRUE(WaitUntil([&] { return store->DeviceCount() == kAnswers + 1; })) << store->DeviceCount();
    EXPECT_EQ(manager->Devices().size(), static_cast<std::size_t>(kAnswers));
}

}  // namespace
}  // namespace provix
