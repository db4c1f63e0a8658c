#pragma once

#include "core/frame/EtherFrame.h"
#include "core/protocol/AutoResetEvent.h"
#include "core/protocol/DeviceRecords.h"
#include "core/protocol/DiscoveryAnswerTaker.h"
#include "core/protocol/DistinctNotes.h"
#include "core/protocol/StopSignal.h"
#include "core/protocol/TransferVerdicts.h"
#include "core/protocol/TransferWorkers.h"
#include "core/protocol/TransmitThread.h"
#include "core/protocol/ap_discover_stu.h"
#include "core/protocol/local_adapter_stu.h"
#include "core/util/Problem.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace provix {

class CapturePath;
class PacketSocket;

// The link-layer engine: the chosen adapter, the receive and discovery-processing threads, the
// table of devices found by the current scan, the routing of device reports to the program's
// records, and the transfer workers.
class AcTransmitManage {
public:
    // An engine reporting to `records`, which must outlive it.
    explicit AcTransmitManage(DeviceRecords& records);
    // Stops the discovery threads and the transfer workers before anything they use goes away.
    ~AcTransmitManage();
    AcTransmitManage(const AcTransmitManage&) = delete;
    AcTransmitManage& operator=(const AcTransmitManage&) = delete;

    // The adapter every later Init, SendDiscover and transfer uses.
    void SetAdapter(const MacAddress& mac, const std::string& capture_device);
    // Takes the adapter's MAC and finds its capture device. When none matches, the previous capture
    // device stays (and false is returned); list_error tells a library failure apart.
    bool ChooseAdapter(const local_adapter_stu& adapter, std::string* list_error = nullptr);
    MacAddress AdapterMac() const;
    std::string AdapterName() const;

    // Replaces the running pair of discovery threads by a new pair on the current adapter. False when
    // the adapter cannot be captured on (see LastCaptureError) or a thread cannot be started.
    bool Init();

    // Broadcasts one discovery request. False when the adapter cannot be opened.
    bool SendDiscover();

    // Why the last Init or SendDiscover could not open the adapter; empty text when it could.
    Problem LastCaptureError() const;

    void ClearDevices();
    // Empties the device table and the records in one step for the discovery thread, as a scan
    // starts: an answer lands wholly before it (and is gone) or wholly after.
    bool ClearDevicesAndRows();
    std::vector<ap_discover_stu> Devices() const;
    // Discovery answers received and not yet turned into devices.
    std::size_t QueuedAnswers() const;

    // While a taker is set, discovery answers go to it instead of the device table and the records, so
    // that a re-asked segment's answers leave the scan's devices and their statuses alone. Null gives
    // them back to the scan. Once this returns, the previous taker is no longer called.
    void SetAnswerTaker(DiscoveryAnswerTaker* taker);

    // Turns one discovery answer into a device: the first answer per MAC since ClearDevices is
    // recorded in the table and in the records with all statuses WaitOperate.
    void ProcessDiscover(const ether_frame_stu& answer);

    // A request to `device` with the adapter's current MAC as its source.
    transmit_param_stu MakeRequest(const MacAddress& device, std::int32_t kind) const;

    // Starts a transfer worker for the request (up to 5 attempts to start its thread). False when no
    // thread could be started; the device then keeps the status its caller set.
    bool StartTransmit(const transmit_param_stu& param);

    // Tells every running worker to stop and waits for them, at most `limit` in all. Workers that
    // stopped record nothing more.
    void StopTransfers(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    // Workers started and not yet finished.
    std::size_t RunningTransfers() const;
    // Waits until no worker runs, at most until `deadline`; true when none runs.
    bool WaitTransfersDone(std::chrono::steady_clock::time_point deadline) const;

    // Starts the discovery threads and the transfer workers; tests replace it to make thread
    // creation fail. It may throw std::system_error as std::jthread's constructor does.
    using ThreadStarter = TransferWorkers::ThreadStarter;
    void SetThreadStarter(ThreadStarter starter);

private:
    // What workers share with the engine. Held by each worker, so a worker that outlives the
    // bounded wait at exit touches nothing that is gone; `records` is cleared before the engine goes.
    // Reports not believed are noted once per device, payload and reason, up to this many.
    static constexpr std::size_t kMaxUnbelievedNotes = 1024;
    // Failed transfers are noted once each (device, payload, reason), up to this many in a run.
    static constexpr std::size_t kMaxFailureNotes = 1024;
    struct TransferShared {
        std::mutex lock;
        std::condition_variable finished;
        DeviceRecords* records = nullptr;
        TransferVerdicts verdicts;
        DistinctNotes unbelieved_notes{kMaxUnbelievedNotes};
        DistinctNotes failure_notes{kMaxFailureNotes};
        std::size_t running = 0;
    };
    class GuardedSink;

    // Logs and records what the verdicts decided; under shared.lock.
    static void Apply(TransferShared& shared, const std::string& mac, std::uint16_t module,
                      const VerdictAction& action);
    void StopDiscoveryThreads();
    void ReceiveLoop(PacketSocket& handle, const StopSignal& stop);
    void ManageLoop(AutoResetEvent& event, std::stop_token stop);
    void HandleReport(const ether_frame_stu& frame);

    DeviceRecords& records;

    mutable std::mutex cs_adapter_choice;  // adapter_name and adapter_mac: the UI writes, workers read
    std::string adapter_name;
    MacAddress adapter_mac{};
    Problem capture_error;

    // Each is told to stop (its stop callback wakes it where it waits) and joined when replaced.
    std::jthread thread_recv_discover;
    std::jthread thread_manage_discover;
    std::unique_ptr<AutoResetEvent> event_manage_discover;
    std::unique_ptr<StopSignal> stop_recv_discover;

    ThreadStarter thread_starter;

    mutable std::mutex cs_discover_queue;
    std::deque<ether_frame_stu> discover_queue;

    // Held while an answer is handed over, so that a taker being removed is not in use any more.
    std::mutex cs_answer_taker;
    DiscoveryAnswerTaker* answer_taker = nullptr;

    mutable std::mutex cs_device_table;
    std::vector<ap_discover_stu> device_table;
    std::unordered_set<std::string> device_macs;  // the MACs of device_table, for a constant-time check

    std::shared_ptr<CapturePath> transfer_path;  // the workers' capture of the current adapter
    std::shared_ptr<TransferShared> transfer_shared;
    // Last, so that the workers are stopped before anything above goes.
    TransferWorkers transfer_workers;
};

}  // namespace provix
