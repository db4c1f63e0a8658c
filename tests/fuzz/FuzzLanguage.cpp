// A language file: any bytes load as the current language, and every lookup answers.
#include "FuzzFiles.h"
#include "core/language/Translation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    static const fuzz::Folder folder("language");
    static const bool ready = [] {
        std::filesystem::create_directories(folder.Path() + "Languages");
        return InitLanguage(folder.Path());
    }();
    if (!ready)
        __builtin_trap();
    fuzz::WriteBytes(folder.Path() + "Languages/Fuzz.lng", data, size);
    LoadLanguage("Fuzz");

    // Texts the program asks for, and one made of the input, so that hits happen too.
    const std::string own(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24));
    for (const std::string& english : {std::string("Scan Devices"), std::string("Note"), own})
        TranslateText(english);
    return 0;
}
