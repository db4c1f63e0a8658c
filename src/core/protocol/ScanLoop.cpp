/*
 * Runs a ScanRule tick by tick: it reads the device count, lets the rule decide, stops at an
 * optional tick limit, and counts only the discovery requests that send_discover reports as sent.
 */
#include "core/protocol/ScanLoop.h"

#include <utility>

namespace provix {

ScanLoop::ScanLoop(std::function<int()> device_count, std::function<bool()> send_discover)
    : device_count(std::move(device_count)), send_discover(std::move(send_discover)) {}

bool ScanLoop::Start() {
    if (!rule.Start()) {
        return false;
    }
    repeats = 0;
    last_count = 0;
    return true;
}

void ScanLoop::Cancel() {
    // A fresh rule is ready again, so Scanning() turns false and the next Start() succeeds.
    rule = ScanRule();
}

ScanLoop::Step ScanLoop::Tick() {
    if (!rule.Scanning()) {
        return Step::Continue;
    }
    last_count = device_count();
    const ScanRule::Action action = rule.Tick(last_count);
    if (action == ScanRule::Action::End) {
        return Step::End;
    }
    // A scan where new devices keep appearing would otherwise stay open for good.
    if (tick_limit && rule.Ticks() >= *tick_limit) {
        Cancel();
        return Step::LimitReached;
    }
    if (action == ScanRule::Action::SendDiscover && send_discover()) {
        ++repeats;
    }
    return Step::Continue;
}

}  // namespace provix
