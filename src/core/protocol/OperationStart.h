#pragma once

#include "core/frame/EtherFrame.h"
#include "core/protocol/AdapterLock.h"
#include "core/protocol/DeviceRecords.h"
#include "core/protocol/OperateStatus.h"
#include "core/protocol/TransmitThread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace provix {

class AcTransmitManage;

// Starts transfer workers: the engine in the programs, a fake in tests.
class TransferStarter {
public:
    virtual ~TransferStarter() = default;
    virtual transmit_param_stu MakeRequest(const MacAddress& device, std::int32_t kind) const = 0;
    // False when no worker could be started (after the engine's own attempts).
    virtual bool StartTransmit(const transmit_param_stu& request) = 0;
    // Takes the adapter for an operation about to start; the problem names the program holding it.
    virtual Problem TakeAdapter() { return {}; }
};

// The engine as a starter.
class EngineTransferStarter : public TransferStarter {
public:
    explicit EngineTransferStarter(AcTransmitManage& engine) : engine(engine) {}
    transmit_param_stu MakeRequest(const MacAddress& device, std::int32_t kind) const override;
    bool StartTransmit(const transmit_param_stu& request) override;
    // The adapter stays taken while transfers run, for the operation just started and any started
    // on top of it.
    Problem TakeAdapter() override;
    // Lets the adapter go once no transfer runs; the desktop calls it as it polls.
    void ReleaseAdapterWhenIdle();

private:
    AcTransmitManage& engine;
    AdapterLock adapter_lock;
};

// What one operation sends to every device.
struct OperationPayload {
    std::int32_t kind = 0;  // a TransmitKind
    std::string command;
    std::string logo_path;
    std::string para_path;
    // Optional: completes the request of the device at `index` (e.g. writes its own configuration
    // file and points para_path at it) before its worker starts. False sends nothing to that device.
    std::function<bool(std::size_t index, const std::string& mac, transmit_param_stu& request)> prepare;
};

struct OperationStartReport {
    std::vector<std::string> started;  // MAC texts whose worker runs
    std::vector<std::string> failed;   // MAC texts recorded as failed without a worker
};

// The start of every operation, whoever sends it: resets every device's statuses once, then for each
// MAC text in order marks the statuses of the payload's kind Operating, builds the request and starts
// its worker. A device that gets no worker (bad MAC text, prepare refused, no thread) would otherwise
// show Operating forever with nothing sent: it is recorded as TransmitFail and a diagnostic line
// names it.
OperationStartReport StartOperation(DeviceRecords& records, TransferStarter& starter,
                                    const std::vector<std::string>& macs, const OperationPayload& payload);

}  // namespace provix
