// The one start of every operation: statuses reset once, Operating in the columns of the kind, one
// request per device in order, and no device left Operating when nothing was started for it.
#include "RecordingRecords.h"
#include "core/protocol/OperationStart.h"
#include "core/util/DiagnosticLog.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace provix {
namespace {

// The adapter MAC put into every fake request as the source; no test checks it.
const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
// The two MACs differ only in the last byte, so any check on order or on which device failed
// depends on the full text.
const std::string kMacA = "C8:3A:35:A1:B2:C3";
const std::string kMacB = "C8:3A:35:A1:B2:C4";

// Records what it was asked to start; refuses the MACs in `refuse`. At each start it notes the
// device's statuses, which must already say Operating.
class FakeStarter : public TransferStarter {
public:
    // Holds only a reference to the records. The fixture declares records before the starter and
    // resets the starter first in TearDown, so the records outlive it.
    explicit FakeStarter(testing::RecordingRecords& records) : records(records) {}

    // Fills only the addresses and the kind. The tests still expect the command and paths from the
    // payload on the started request, so StartOperation has to set those after this call.
    transmit_param_stu MakeRequest(const MacAddress& device, std::int32_t kind) const override {
        transmit_param_stu request;
        request.dst_mac = device;
        request.src_mac = kAdapter;
        request.kind = kind;
        return request;
    }
    bool StartTransmit(const transmit_param_stu& request) override {
        const std::string mac = FormatMacUpper(request.dst_mac);
        // The snapshot is taken before the refusal check, so a refused device is recorded too. A
        // later start for the same MAC overwrites its entry.
        statuses_at_start[mac] = records.Statuses(mac);
        if (refuse.count(mac) != 0)
            return false;
        started.push_back(request);
        return true;
    }

    testing::RecordingRecords& records;
    std::set<std::string> refuse;
    std::vector<transmit_param_stu> started;
    std::map<std::string, std::vector<int>> statuses_at_start;
};

class OperationStartTest : public ::testing::Test {
protected:
    // Each test gets its own folder and log, so DiagnosticText reads only that test's lines.
    void SetUp() override {
        temp.emplace("provix-opstart");
        folder = temp->Root();
        SetDiagnosticLogPath((folder / "provix.log").string());
        for (const std::string& mac : {kMacA, kMacB}) {
            // AddDevice erases the device's statuses, so the stale verdicts have to be set after
            // it. Otherwise the reset would have nothing to clear.
            records.AddDevice({mac, "2026-12-12 10:00:00", "ssid", "ssid-5G", "key", "key5"});
            // A verdict of an earlier operation that the reset must clear.
            records.SetStatus(mac, MODULE_PARA, OperateSuccess);
            // These verdicts differ from WaitOperate, so any column still showing one of them
            // after the start means the reset was skipped.
            records.SetStatus(mac, MODULE_LOGO, OperateFail);
            records.SetStatus(mac, MODULE_JSON, LockcodeMismatch);
        }
        starter = std::make_unique<FakeStarter>(records);
    }
    void TearDown() override {
        starter.reset();
        // The log is pointed away from the folder before the folder is deleted.
        SetDiagnosticLogPath(std::string());
        temp.reset();
    }

