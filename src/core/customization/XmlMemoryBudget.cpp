/*
 * Counts and caps the XML parser's heap use per thread. The constructor installs Allocate and
 * Deallocate as the parser's allocation functions once per process, makes the new budget the
 * thread's current one and remembers the previous one, which the destructor restores. With no
 * current budget, allocations go straight to malloc uncounted.
 */
#include "core/customization/XmlMemoryBudget.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <pugixml.hpp>

namespace provix {
namespace {

thread_local XmlMemoryBudget* current = nullptr;

}  // namespace

XmlMemoryBudget::XmlMemoryBudget(std::size_t bytes) : limit(bytes), outer(current) {
    // Blocks are plain malloc blocks either way, so whatever the parser allocated before this ran is
    // freed correctly afterwards.
    static const bool installed = (pugi::set_memory_management_functions(Allocate, Deallocate), true);
    (void)installed;
    current = this;
}

XmlMemoryBudget::~XmlMemoryBudget() {
    current = outer;
}

void* XmlMemoryBudget::Allocate(std::size_t size) {
    void* block = std::malloc(size);
    XmlMemoryBudget* budget = current;
    if (!block || !budget)
        return block;
    const std::size_t taken = malloc_usable_size(block);
    // Comparing against the room left instead of adding to used cannot overflow: with limit 100
    // and used 90, a 16-byte block is refused.
    if (taken > budget->limit - std::min(budget->used, budget->limit)) {
        std::free(block);
        budget->exceeded = true;
        return nullptr;
    }
    budget->used += taken;
    budget->peak = std::max(budget->peak, budget->used);
    return block;
}

void XmlMemoryBudget::Deallocate(void* block) {
    if (XmlMemoryBudget* budget = current; block && budget)
        budget->used -= std::min(budget->used, malloc_usable_size(block));
    std::free(block);
}

}  // namespace provix
