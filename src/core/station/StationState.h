#pragma once

#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

#include <string>
#include <utility>
#include <vector>

namespace provix {

// Where one device stands at a station working through a master sheet.
enum class StationStage {
    Bound,   // its row is bound to it; not done yet (being provisioned, or to be tried again)
    Done,    // provisioned and verified (or nothing to verify): never redone
    Failed,  // given up after its last try; its row stays bound to it
};

// One device of a station's master sheet: what binds it to its row and how far it got. Everything the
// handover report needs for a device done by an earlier run of the station is here.
struct StationDevice {
    std::string mac;  // upper-case colon form
    int row = 0;      // the master sheet's row as the spreadsheet program numbers it (the header is 1)
    int tries = 0;    // sends started
    StationStage stage = StationStage::Bound;
    // The last try's statuses (OperateStatus values) and verification (a VerifyOutcome value)
    int para = 0;
    int logo = 0;
    int antitheft = 0;
    int verification = 0;
    std::string differing;  // "ssid_2.4g,wlanPsk_5g"; never a value
    std::string reason;     // why the last try failed, in the operator's words; empty when it did not
    std::string done_at;
    // For the handover report of a later run: the digest of the configuration file it was sent, and
    // the SSIDs it reported when verified.
    std::string config_sha256;
    std::string reported_ssid24;
    std::string reported_ssid5;  // local time "2026-12-13 14:07:09" it was done or given up; empty before
    bool operator==(const StationDevice&) const = default;
};

// The bindings and outcomes of one master sheet, in the order the rows were bound.
struct StationState {
    std::vector<StationDevice> devices;

    StationDevice* Find(const std::string& mac);
    const StationDevice* Find(const std::string& mac) const;
    // Whether a row is bound to some device.
    bool RowBound(int row) const;
    bool operator==(const StationState&) const = default;
};

// The state file of a master sheet: beside it, its name with ".station" added.
std::string StationStatePath(const std::string& sheet_path);

// Text form and back. Parsing refuses (with the line number) a malformed line, and a file that binds
// one row to two devices or one device to two rows: such a file was not written by a station.
std::string SerializeStationState(const StationState& state);
Result<StationState> ParseStationState(const std::string& text);

// Written atomically (a temporary file beside it, flushed to disk, then renamed over it and the folder
// flushed), so that a station killed at any moment leaves the old state or the new one, never a part.
// A state that would not read back (a MAC not in upper-case colon form, a row bound twice, ...) is
// refused before anything is written: the next start could not resume from it.
Problem SaveStationState(const std::string& path, const StationState& state);
// A missing file is an empty state (a station's first start on that sheet).
Result<StationState> LoadStationState(const std::string& path);

// One station per master sheet: a lock (flock) on the file beside the sheet with ".station.lock"
// added, which names its holder (program, process id, user, since when). The kernel frees it when the
// holder dies, so a killed station never blocks the next. Move-only.
class StationLock {
public:
    StationLock() = default;
    // Refused at once (no waiting) when another holder has it, even one in this process; the message
    // names the holder: "the master sheet MASTER.xlsx is in use by provixctl station (PID 4242, user
    // tech, since 2026-12-13 14:07:09)".
    static Result<StationLock> Take(const std::string& sheet_path);
    bool IsHeld() const { return file.IsOpen(); }

private:
    explicit StationLock(FileDescriptor file) : file(std::move(file)) {}
    FileDescriptor file;
};

}  // namespace provix
