/*
 * Keeps a station's per-device progress through a master sheet in a tab-separated text file, and
 * guards the sheet with an advisory lock. SerializeStationState writes a header line and one
 * escaped line per device. ParseStationState checks every field and that rows and MACs are unique,
 * and gives either the whole state or the first problem. SaveStationState parses its own text back
 * before replacing the file, and StationLock::Take takes a non-blocking flock on a file beside the
 * sheet and writes the holder's description there for the next station to report.
 */
#include "core/station/StationState.h"

#include "core/frame/EtherFrame.h"
#include "core/protocol/OperateStatus.h"
#include "core/util/FileBytes.h"
#include "core/util/LocalTime.h"
#include "core/verify/WifiVerification.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace provix {
namespace {

// The first line; a later layout gets a new number, and a station never guesses at one it does not know.
constexpr std::string_view kFirstLine = "provix-station 1";
// mac, row, stage, tries, para, logo, antitheft, verification, done_at, differing, reason,
// config_sha256, reported_ssid24, reported_ssid5
constexpr std::size_t kFieldCount = 14;
// Spreadsheet programs stop at this row.
constexpr int kLastSheetRow = 1048576;
// Far above any production's state; a larger file is damage, not a state.
constexpr std::size_t kMaxStateBytes = 64u << 20;
// Counts and status values; far above any real one, and no overflow.
constexpr int kMaxNumber = 1 << 30;
// The holder's line is short; more is not read from a file anyone may have written.
constexpr std::size_t kMaxHolderBytes = 512;

// StageName and StageNamed both search this table, so a stage without an entry can be neither
// written nor read.
constexpr std::array<std::pair<StationStage, std::string_view>, 3> kStageNames{{
    {StationStage::Bound, "bound"},
    {StationStage::Done, "done"},
    {StationStage::Failed, "failed"},
}};

std::string_view StageName(StationStage stage) {
    for (const auto& [value, name] : kStageNames) {
        if (value == stage)
            return name;
    }
    // A value missing from the table is written as bound.
    return "bound";
}

std::optional<StationStage> StageNamed(std::string_view name) {
    for (const auto& [value, known] : kStageNames) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

// Free texts may hold anything; only the field and line separators and the escape itself are
// written escaped (a backslash and the letter here), so a line is always one device with all its fields.
constexpr std::array<std::pair<char, char>, 4> kEscapes{
    {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}}};

// Each character is looked up among the four escapes; a reason holding a tab, then a backslash, is
// written as a backslash and 't', then two backslashes.
void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto escape =
            std::find_if(kEscapes.begin(), kEscapes.end(), [&](const auto& pair) { return pair.first == c; });
        if (escape == kEscapes.end()) {
            out += c;
        } else {
            out += '\\';
            out += escape->second;
        }
    }
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A bare carriage return is an editor's line end, never the station's.
        if (text[i] == '\r')
            return std::nullopt;
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole text is refused.
        if (++i == text.size())
            return std::nullopt;
        const auto escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                         [&](const auto& pair) { return pair.second == text[i]; });
        // Only the four letters AppendEscaped writes may follow a backslash, so a backslash and
        // 'x' refuses the field.
        if (escape == kEscapes.end())
            return std::nullopt;
        out += escape->first;
    }
    return out;
}

