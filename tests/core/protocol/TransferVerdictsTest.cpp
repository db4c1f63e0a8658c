// Whose verdict stands: the worker's outcome against the device's reports, each operation on its own.
#include "core/frame/EtherFrame.h"
#include "core/protocol/TransferVerdicts.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

// One device for every sequence; KeysAreDeviceAndModule uses an address differing only in its last
// byte as a second device.
const std::string kMac = "C8:3A:35:A1:B2:C3";

// One step of a transfer's life; the expected action of each step is checked.
struct Step {
    // Begin, LastSent and Stop only drive the verdicts and their results are not checked; Finish
    // and Fail end the transfer with TransmitFinish or TransmitFail, ReportOk and ReportFail bring
    // a device report of OperateSuccess or OperateFail.
    enum What { Begin, LastSent, Finish, Fail, Stop, ReportOk, ReportFail };
    // With the defaults a step expects an action that logs nothing, stores nothing and carries no
    // not_believed or conflict text, so a bare {S::ReportOk} asserts the report is absorbed
    // silently.
    Step(What what, bool log = false, bool log_success = false, std::optional<OperateStatus> store = {},
         bool not_believed = false, bool conflict = false)
        : what(what),
          log(log),
          log_success(log_success),
          store(store),
          not_believed(not_believed),
          conflict(conflict) {}
    What what;
    bool log;
    bool log_success;
    // The status the action asks to record; nullopt means the step records nothing.
    std::optional<OperateStatus> store;
    bool not_believed;
    bool conflict;
};

struct VerdictCase {
    const char* name;
    std::vector<Step> steps;
};

class VerdictSequence : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictSequence, EachStepDoesWhatItShould) {
    TransferVerdicts verdicts;
    // Set by each Begin and passed back by the later steps, so a sequence without Begin passes 0.
    TransferVerdicts::Generation generation = 0;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        // Left default on the continue paths, which never reach the checks.
        VerdictAction action;
        switch (step.what) {
            case Step::Begin:
                // Every sequence runs on MODULE_LOGO alone.
                generation = verdicts.Begin(kMac, {MODULE_LOGO});
                continue;
            case Step::LastSent:
                verdicts.LastSegmentSent(generation, kMac, MODULE_LOGO);
                continue;
            case Step::Stop:
                verdicts.Abandon(generation, kMac, MODULE_LOGO);
                continue;
            case Step::Finish:
                action = verdicts.Finish(generation, kMac, MODULE_LOGO, TransmitFinish);
                break;
            case Step::Fail:
                action = verdicts.Finish(generation, kMac, MODULE_LOGO, TransmitFail);
                break;
            case Step::ReportOk:
                action = verdicts.Report(kMac, MODULE_LOGO, true, OperateSuccess);
                break;
            case Step::ReportFail:
                action = verdicts.Report(kMac, MODULE_LOGO, false, OperateFail);
                break;
        }
        EXPECT_EQ(action.log, step.log);
        if (action.log) {
            // log_success is only compared when something is logged, so steps that log nothing
            // leave it free.
            EXPECT_EQ(action.log_success, step.log_success);
        }
        EXPECT_EQ(action.store, step.store);
        // The texts are compared only for being non-empty; the streamed text shows what was said
        // when a check fails.
        EXPECT_EQ(!action.not_believed.empty(), step.not_believed) << action.not_believed;
        EXPECT_EQ(!action.conflict.empty(), step.conflict) << action.conflict;
    }
}

