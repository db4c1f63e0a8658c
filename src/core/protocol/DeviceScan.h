#pragma once

#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/local_adapter_stu.h"
#include "core/util/Problem.h"

#include <string>

namespace provix {

struct ScanStart {
    bool adapter_used = false;     // an adapter was taken (else the engine kept its previous one)
    std::string adapter_text;      // its display text
    std::string list_error;        // set when the capture library could not list its devices
    bool threads_running = false;  // the discovery threads run on the adapter
    bool request_sent = false;     // the discovery request went out
    Problem capture_error;         // why the adapter could not be opened, when it could not
};

// The steps that start a scan, shared by the adapter screen and the headless companion: take the
// adapter (its MAC, its capture device, the program-wide adapter text) and restart the discovery
// threads on it; then empty the device table and the records and broadcast one request. A null
// adapter keeps the engine's previous adapter and threads. The ticks that follow are a ScanLoop's.
ScanStart BeginScan(AcTransmitManage& manager, const local_adapter_stu* adapter);

// The same for the adapter at `selected` of a freshly read adapter list (the list may have changed
// since the operator chose); a position past its end keeps the previous adapter.
ScanStart BeginScan(AcTransmitManage& manager, int selected);

}  // namespace provix