// Plain decimal digits only: no sign, no spaces, nothing after.
std::optional<int> Number(std::string_view text, int lowest, int highest) {
    // The first-digit test refuses the leading '-' that from_chars would accept for an int;
    // from_chars then refuses a value too large for int, and the end check refuses trailing
    // characters such as "12a".
    int value = 0;
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Parsing and formatting back means only the exact form FormatMacUpper gives passes; a lower-case
// form that ParseMac accepts still fails the comparison.
bool IsUpperMac(std::string_view text) {
    const std::optional<MacAddress> mac = ParseMac(text);
    return mac && FormatMacUpper(*mac) == text;
}

// "YYYY-MM-DD hh:mm:ss" by shape; empty is allowed (not done yet).
bool IsDateTime(std::string_view text) {
    // Only the shape is checked: 'd' stands for any digit and every other character must match, so
    // "2026-13-45 99:99:99" passes.
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
    if (text.empty())
        return true;
    if (text.size() != kShape.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return false;
    }
    return true;
}

bool IsOperateStatus(int value) {
    return *OperateStatusName(value) != '\0';
}

// Compared as ints, over the inclusive range from NothingToCheck to NotSeenAgain.
bool IsVerifyOutcome(int value) {
    return value >= static_cast<int>(VerifyOutcome::NothingToCheck) &&
           value <= static_cast<int>(VerifyOutcome::NotSeenAgain);
}

// Every separator ends a part and empty parts are kept, so n separators give n + 1 parts: "a",
// tab, tab, "b" gives "a", "", "b", and empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// One device line, or what is wrong with it (without the line number).
Result<StationDevice> ParseDevice(std::string_view line) {
    // The count is checked before any field is read, so a raw tab added to a text by hand (15
    // fields) refuses the line.
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() != kFieldCount) {
        return {
            {},
            {std::to_string(fields.size()) + " fields where a device has " + std::to_string(kFieldCount)}};
    }
    // Quotes at most the first 40 characters of the bad field, escaped so the message stays on one
    // line.
    auto refused = [](const std::string& what, std::string_view field) -> Result<StationDevice> {
        std::string text = what + " \"";
        AppendEscaped(text, field.substr(0, 40));
        return {{}, {text + "\""}};
    };
    StationDevice device;
    device.mac = std::string(fields[0]);
    if (!IsUpperMac(device.mac))
        return refused("a MAC not in upper-case colon form", fields[0]);
    // Row 1 is the header, so data rows start at 2.
    const std::optional<int> row = Number(fields[1], 2, kLastSheetRow);
    if (!row)
        return refused("a row that is no data row of a sheet", fields[1]);
    device.row = *row;
    const std::optional<StationStage> stage = StageNamed(fields[2]);
    if (!stage)
        return refused("an unknown stage", fields[2]);
    device.stage = *stage;
    const std::optional<int> tries = Number(fields[3], 0, kMaxNumber);
    if (!tries)
        return refused("a count of tries that is no number", fields[3]);
    device.tries = *tries;
    // Fields 4 to 6 hold para, logo and antitheft, in the order SerializeStationState writes them.
    int* const statuses[] = {&device.para, &device.logo, &device.antitheft};
    for (std::size_t i = 0; i < std::size(statuses); ++i) {
        const std::optional<int> status = Number(fields[4 + i], 0, kMaxNumber);
        if (!status || !IsOperateStatus(*status))
            return refused("an unknown status", fields[4 + i]);
        *statuses[i] = *status;
    }
    const std::optional<int> verification = Number(fields[7], 0, kMaxNumber);
    if (!verification || !IsVerifyOutcome(*verification))
        return refused("an unknown verification", fields[7]);
    device.verification = *verification;
    if (!IsDateTime(fields[8]))
        return refused("a time not in the form YYYY-MM-DD hh:mm:ss", fields[8]);
    device.done_at = std::string(fields[8]);
    // Both texts are unescaped before either is checked; the message quotes the first that failed.
    const std::optional<std::string> differing = Unescaped(fields[9]);
    const std::optional<std::string> reason = Unescaped(fields[10]);
    if (!differing || !reason)
        return refused("a text not in the station's escaped form", !differing ? fields[9] : fields[10]);
    device.differing = *differing;
    device.reason = *reason;
    device.config_sha256 = std::string(fields[11]);
    // The digest is either empty or exactly 64 lower-case hex digits; upper-case hex is refused.
    if (device.config_sha256.find_first_not_of("0123456789abcdef") != std::string::npos ||
        (!device.config_sha256.empty() && device.config_sha256.size() != 64))
        return refused("a digest that is no SHA-256", fields[11]);
    const std::optional<std::string> ssid24 = Unescaped(fields[12]);
    const std::optional<std::string> ssid5 = Unescaped(fields[13]);
    if (!ssid24 || !ssid5)
        return refused("a text not in the station's escaped form", !ssid24 ? fields[12] : fields[13]);
    device.reported_ssid24 = *ssid24;
    device.reported_ssid5 = *ssid5;
    return {std::move(device), {}};
}

Problem LineProblem(std::size_t line, const std::string& what) {
    return {"line " + std::to_string(line) + ": " + what};
}