using S = Step;
// In SuccessRacingTheLastAcknowledgementWaitsForIt the report after LastSent but before Finish
// yields nothing, and Finish then logs a success and stores OperateSuccess rather than
// TransmitFinish. In ReportAfterTheLastAcknowledgementStands, Finish stores TransmitFinish
// unlogged, ReportOk logs and stores OperateSuccess, and ReportFail logs, stores OperateFail and
// notes a conflict.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictSequence,
    ::testing::Values(
        VerdictCase{"ReportAfterTheLastAcknowledgementStands",
                    {{S::Begin},
                     {S::LastSent},
                     {S::Finish, false, false, TransmitFinish},
                     {S::ReportOk, true, true, OperateSuccess},
                     {S::ReportFail, true, false, OperateFail, false, true}}},
        // Anyone on the segment can forge a report: of two that disagree, the failure stands.
        VerdictCase{"ContradictingReportsLeaveTheFailureStanding",
                    {{S::Begin},
                     {S::LastSent},
                     {S::Finish, false, false, TransmitFinish},
                     {S::ReportOk, true, true, OperateSuccess},
                     {S::ReportFail, true, false, OperateFail, false, true},
                     {S::ReportOk, false, false, std::nullopt, false, true}}},
        VerdictCase{"SuccessAfterAReportedFailureChangesNothing",
                    {{S::Begin},
                     {S::LastSent},
                     {S::ReportFail, true, false, OperateFail},
                     {S::Finish},
                     {S::ReportOk, false, false, std::nullopt, false, true}}},
        VerdictCase{"FailureContradictsASuccessWaitingForItsAcknowledgement",
                    {{S::Begin},
                     {S::LastSent},
                     {S::ReportOk},
                     {S::ReportFail, true, false, OperateFail, false, true},
                     {S::Finish}}},
        // A device repeats its report when it sees the last segment again; the record keeps one line.
        VerdictCase{"RepeatedReportIsTakenOnce",
                    {{S::Begin},
                     {S::LastSent},
                     {S::Finish, false, false, TransmitFinish},
                     {S::ReportOk, true, true, OperateSuccess},
                     {S::ReportOk}}},
        VerdictCase{"SuccessBeforeTheLastSegmentIsNotBelieved",
                    {{S::Begin},
                     {S::ReportOk, false, false, std::nullopt, true},
                     {S::LastSent},
                     {S::Fail, false, false, TransmitFail}}},
        VerdictCase{"SuccessRacingTheLastAcknowledgementWaitsForIt",
                    {{S::Begin}, {S::LastSent}, {S::ReportOk}, {S::Finish, true, true, OperateSuccess}}},
        VerdictCase{"TransmitFailStandsOverAWaitingSuccess",
                    {{S::Begin},
                     {S::LastSent},
                     {S::ReportOk},
                     {S::Fail, false, false, TransmitFail, true},
                     {S::ReportOk, false, false, std::nullopt, true}}},
        VerdictCase{"FailureReportKeepsTransmitFinishOut",
                    {{S::Begin}, {S::LastSent}, {S::ReportFail, true, false, OperateFail}, {S::Finish}}},
        VerdictCase{"FailureAfterAFailedTransferIsLoggedOnly",
                    {{S::Begin},
                     {S::LastSent},
                     {S::Fail, false, false, TransmitFail},
                     {S::ReportFail, true, false, std::nullopt}}},
        VerdictCase{"ReportWithoutATransferIsNotLogged", {{S::ReportOk, false, false, std::nullopt, true}}},
        VerdictCase{"StoppedTransferTakesNoVerdict",
                    {{S::Begin},
                     {S::LastSent},
                     {S::ReportOk},
                     {S::Stop},
                     {S::ReportOk, false, false, std::nullopt, true}}},
        VerdictCase{"StopAfterTheOutcomeChangesNothing",
                    {{S::Begin},
                     {S::LastSent},
                     {S::Finish, false, false, TransmitFinish},
                     {S::Stop},
                     {S::ReportOk, true, true, OperateSuccess}}}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A second operation on the same device while the first worker still runs: the first worker's
// outcome no longer records anything, the second's does, and the first one's report is not taken for
// the second before the second has sent its last segment.
TEST(TransferVerdicts, EachOperationHasItsOwnVerdicts) {
    TransferVerdicts verdicts;
    // Begin returns the generation that LastSegmentSent and Finish need to name this operation.
    const auto first = verdicts.Begin(kMac, {MODULE_JSON});
    verdicts.LastSegmentSent(first, kMac, MODULE_JSON);
    // A failure report after the last segment is stored with the status it carries, here
    // LockcodeMismatch.
    EXPECT_EQ(verdicts.Report(kMac, MODULE_JSON, false, LockcodeMismatch).store, LockcodeMismatch);

    const auto second = verdicts.Begin(kMac, {MODULE_JSON});
    // Each Begin yields a new generation, even for the same device and module.
    EXPECT_NE(first, second);
    // Finish under the superseded generation stores nothing, even a failure.
    EXPECT_FALSE(verdicts.Finish(first, kMac, MODULE_JSON, TransmitFail).store);
    // The second operation has not sent its last segment yet, so this success is not stored.
    EXPECT_FALSE(verdicts.Report(kMac, MODULE_JSON, true, OperateSuccess).store);
    verdicts.LastSegmentSent(second, kMac, MODULE_JSON);
    // Once the second has sent its last segment, its own Finish and the next report are stored.
    EXPECT_EQ(verdicts.Finish(second, kMac, MODULE_JSON, TransmitFinish).store, TransmitFinish);
    EXPECT_EQ(verdicts.Report(kMac, MODULE_JSON, true, OperateSuccess).store, OperateSuccess);
}

// Verdicts are per device and per payload: both payloads of a logo-and-configuration transfer and
// other devices keep their own.
TEST(TransferVerdicts, KeysAreDeviceAndModule) {
    TransferVerdicts verdicts;
    // One Begin covers both modules with one generation; each module still announces its last
    // segment on its own.
    const auto both = verdicts.Begin(kMac, {MODULE_LOGO, MODULE_PARA});
    verdicts.LastSegmentSent(both, kMac, MODULE_LOGO);
    EXPECT_EQ(verdicts.Finish(both, kMac, MODULE_LOGO, TransmitFinish).store, TransmitFinish);
    // MODULE_PARA never announced its last segment, so its report stores nothing.
    EXPECT_FALSE(verdicts.Report(kMac, MODULE_PARA, true, OperateSuccess).store);
    // The same module on another device was never begun.
    EXPECT_FALSE(verdicts.Report("C8:3A:35:A1:B2:C4", MODULE_LOGO, true, OperateSuccess).store);
    // MODULE_JSON was not part of the Begin.
    EXPECT_FALSE(verdicts.Report(kMac, MODULE_JSON, true, OperateSuccess).store);
    // Only the begun module whose last segment went out takes the report.
    EXPECT_EQ(verdicts.Report(kMac, MODULE_LOGO, true, OperateSuccess).store, OperateSuccess);
}

}  // namespace
}  // namespace provix
