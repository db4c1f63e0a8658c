// "Setting.ini": any file gives a look made of valid values, and the value parsers take any text.
#include "FuzzFiles.h"
#include "core/settings/AppSettings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    static const fuzz::Folder folder("settings");
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    Colour colour{1, 2, 3};
    if (!ParseSettingColour(text, colour) && !(colour == Colour{1, 2, 3}))
        __builtin_trap();  // a refused colour leaves the old one
    ParseSettingInteger(text);

    fuzz::WriteBytes(folder.Path() + "Setting.ini", data, size);
    const AppSettingsValues values = ReadSettings(folder.Path());
    // At most 31 characters of up to four bytes each.
    if (values.FontName.size() > 31 * 4 || values.GridTitleFont.face != values.FontName)
        __builtin_trap();
    return 0;
}
