#pragma once

#include "core/customization/MasterSheet.h"
#include "core/station/StationState.h"

#include <cstddef>
#include <string>
#include <vector>

namespace provix {

// The row of the sheet with that number (as the spreadsheet program numbers it), or null.
const MasterRow* RowNumbered(const std::vector<MasterRow>& rows, int number);

// The row a device is given: the one the state already binds to it, else the row naming its MAC,
// else the free row (no MAC, bound to nobody) that comes first in the sheet. Null when none is left.
const MasterRow* RowFor(const std::vector<MasterRow>& rows, const StationState& state,
                        const std::string& mac);

// Free rows not yet bound.
std::size_t FreeRowsLeft(const std::vector<MasterRow>& rows, const StationState& state);

// Before a station starts again on a sheet edited since: every binding of the state must still hold.
// Refused, naming row and devices, when a bound row is gone, now names another device, or when a
// device has its own row in the sheet but the state binds it to another: one subscriber's account
// would otherwise reach two devices.
Problem CheckBindings(const std::vector<MasterRow>& rows, const StationState& state);

}  // namespace provix