std::string StationLockPath(const std::string& sheet_path) {
    return sheet_path + ".station.lock";
}

std::string UserName() {
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r fills the entry from this buffer; when the lookup fails or finds no entry, the
    // numeric uid is named instead.
    std::array<char, 4096> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return "uid " + std::to_string(::getuid());
}

// "provixctl station (PID 4242, user tech, since 2026-12-13 14:07:09)"
std::string HolderText() {
    return std::string(program_invocation_short_name) + " station (PID " + std::to_string(::getpid()) +
           ", user " + UserName() + ", since " + DateTimeText(LocalTimeNow()) + ")";
}

// The holder's own words from the lock file; empty while a new holder has not written them yet. Only
// printable characters of its first line are kept: the file may have been written by anyone.
std::string ReadHolder(int fd) {
    // pread reads at offset 0 without moving the file position, and is retried when a signal
    // interrupts it.
    std::array<char, kMaxHolderBytes> buffer{};
    ssize_t count;
    do {
        count = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (count < 0 && errno == EINTR);
    std::string holder;
    // A failed read leaves count negative and the holder empty. Control characters and DEL are
    // dropped, while bytes from 0x80 up are kept.
    for (ssize_t i = 0; i < count && buffer[i] != '\n'; ++i) {
        if (static_cast<unsigned char>(buffer[i]) >= 0x20 && buffer[i] != 0x7f)
            holder += buffer[i];
    }
    return holder;
}

// The sheet path goes in the Problem's last field, the one LoadStationState sets to the state's
// path; the middle text is left empty.
Problem LockProblem(const std::string& sheet_path, const std::string& lock_path, const char* what) {
    return {
        "the master sheet " + sheet_path + " cannot be locked: " + lock_path + ": " + what, {}, sheet_path};
}

}  // namespace

StationDevice* StationState::Find(const std::string& mac) {
    // Reuses the const search; the const_cast takes back only the const that as_const added to
    // this non-const object.
    return const_cast<StationDevice*>(std::as_const(*this).Find(mac));
}

const StationDevice* StationState::Find(const std::string& mac) const {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const StationDevice& d) { return d.mac == mac; });
    return found == devices.end() ? nullptr : &*found;
}

bool StationState::RowBound(int row) const {
    return std::any_of(devices.begin(), devices.end(), [&](const StationDevice& d) { return d.row == row; });
}

std::string StationStatePath(const std::string& sheet_path) {
    return sheet_path + ".station";
}

// Fields go in the order ParseDevice reads them. The MAC, done time and digest are written
// unescaped, which leaves it to SaveStationState's read-back to refuse one that would break a
// line.
std::string SerializeStationState(const StationState& state) {
    std::string text(kFirstLine);
    text += '\n';
    for (const StationDevice& d : state.devices) {
        text += d.mac + '\t' + std::to_string(d.row) + '\t';
        text += StageName(d.stage);
        // tries, para, logo, antitheft and verification: fields 3 to 7.
        for (const int number : {d.tries, d.para, d.logo, d.antitheft, d.verification}) {
            text += '\t' + std::to_string(number);
        }
        text += '\t' + d.done_at;
        text += '\t';
        AppendEscaped(text, d.differing);
        text += '\t';
        AppendEscaped(text, d.reason);
        text += '\t' + d.config_sha256 + '\t';
        AppendEscaped(text, d.reported_ssid24);
        text += '\t';
        AppendEscaped(text, d.reported_ssid5);
        text += '\n';
    }
    return text;
}