    // Reads the whole log. If nothing was logged, the text is empty and every find returns npos.
    std::string DiagnosticText() {
        std::ifstream in(folder / "provix.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::optional<test::TempFolder> temp;
    std::filesystem::path folder;
    testing::RecordingRecords records;
    std::unique_ptr<FakeStarter> starter;
};

TEST_F(OperationStartTest, EachKindMarksItsOwnColumnsOperatingBeforeItsWorkerStarts) {
    struct Case {
        std::int32_t kind;
        std::vector<int> expected;  // para, logo, anti-theft at the worker's start
    };
    // Expected values are in column order: para, logo, anti-theft. For example, KIND_JSON turns
    // OperateSuccess and OperateFail into WaitOperate through the reset, and only the JSON column
    // becomes Operating.
    const Case cases[] = {
        {KIND_JSON, {WaitOperate, WaitOperate, Operating}},
        {KIND_LOGO, {WaitOperate, Operating, WaitOperate}},
        {KIND_PARA, {Operating, WaitOperate, WaitOperate}},
        {KIND_LOGO_PARA, {Operating, Operating, WaitOperate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The fixture is shared across cases, so the started list is cleared to keep index 0 on
        // this case's first request. Snapshots are simply overwritten per MAC.
        starter->started.clear();
        OperationPayload payload;
        payload.kind = c.kind;
        payload.command = "{}";
        payload.logo_path = "logo.jpg";
        payload.para_path = "config.xml";
        // The reset count keeps growing across cases, so each case compares against the count
        // taken just before its own start.
        const int resets_before = records.Resets();
        // B is passed before A to show that starts and the report follow the list order, not MAC
        // order.
        const OperationStartReport report = StartOperation(records, *starter, {kMacB, kMacA}, payload);

        EXPECT_EQ(records.Resets(), resets_before + 1) << "the statuses are reset once per operation";
        EXPECT_EQ(report.started, (std::vector<std::string>{kMacB, kMacA}));
        EXPECT_TRUE(report.failed.empty());
        ASSERT_EQ(starter->started.size(), 2u);
        EXPECT_EQ(FormatMacUpper(starter->started[0].dst_mac), kMacB);
        EXPECT_EQ(starter->started[0].kind, c.kind);
        EXPECT_EQ(starter->started[0].command, "{}");
        EXPECT_EQ(starter->started[0].logo_path, "logo.jpg");
        EXPECT_EQ(starter->started[0].para_path, "config.xml");
        EXPECT_EQ(starter->statuses_at_start[kMacA], c.expected);
        EXPECT_EQ(starter->statuses_at_start[kMacB], c.expected);
    }
}

TEST_F(OperationStartTest, DeviceWithoutWorkerEndsFailedNotOperating) {
    starter->refuse = {kMacA};
    OperationPayload payload;
    payload.kind = KIND_LOGO_PARA;
    const OperationStartReport report = StartOperation(records, *starter, {kMacA, kMacB}, payload);

    EXPECT_EQ(report.failed, std::vector<std::string>{kMacA});
    EXPECT_EQ(report.started, std::vector<std::string>{kMacB});
    // Only the two columns of KIND_LOGO_PARA fail, while anti-theft stays WaitOperate. B keeps
    // Operating.
    EXPECT_EQ(records.Statuses(kMacA), (std::vector<int>{TransmitFail, TransmitFail, WaitOperate}));
    EXPECT_EQ(records.Statuses(kMacB), (std::vector<int>{Operating, Operating, WaitOperate}));
    // The device, the payload and why, once: the grid's status is otherwise the only trace.
    const std::string line =
        "nothing was sent to " + kMacA + " (logo and configuration): no worker thread could be started";
    const std::string text = DiagnosticText();
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // If find and rfind agree, the line appears exactly once.
    EXPECT_EQ(text.find(line), text.rfind(line));
}

TEST_F(OperationStartTest, PrepareCompletesEachRequestAndARefusalFailsOnlyThatDevice) {
    OperationPayload payload;
    payload.kind = KIND_PARA;
    // The index is the device's position in the list given to StartOperation, so 1 is kMacB.
    // Returning false stops only that device; A's request keeps the path this callback wrote.
    payload.prepare = [](std::size_t index, const std::string& mac, transmit_param_stu& request) {
        if (index == 1)
            return false;
        request.para_path = "ModifyXml/" + mac + ".xml";
        return true;
    };
    const OperationStartReport report = StartOperation(records, *starter, {kMacA, kMacB}, payload);

    ASSERT_EQ(starter->started.size(), 1u);
    EXPECT_EQ(starter->started[0].para_path, "ModifyXml/" + kMacA + ".xml");
    EXPECT_EQ(report.failed, std::vector<std::string>{kMacB});
    EXPECT_EQ(records.Status(kMacB, MODULE_PARA), TransmitFail);
}

TEST_F(OperationStartTest, UnparsableMacTextIsRefusedWithoutAStart) {
    OperationPayload payload;
    payload.kind = KIND_JSON;
    // Only five bytes, so the text cannot be parsed. It is reported failed under its text
    // unchanged, and A is still started.
    const OperationStartReport report = StartOperation(records, *starter, {"C8:3A:35:A1:B2", kMacA}, payload);
    EXPECT_EQ(report.failed, std::vector<std::string>{"C8:3A:35:A1:B2"});
    EXPECT_EQ(starter->started.size(), 1u);
    EXPECT_NE(DiagnosticText().find("C8:3A:35:A1:B2"), std::string::npos);
}

}  // namespace
}  // namespace provix
