// The anti-theft template file: any file loads or is refused whole, and a loaded store written out
// and loaded again is the same store.
#include "FuzzFiles.h"
#include "core/antitheft/TemplateStore.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    static const fuzz::Folder folder("templates");
    const std::string input = folder.Path() + "input.ini";
    const std::string saved = folder.Path() + "saved.ini";
    fuzz::WriteBytes(input, data, size);

    TemplateStore store;
    if (!store.Load(input).Passed())
        return 0;
    if (!store.Save(saved))
        __builtin_trap();
    TemplateStore again;
    if (!again.Load(saved).Passed() || again.Sections() != store.Sections() ||
        again.Serialize() != store.Serialize())
        __builtin_trap();
    return 0;
}
