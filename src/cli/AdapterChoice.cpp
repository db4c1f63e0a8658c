/*
 * Matches the operator's adapter text against the listed adapters in three tries: the exact
 * interface name, then the display text, then a decimal position. It returns either the index or a
 * problem with advice, and never both.
 */
#include "cli/AdapterChoice.h"

#include "core/protocol/AdapterList.h"

namespace provix {
namespace {

std::optional<std::size_t> IndexText(const std::string& text, std::size_t count) {
    // Only plain digits are accepted, and at most 9 of them, so std::stoul cannot overflow or
    // throw. Text such as "-1", "+2", " 3" or "" gives nullopt.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t index = std::stoul(text);
    // A position past the end is no match: with 3 adapters, "2" gives index 2 and "3" gives
    // nullopt.
    return index < count ? std::optional(index) : std::nullopt;
}

}  // namespace

AdapterChoice ChooseAdapterNamed(const std::vector<local_adapter_stu>& adapters, const std::string& wanted) {
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].name == wanted) {
            return {i, {}};
        }
    }
    std::optional<std::size_t> by_text;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (AdapterDisplayText(adapters[i]) == wanted) {
            // A second adapter with the same display text makes the text ambiguous, so the search
            // stops without choosing one.
            if (by_text) {
                return {std::nullopt,
                        {"\"" + wanted + "\" names more than one adapter", "use its name or index instead"}};
            }
            by_text = i;
        }
    }
    if (by_text) {
        return {by_text, {}};
    }
    // The index is tried last, so an adapter whose name or display text is "0" wins over position
    // 0.
    if (const std::optional<std::size_t> index = IndexText(wanted, adapters.size())) {
        return {index, {}};
    }
    if (adapters.empty()) {
        return {std::nullopt, {"no adapter found", "ensure the computer's NIC is enabled"}};
    }
    return {std::nullopt,
            {"unknown adapter \"" + wanted + "\"",
             "provixctl adapters lists them: give an index, name or display text"}};
}

}  // namespace provix