Result<StationState> ParseStationState(const std::string& text) {
    // Only a whole file is a state: on a refusal no device of it is given.
    auto refused = [](std::size_t line, const std::string& what) -> Result<StationState> {
        return {{}, LineProblem(line, what)};
    };
    // Split would give one empty part for empty text, which passes the line-end check and leaves
    // no first line to compare.
    if (text.empty())
        return refused(1, "empty where a station state begins");
    std::vector<std::string_view> lines = Split(text, '\n');
    // Every line the station writes ends in a line end: one without is a file cut short.
    if (!lines.back().empty())
        return refused(lines.size(), "cut short (no line end)");
    lines.pop_back();
    if (lines.front() != kFirstLine) {
        return refused(1, "not the first line of a station state (\"" + std::string(kFirstLine) +
                              "\"), so the file was not written by this version");
    }
    StationState state;
    std::unordered_map<int, std::size_t> row_lines;
    std::unordered_map<std::string, std::size_t> mac_lines;
    // Index 0 is the header, so the device at index i is on line i + 1.
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t number = index + 1;
        Result<StationDevice> device = ParseDevice(lines[index]);
        if (!device.Passed())
            return refused(number, device.problem.message);
        const StationDevice& d = device.value;
        const auto again = [&](const std::string& what, std::size_t first) {
            return refused(
                number, what + " bound a second time (line " + std::to_string(first) + " bound it already)");
        };
        if (const auto [at, added] = row_lines.emplace(d.row, number); !added)
            return again("row " + std::to_string(d.row), at->second);
        if (const auto [at, added] = mac_lines.emplace(d.mac, number); !added)
            return again(d.mac, at->second);
        state.devices.push_back(std::move(device.value));
    }
    return {std::move(state), {}};
}

Problem SaveStationState(const std::string& path, const StationState& state) {
    const std::string text = SerializeStationState(state);
    // Parsing the text back first means a state with, say, a lower-case MAC or a row bound twice
    // leaves the file on disk untouched.
    if (const Result<StationState> back = ParseStationState(text); !back.Passed())
        return {path + ": not saved, it would not read back: " + back.problem.message, {}, path};
    return WriteFileReplacing(path, text, Durability::Flushed);
}

Result<StationState> LoadStationState(const std::string& path) {
    struct stat info {};
    // Only a missing file is an empty state; any other stat failure goes on to the read.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    const Result<std::string> read = ReadFileBytes(path, kMaxStateBytes);
    if (!read.Passed())
        return {{}, read.problem};
    Result<StationState> parsed = ParseStationState(read.value);
    if (!parsed.Passed()) {
        parsed.problem.message = path + ": " + parsed.problem.message;
        parsed.problem.where = path;
    }
    return parsed;
}

Result<StationLock> StationLock::Take(const std::string& sheet_path) {
    const std::string lock_path = StationLockPath(sheet_path);
    // O_NOFOLLOW refuses a symbolic link at the lock path; O_CLOEXEC keeps the descriptor, and
    // with it the lock, out of programs the station runs.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    FileDescriptor fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | kFlags, 0644));
    // Kept at once because later calls may change errno, and it is reported even after the
    // read-only retry.
    const int open_error = errno;
    // Another user's lock file cannot be written, but it can still be locked and read to name who
    // holds it.
    const bool writable = fd.IsOpen();
    // Only a denied open is retried read-only, for example on another user's 0644 file.
    if (!writable && open_error == EACCES)
        fd = FileDescriptor(::open(lock_path.c_str(), O_RDONLY | kFlags));
    if (!fd.IsOpen())
        return {{}, LockProblem(sheet_path, lock_path, std::strerror(open_error))};
    struct stat info {};
    // Refuses a directory, FIFO or device at the lock path.
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {{}, LockProblem(sheet_path, lock_path, "not a regular file")};
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, and a signal only retries. The lock
    // belongs to the open file description, so a second Take in the same process also fails here.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return {{}, LockProblem(sheet_path, lock_path, std::strerror(errno))};
        const std::string holder = ReadHolder(fd.Get());
        return {{},
                {"the master sheet " + sheet_path + " is in use by " +
                     (holder.empty() ? std::string("another station") : holder),
                 "Let that station finish or end it, then start again.", sheet_path}};
    }
    // A lock won on a file opened read-only cannot record its holder, so Take refuses with the
    // original open error.
    if (!writable)
        return {{}, LockProblem(sheet_path, lock_path, std::strerror(open_error))};
    // Naming the holder is a courtesy to the next station: a lock without it is still a lock.
    const std::string holder = HolderText() + "\n";
    // The old holder's text is cut first so that a shorter line leaves no tail; when truncation,
    // seeking or WriteAll fails, the lock is still returned held.
    if (::ftruncate(fd.Get(), 0) == 0 && ::lseek(fd.Get(), 0, SEEK_SET) == 0)
        WriteAll(fd.Get(), holder);
    return {StationLock(std::move(fd)), {}};
}

}  // namespace provix
