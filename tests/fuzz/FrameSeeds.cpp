// Writes the seed frames of the frame harness: one of each kind a device sends, made by the
// project's own frame builders, plus the faults a hostile sender tries.
#include "core/frame/EtherFrame.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

void Write(const std::string& folder, const std::string& name, const void* data, std::size_t size) {
    const std::string path = folder + "/" + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace provix;
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_frame_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const MacAddress adapter{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const MacAddress device{0x02, 0x50, 0x00, 0x00, 0x00, 0x02};
    std::vector<std::pair<std::string, ether_frame_stu>> frames = {
        {"discover_answer", BuildDiscoverAnswer(adapter, device, {"net-2g", "net-5g", "key 2g", "key 5g"})},
        {"reply_logo", BuildReply(adapter, device, MODULE_LOGO, 1)},
        {"reply_json", BuildReply(adapter, device, MODULE_JSON, 1)},
        {"report_para_ok", BuildReport(adapter, device, MODULE_PARA, MSG_PARA_SUCCESS)},
        {"report_logo_ok", BuildReport(adapter, device, MODULE_LOGO, MSG_LOGO_SUCCESS)},
        {"report_lockcode", BuildReport(adapter, device, MODULE_JSON, MSG_LOCKCODE_MISMATCH)},
    };
    ether_frame_stu long_length = frames[0].second;
    long_length.Set16(kOffDataLen, 0xFFFF);  // claims more than the frame holds
    frames.emplace_back("overlong_length", long_length);
    for (const auto& [name, frame] : frames)
        Write(folder, name, &frame, sizeof frame);
    Write(folder, "short_frame", &frames[0].second, 20);
    return 0;
}
