// Received frames as the engine takes them: any bytes from the wire become a frame record, and a
// discovery answer goes through the engine into the results store.
#include "FuzzFiles.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/frame/EtherFrame.h"
#include "core/protocol/AcTransmitManage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace {

struct Engine {
    Engine()
        : store(std::make_unique<provix::CSqlManagement>(folder.Path() + "data.db")),
          records(std::make_unique<provix::StoreRecords>(*store)),
          manager(std::make_unique<provix::AcTransmitManage>(*records)) {}
    ~Engine() {
        // The engine before the store it writes to.
        manager.reset();
        store.reset();
    }
    provix::fuzz::Folder folder{"frame"};
    std::unique_ptr<provix::CSqlManagement> store;
    std::unique_ptr<provix::StoreRecords> records;
    std::unique_ptr<provix::AcTransmitManage> manager;
    unsigned answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    static Engine engine;
    const ether_frame_stu frame = FrameFromBytes(std::span<const std::uint8_t>(data, size));

    // What every receiver reads of a frame.
    std::size_t sum = frame.Data().size() + frame.Total() + frame.Seq() + frame.SegFlag();
    sum += IsValidModuleMsg(frame.Module(), frame.Msg()) + IsResultReport(frame.Module(), frame.Msg());
    sum += AcknowledgesCommand(frame) + AcknowledgesFileSegment(frame, frame.Module(), frame.Seq());
    sum += FormatMacUpper(frame.SrcMac()).size() + std::string(ModuleLabel(frame.Module())).size();
    const DeviceInfoTexts info = ReadDeviceInfo(frame);
    sum += info.ssid24.size() + info.ssid5.size() + info.key24.size() + info.key5.size();
    if (sum == 0xFFFFFFFFu)
        __builtin_trap();  // keeps the reads from being optimised away

    if (frame.Module() == MODULE_DISCOVER && frame.Msg() == MSG_REPLY) {
        engine.manager->ProcessDiscover(frame);
        // A scan's worth of devices, then a fresh one, so the table stays the size of a real scan.
        if (++engine.answers % 2048 == 0) {
            engine.manager->ClearDevices();
            engine.store->DeleteAllDevices();
        }
    }
    return 0;
}
