#pragma once

#include <optional>
#include <string>

namespace provix {

// What the kernel says of a network interface.
struct AdapterCondition {
    bool present = false;
    unsigned index = 0;    // the kernel's interface index; a new one means the interface was replaced
    bool up = false;       // switched on
    bool running = false;  // link (carrier) present
};

AdapterCondition ReadAdapterCondition(const std::string& name);

// Why an adapter that was `before` can no longer carry frames `now`, in the operator's words; empty
// when it still can.
std::string AdapterLossReason(const AdapterCondition& before, const AdapterCondition& now);

// Watches the adapter of an operation so that its loss is told with the adapter's name and the
// reason, instead of only as failed transfers.
class AdapterLossWatch {
public:
    explicit AdapterLossWatch(std::string name);

    const std::string& Name() const { return name; }

    // The operator's text the first time the adapter is found lost; nothing again until it has
    // recovered and is lost anew.
    std::optional<std::string> Check();

private:
    std::string name;
    AdapterCondition baseline;
    bool told = false;
};

}  // namespace provix
