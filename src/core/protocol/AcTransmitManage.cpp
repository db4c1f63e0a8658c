#include "core/protocol/AcTransmitManage.h"

#include "core/capture/CaptureOpener.h"
#include "core/capture/PacketSocket.h"
#include "core/language/Translation.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/PacketFrameSource.h"
#include "core/protocol/PayloadModules.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/LocalTime.h"
#include "core/util/OperatorNotices.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <span>

namespace provix {
namespace {

// Discovery answers waiting for the processing thread; a flood beyond this is dropped rather than
// allowed to eat memory (each device answers again on the next request).
constexpr std::size_t kMaxQueuedAnswers = 65536;
// Frames handled per wake of the receive thread before it looks at its stop signal again.
constexpr int kReceiveBurst = 256;
// Pause after a read error (for example an adapter that went away) so the loop does not spin.
constexpr std::chrono::milliseconds kReceiveErrorBackoff{100};
constexpr const char* kInitFunction = "bool __thiscall AcTransmitManage::Init(void)";

struct ReportMeaning {
    bool success;
    OperateStatus status;
};

std::optional<ReportMeaning> MeaningOfReport(std::uint16_t module, std::uint16_t msg) {
    if (!IsResultReport(module, msg)) {
        return std::nullopt;
    }
    switch (msg) {
        case MSG_PARA_SUCCESS:
        case MSG_LOGO_SUCCESS:
        case MSG_JSON_SUCCESS:
            return ReportMeaning{true, OperateSuccess};
        case MSG_LOCKCODE_MISMATCH:
            return ReportMeaning{false, LockcodeMismatch};
        default:
            return ReportMeaning{false, OperateFail};
    }
}

}  // namespace

// Records a worker's outcome for its own transfer (its generation); the verdicts decide whether the
// device's word or the worker's stands.
class AcTransmitManage::GuardedSink : public TransferStatusSink, public TransferProgress {
public:
    GuardedSink(std::shared_ptr<TransferShared> shared, std::string mac,
                TransferVerdicts::Generation generation)
        : shared(std::move(shared)), mac(std::move(mac)), generation(generation) {}

