#pragma once

#include <cstddef>

namespace provix {

// Bounds what the XML parser allocates on this thread while an instance lives: past the budget its
// allocations fail and a parse ends with "out of memory", instead of a small hostile file taking
// whatever memory its markup asks for. Budgets nest; the innermost one counts.
class XmlMemoryBudget {
public:
    explicit XmlMemoryBudget(std::size_t bytes);
    ~XmlMemoryBudget();
    XmlMemoryBudget(const XmlMemoryBudget&) = delete;
    XmlMemoryBudget& operator=(const XmlMemoryBudget&) = delete;

    // True once an allocation was refused.
    bool Exceeded() const { return exceeded; }
    std::size_t Used() const { return used; }
    std::size_t Peak() const { return peak; }

private:
    static void* Allocate(std::size_t size);
    static void Deallocate(void* block);

    std::size_t limit;
    std::size_t used = 0;
    std::size_t peak = 0;
    bool exceeded = false;
    XmlMemoryBudget* outer;
};

}  // namespace provix
