// The INI reader behind the settings and language files: any bytes load, and every lookup answers
// within its length limit.
#include "core/util/COperateFileIni.h"
#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    COperateFileIni ini;
    ini.LoadFromBytes(bytes);

    // Look up names taken from the input itself, so that hits happen as well as misses.
    const std::size_t cut = size / 2;
    const std::string section(bytes.substr(0, std::min<std::size_t>(cut, 16)));
    const std::string key(bytes.substr(cut, 16));
    for (std::size_t limit : {0u, 3u, 63u, 1023u}) {
        const std::string value = ini.GetString(section, key, "fallback", limit);
        // Cutting again must change nothing: the answer is already within the limit.
        if (Utf8Left(value, limit) != value)
            __builtin_trap();
    }
    ini.HasSection(section);
    return 0;
}
