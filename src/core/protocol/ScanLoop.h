#pragma once

#include "core/protocol/ScanRule.h"

#include <functional>
#include <optional>

namespace provix {

// A scan as every front end runs it, fed one tick a second by whoever keeps the time (the adapter
// screen's timer, the companion's blocking wait): each tick reads the device count, lets the scan
// rule decide, and sends the repeated discovery requests itself.
class ScanLoop {
public:
    enum class Step {
        Continue,      // keep ticking
        End,           // the rule ended the scan
        LimitReached,  // the devices kept answering until the tick limit; the scan is over
    };

    ScanLoop(std::function<int()> device_count, std::function<bool()> send_discover);

    // Starts counting ticks of a scan whose first request the caller sent. False (nothing changes)
    // while one runs.
    bool Start();
    // Ends the running scan unasked (its first request could not go out).
    void Cancel();
    // A scan still running at this tick ends there instead of asking again; none by default.
    void SetTickLimit(std::optional<int> ticks) { tick_limit = ticks; }

    // One tick; ticks while no scan runs are ignored (Continue).
    Step Tick();

    bool Scanning() const { return rule.Scanning(); }
    // Ticks of the running scan; 0 once it is over.
    int Ticks() const { return rule.Ticks(); }
    // Discovery requests sent by the ticks of this scan; the first one is the caller's.
    int Repeats() const { return repeats; }
    // The device count read at the last tick.
    int LastCount() const { return last_count; }

private:
    std::function<int()> device_count;
    std::function<bool()> send_discover;
    std::optional<int> tick_limit;
    ScanRule rule;
    int repeats = 0;
    int last_count = 0;
};

}  // namespace provix
