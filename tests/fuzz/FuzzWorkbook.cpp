// The workbook reader: any archive loads or is refused without harm (memory bounded by the reader's
// limits and the fuzzer's), and a loaded sheet written to and saved reads back what was written.
#include "core/customization/CWorkbook.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    CWorkbook book;
    if (!book.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(data), size)).Passed() ||
        !book.HasSheet())
        return 0;
    const int rows = book.RowCount();
    for (int row = 0; row < rows && row < 8; ++row) {
        for (int column = 0; column < 8; ++column)
            book.ReadStr(row, column);
    }
    if (!book.WriteStr(1, 2, "fuzz & <text>"))
        return 0;
    const Result<std::string> saved = book.SaveToBytes();
    if (!saved.Passed())
        return 0;
    CWorkbook again;
    if (!again.LoadFromBytes(saved.value).Passed() || again.ReadStr(1, 2) != "fuzz & <text>")
        __builtin_trap();
    return 0;
}