    void RecordTransmitStatus(const std::string& device, std::uint16_t module,
                              OperateStatus status) override {
        std::lock_guard guard(shared->lock);
        Apply(*shared, device, module, shared->verdicts.Finish(generation, device, module, status));
    }
    // A transfer failure is no device report and stays out of the daily logs; without this line the
    // grid's status would be its only trace, gone when the program ends.
    void NoteTransmitFailure(const std::string& device, std::uint16_t module,
                             const std::string& reason) override {
        std::lock_guard guard(shared->lock);
        const DistinctNotes::Admission admission = shared->failure_notes.Admit(
            std::to_string(generation) + ' ' + device + ' ' + ModuleLabel(module));
        if (admission != DistinctNotes::Admission::Skip) {
            PROVIX_LOG_ERROR("transfer to %s failed, %s: %s", device.c_str(), ModuleLabel(module),
                             reason.c_str());
        }
        if (admission == DistinctNotes::Admission::WriteLast) {
            PROVIX_LOG_ERROR(
                "%zu failed transfers are noted; further ones are left out for the rest of the run",
                kMaxFailureNotes);
        }
    }
    void LastSegmentSent(std::uint16_t module) override {
        std::lock_guard guard(shared->lock);
        shared->verdicts.LastSegmentSent(generation, mac, module);
    }

private:
    std::shared_ptr<TransferShared> shared;
    const std::string mac;
    const TransferVerdicts::Generation generation;
};

AcTransmitManage::AcTransmitManage(DeviceRecords& records)
    : records(records), transfer_shared(std::make_shared<TransferShared>()) {
    transfer_shared->records = &records;
    SetThreadStarter({});
}

void AcTransmitManage::SetThreadStarter(ThreadStarter starter) {
    if (!starter) {
        starter = [](std::function<void(std::stop_token)> body) { return std::jthread(std::move(body)); };
    }
    transfer_workers.SetThreadStarter(starter);
    thread_starter = std::move(starter);
}

AcTransmitManage::~AcTransmitManage() {
    StopDiscoveryThreads();
    StopTransfers();
    std::lock_guard guard(transfer_shared->lock);
    transfer_shared->records = nullptr;
}

void AcTransmitManage::SetAdapter(const MacAddress& mac, const std::string& capture_device) {
    std::lock_guard guard(cs_adapter_choice);
    adapter_mac = mac;
    adapter_name = capture_device;
}

bool AcTransmitManage::ChooseAdapter(const local_adapter_stu& adapter, std::string* list_error) {
    std::string name = AdapterName();
    const bool found = FindCaptureDevice(name, adapter, list_error);
    SetAdapter(adapter.mac, name);
    return found;
}

MacAddress AcTransmitManage::AdapterMac() const {
    std::lock_guard guard(cs_adapter_choice);
    return adapter_mac;
}

std::string AcTransmitManage::AdapterName() const {
    std::lock_guard guard(cs_adapter_choice);
    return adapter_name;
}

Problem AcTransmitManage::LastCaptureError() const {
    std::lock_guard guard(cs_adapter_choice);
    return capture_error;
}

void AcTransmitManage::StopDiscoveryThreads() {
    // Ask both first, then wait: each blocks only where its stop callback wakes it.
    thread_recv_discover.request_stop();
    thread_manage_discover.request_stop();
    thread_recv_discover = {};
    thread_manage_discover = {};
}

bool AcTransmitManage::Init() {
    StopDiscoveryThreads();
    event_manage_discover = std::make_unique<AutoResetEvent>();
    stop_recv_discover = std::make_unique<StopSignal>();

    const std::string name = AdapterName();
    const MacAddress mac = AdapterMac();
    // Opened here rather than on the thread, so a failure (no permission, adapter gone) reaches the
    // caller instead of ending the thread unnoticed. The thread sleeps in poll() until a frame or its
    // stop request arrives. Shared with the thread's body so that a failed start does not take the
    // open socket with it: the next attempt must find it still open.
    CaptureSocket opened = OpenCaptureSocket(name, mac, CaptureRole::DiscoveryReceiver);
    {
        std::lock_guard guard(cs_adapter_choice);
        capture_error = opened.error;
    }
    if (!opened.fd.IsOpen()) {
        return false;
    }
    auto handle = std::make_shared<PacketSocket>(std::move(opened.fd), opened.relayed);
    // The workers' capture of this adapter opens now and stays while the engine is on it, so an
    // operation never waits for a capture to open; a failure here is met again by each worker's join.
    std::string path_error;
    transfer_path = AdapterCapturePaths().Acquire(name, mac, path_error);

    StopSignal* stop = stop_recv_discover.get();
    if (!TransferWorkers::StartThread(thread_starter, thread_recv_discover,
                                      [this, handle, stop](std::stop_token token) {
                                          std::stop_callback raise(token, [stop] { stop->Raise(); });
                                          ReceiveLoop(*handle, *stop);
                                      })) {
        WriteDiagnostic(kDiagnosticError, kInitFunction, 123, "create thread_recv_discover fail");
        return false;
    }
    AutoResetEvent* event = event_manage_discover.get();
    if (!TransferWorkers::StartThread(thread_starter, thread_manage_discover,
                                      [this, event](std::stop_token token) {
                                          std::stop_callback wake(token, [event] { event->Set(); });
                                          ManageLoop(*event, token);
                                      })) {
        WriteDiagnostic(kDiagnosticError, kInitFunction, 131, "create thread_manage_discover fail");
        return false;
    }
    // Answers the stopped pair left behind would otherwise wait for the next one to arrive.
    if (QueuedAnswers() > 0) {
        event_manage_discover->Set();
    }
    return true;
}

bool AcTransmitManage::SendDiscover() {
    CaptureSocket opened = OpenCaptureSocket(AdapterName(), AdapterMac(), CaptureRole::Sender);
    {
        std::lock_guard guard(cs_adapter_choice);
        capture_error = opened.error;
    }
    if (!opened.fd.IsOpen()) {
        return false;
    }
    const PacketSocket sender(std::move(opened.fd), opened.relayed);
    if (!sender.Send(BuildDiscoverRequest(AdapterMac()))) {
        const std::string why = std::strerror(errno);
        std::lock_guard guard(cs_adapter_choice);
        capture_error.message = "cannot send on " + adapter_name + ": " + why;
        return false;
    }
    return true;
}

void AcTransmitManage::ReceiveLoop(PacketSocket& handle, const StopSignal& stop) {
    const MacAddress adapter = AdapterMac();
    AutoResetEvent& event = *event_manage_discover;
    ether_frame_stu frame;
    while (!stop.Raised()) {
        bool read_error = false;
        int handled = 0;
        for (; handled < kReceiveBurst; ++handled) {
            const PacketSocket::Read r = handle.Next(frame);
            if (r != PacketSocket::Read::Frame) {
                read_error = r == PacketSocket::Read::Error;
                break;
            }
            if (frame.EtherType() != kEtherType || frame.DstMac() != adapter) {
                continue;
            }
            if (frame.Module() == MODULE_DISCOVER && frame.Msg() == MSG_REPLY) {
                // Only queued here: a burst of answers must not wait for database work.
                {
                    std::lock_guard guard(cs_discover_queue);
                    if (discover_queue.size() < kMaxQueuedAnswers) {
                        discover_queue.push_back(frame);
                    }
                }
                event.Set();
            } else {
                HandleReport(frame);
            }
        }
        if (handled == kReceiveBurst) {
            continue;
        }
        if (read_error) {
            stop.WaitFor(kReceiveErrorBackoff);
            continue;
        }
        pollfd fds[2] = {{handle.Fd(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
        if (fds[0].fd < 0 || fds[1].fd < 0) {
            stop.WaitFor(std::chrono::milliseconds(1));
            continue;
        }
        ::poll(fds, 2, 1000);
    }
}

void AcTransmitManage::HandleReport(const ether_frame_stu& frame) {
    const std::optional<ReportMeaning> meaning = MeaningOfReport(frame.Module(), frame.Msg());
    if (!meaning) {
        return;  // acknowledgements belong to the workers; anything else is not ours
    }
    const std::string mac = FormatMacUpper(frame.SrcMac());
    std::lock_guard guard(transfer_shared->lock);
    Apply(*transfer_shared, mac, frame.Module(),
          transfer_shared->verdicts.Report(mac, frame.Module(), meaning->success, meaning->status));
}

void AcTransmitManage::Apply(TransferShared& shared, const std::string& mac, std::uint16_t module,
                             const VerdictAction& action) {
    if (!shared.records) {
        return;
    }
    if (!action.not_believed.empty()) {
        // The daily logs are the record of what this run provisioned; anything else is only noted.
        const DistinctNotes::Admission admission =
            shared.unbelieved_notes.Admit(mac + ' ' + ModuleLabel(module) + ' ' + action.not_believed);
        if (admission != DistinctNotes::Admission::Skip) {
            PROVIX_LOG_INFO("%s %s: %s; not logged", mac.c_str(), ModuleLabel(module),
                            action.not_believed.c_str());
        }
        if (admission == DistinctNotes::Admission::WriteLast) {
            PROVIX_LOG_INFO(
                "%zu reports not believed are noted; further ones are left out for the rest of the run",
                kMaxUnbelievedNotes);
        }
    }
    if (!action.conflict.empty()) {
        PROVIX_LOG_ERROR("%s %s: conflicting reports: %s", mac.c_str(), ModuleLabel(module),
                         action.conflict.c_str());
        OperatorNotices::Instance().Post(NoticeLevel::Warning,
                                         TranslateText("conflicting reports for") + " " + mac + " " +
                                             ModuleLabel(module) + ": " + action.conflict,
                                         "conflict " + mac + ' ' + ModuleLabel(module), mac);
    }
    if (action.log) {
        shared.records->LogReport(mac, module, action.log_success);
    }
    if (action.store) {
        shared.records->SetStatus(mac, module, *action.store);
    }
}

void AcTransmitManage::ManageLoop(AutoResetEvent& event, std::stop_token stop) {
    std::deque<ether_frame_stu> answers;
    for (;;) {
        event.Wait();
        {
            std::lock_guard guard(cs_discover_queue);
            answers.swap(discover_queue);
        }
        // The stop is seen between two answers, however long the backlog; what is left waits for
        // the next pair of threads, in arrival order.
        while (!answers.empty() && !stop.stop_requested()) {
            {
                std::lock_guard guard(cs_answer_taker);
                if (answer_taker) {
                    answer_taker->TakeAnswer(answers.front());
                    answers.pop_front();
                    continue;
                }
            }
            ProcessDiscover(answers.front());
            answers.pop_front();
        }
        if (stop.stop_requested()) {
            std::lock_guard guard(cs_discover_queue);
            discover_queue.insert(discover_queue.begin(), answers.begin(), answers.end());
            return;
        }
    }
}

void AcTransmitManage::SetAnswerTaker(DiscoveryAnswerTaker* taker) {
    std::lock_guard guard(cs_answer_taker);
    answer_taker = taker;
}

void AcTransmitManage::ClearDevices() {
    std::lock_guard guard(cs_device_table);
    device_table.clear();
    device_macs.clear();
}

bool AcTransmitManage::ClearDevicesAndRows() {
    std::lock_guard guard(cs_device_table);
    device_table.clear();
    device_macs.clear();
    return records.Clear();
}

std::vector<ap_discover_stu> AcTransmitManage::Devices() const {
    std::lock_guard guard(cs_device_table);
    return device_table;
}

std::size_t AcTransmitManage::QueuedAnswers() const {
    std::lock_guard guard(cs_discover_queue);
    return discover_queue.size();
}

void AcTransmitManage::ProcessDiscover(const ether_frame_stu& answer) {
    ap_discover_stu device;
    device.date = DateTimeText(LocalTimeNow());
    device.mac = FormatMacUpper(answer.SrcMac());
    std::string cut;
    const DeviceInfoTexts info = ReadDeviceInfo(answer, &cut);
    device.ssid2 = info.ssid24;
    device.ssid5 = info.ssid5;
    device.wpakey2 = info.key24;
    device.wpakey5 = info.key5;

    // Held across the records' call so a concurrent ClearDevices cannot slip between table and records.
    std::lock_guard guard(cs_device_table);
    if (!device_macs.insert(device.mac).second) {
        return;
    }
    if (!cut.empty()) {
        PROVIX_LOG_INFO("device %s: %s without its terminating zero, cut to the slot", device.mac.c_str(),
                        cut.c_str());
    }
    if (!records.AddDevice(device)) {
        // Not kept as seen, so that its next answer can try again.
        device_macs.erase(device.mac);
        return;
    }
    device_table.push_back(device);
}

transmit_param_stu AcTransmitManage::MakeRequest(const MacAddress& device, std::int32_t kind) const {
    transmit_param_stu param;
    param.dst_mac = device;
    param.src_mac = AdapterMac();
    param.kind = kind;
    return param;
}

bool AcTransmitManage::StartTransmit(const transmit_param_stu& param) {
    const std::span<const std::uint16_t> modules = ModulesOf(param.kind);
    const std::string mac = FormatMacUpper(param.dst_mac);
    const std::string name = AdapterName();
    std::shared_ptr<TransferShared> shared = transfer_shared;
    TransferVerdicts::Generation generation = 0;
    {
        // Begun before the thread runs, so a report that overtakes the worker already finds it.
        std::lock_guard guard(shared->lock);
        generation = shared->verdicts.Begin(mac, std::vector<std::uint16_t>(modules.begin(), modules.end()));
        ++shared->running;
    }

    auto body = [param, name, shared, modules, mac, generation](std::stop_token token) {
        {
            // The worker's own: it must outlive the bounded wait at exit, as the rest it holds.
            StopSignal stop;
            std::stop_callback raise(token, [&stop] { stop.Raise(); });
            AdapterChannelOpener opener(name, param.src_mac, stop);
            SteadyTransferClock clock(stop);
            GuardedSink sink(shared, mac, generation);
            TransferContext ctx{opener, clock, &sink, {}};
            TransmitThread(param, ctx, sink);
        }
        std::lock_guard finish(shared->lock);
        if (token.stop_requested()) {
            for (std::uint16_t module : modules) {
                shared->verdicts.Abandon(generation, mac, module);
            }
        }
        --shared->running;
        shared->finished.notify_all();
    };
    if (transfer_workers.Start(std::move(body))) {
        return true;
    }
    std::lock_guard rollback(shared->lock);
    for (std::uint16_t module : modules) {
        shared->verdicts.Abandon(generation, mac, module);
    }
    --shared->running;
    return false;
}

void AcTransmitManage::StopTransfers(std::chrono::milliseconds limit) {
    // A worker still busy past the limit holds only shared state and records nothing once the
    // records are detached, so letting it finish on its own is safe.
    transfer_workers.StopAll(limit);
}

std::size_t AcTransmitManage::RunningTransfers() const {
    std::lock_guard guard(transfer_shared->lock);
    return transfer_shared->running;
}

bool AcTransmitManage::WaitTransfersDone(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock guard(transfer_shared->lock);
    return transfer_shared->finished.wait_until(guard, deadline,
                                                [this] { return transfer_shared->running == 0; });
}

}  // namespace provix
