/*
 * Reads an interface's state from the kernel (its index by name, then its up and link flags
 * through an ioctl on a throwaway datagram socket) and compares two such readings to name a loss.
 * AdapterLossWatch takes a first reading as its baseline; each Check reads again, moves the
 * baseline forward only while the adapter is healthy, and returns the operator's text once per
 * loss.
 */
#include "core/protocol/AdapterWatch.h"

#include "core/language/Translation.h"
#include "core/util/FileDescriptor.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provix {

AdapterCondition ReadAdapterCondition(const std::string& name) {
    AdapterCondition condition;
    // A name this long cannot fit `ifr_name`, so it is reported as absent.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return condition;
    condition.index = if_nametoindex(name.c_str());
    condition.present = condition.index != 0;
    if (!condition.present)
        return condition;
    const FileDescriptor probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.IsOpen()) {
        // Without a way to ask, only its presence is known; nothing is claimed lost.
        condition.up = condition.running = true;
        return condition;
    }
    ifreq request{};
    // The request is zeroed and the name is shorter than IFNAMSIZ, so the copy stays
    // NUL-terminated.
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (::ioctl(probe.Get(), SIOCGIFFLAGS, &request) == 0) {
        condition.up = (request.ifr_flags & IFF_UP) != 0;
        condition.running = (request.ifr_flags & IFF_RUNNING) != 0;
    } else {
        // The interface can vanish between the index lookup and the ioctl; that counts as gone.
        condition.present = false;
    }
    return condition;
}

std::string AdapterLossReason(const AdapterCondition& before, const AdapterCondition& now) {
    if (!now.present)
        return TranslateText("it is no longer in the system (unplugged or removed)");
    // Absence is tested first, so an index change is only reported for an interface that exists in
    // both readings.
    if (before.present && before.index != now.index)
        return TranslateText("it was removed and put back");
    if (!now.up)
        return TranslateText("it was switched off (interface down)");
    if (!now.running)
        return TranslateText("its link is down (cable or peer gone)");
    return {};
}

AdapterLossWatch::AdapterLossWatch(std::string adapter_name)
    : name(std::move(adapter_name)), baseline(ReadAdapterCondition(name)) {}

std::optional<std::string> AdapterLossWatch::Check() {
    const AdapterCondition now = ReadAdapterCondition(name);
    const std::string reason = AdapterLossReason(baseline, now);
    // While lost, the baseline stays the last healthy reading; e.g. index 3 re-plugged as 7 keeps
    // comparing against 3.
    if (reason.empty()) {
        told = false;
        baseline = now;
        return std::nullopt;
    }
    if (told)
        return std::nullopt;
    told = true;
    return TranslateText("The adapter") + " " + name + " " + TranslateText("was lost during the operation:") +
           " " + reason + ". " + TranslateText("Transfers through it fail.");
}

}  // namespace provix
