// The station's state file is what keeps a row from being bound twice and a done device from being
// redone across kill -9: it must read back exactly, refuse what a station never wrote, and never be
// left half-written.
#include "core/protocol/OperateStatus.h"
#include "core/station/StationState.h"
#include "core/verify/WifiVerification.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Only mac and row are set; every other field keeps its default.
StationDevice Device(const std::string& mac, int row) {
    StationDevice device;
    device.mac = mac;
    device.row = row;
    return device;
}

// Devices at every stage, with free texts holding each character the format gives a meaning to.
StationState AwkwardState() {
    // Row 1048576 is the highest row the parser accepts, since 1048577 is refused below. The
    // failed device's reason holds tabs, newlines, a carriage return and literal backslash-t and
    // backslash-n text. It also holds non-ASCII bytes and ends in a backslash, so the escaping has
    // to round-trip every one of them.
    StationState state;
    StationDevice done = Device("00:E0:4C:68:01:02", 2);
    done.stage = StationStage::Done;
    done.tries = 1;
    done.para = OperateSuccess;
    done.logo = WaitOperate;
    done.antitheft = OperateSuccess;
    done.verification = static_cast<int>(VerifyOutcome::Verified);
    done.done_at = "2026-12-13 14:07:09";
    state.devices.push_back(done);

    // The digest is 64 lower-case hex characters, the only form the parser takes. The parser
    // refuses a short digest or one in capitals.
    StationDevice failed = Device("00:E0:4C:68:01:03", 1048576);
    failed.stage = StationStage::Failed;
    failed.tries = 3;
    failed.para = DeviceRespondTimeout;
    failed.logo = LockcodeMismatch;
    failed.verification = static_cast<int>(VerifyOutcome::Differs);
    failed.differing = "ssid_2.4g,wlanPsk_5g";
    failed.reason =
        "tab\there\nnext line\r\nback\\slash \\t \\n literal\\ \t\t \xe6\x97\xa0\xe5\x93\x8d\xe5\xba\x94\\";
    failed.done_at = "2026-12-13 14:09:00";
    failed.config_sha256 = std::string(64, 'a');
    failed.reported_ssid24 = "line\twith tab";
    failed.reported_ssid5 = "\xe6\x97\xa0";
    state.devices.push_back(failed);

    // No stage is set here, so the device keeps the default stage. A lone backslash and a lone
    // newline, each filling a whole field, test escaping at a field's edges.
    StationDevice bound = Device("FF:FF:FF:FF:FF:FE", 7);
    bound.tries = 2;
    bound.reason = "\\";
    bound.differing = "\n";
    state.devices.push_back(bound);
    return state;
}

// The text has one header line and one line per device, so no newline inside a text may survive
// unescaped. An empty state is the header line alone, which is one newline.
TEST(StationState, ReadsBackWhatItWrote) {
    for (const StationState& state : {StationState{}, AwkwardState()}) {
        SCOPED_TRACE(state.devices.size());
        const std::string text = SerializeStationState(state);
        // One line a device after the first, whatever the texts hold.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(state.devices.size()) + 1);
        const Result<StationState> back = ParseStationState(text);
        ASSERT_TRUE(back.Passed()) << back.problem.message;
        EXPECT_EQ(back.value, state);
    }
}

// Find matches the MAC exactly, so a lower-case spelling finds nothing. It returns a pointer into
// devices, which is why the change made through it shows in devices.back().
TEST(StationState, FindsDevicesAndRows) {
    StationState state = AwkwardState();
    ASSERT_NE(state.Find("00:E0:4C:68:01:03"), nullptr);
    EXPECT_EQ(state.Find("00:E0:4C:68:01:03")->row, 1048576);
    EXPECT_EQ(state.Find("00:e0:4c:68:01:03"), nullptr) << "MACs are kept in one form";
    EXPECT_TRUE(state.RowBound(7));
    EXPECT_FALSE(state.RowBound(3));
    state.Find("FF:FF:FF:FF:FF:FE")->stage = StationStage::Done;
    EXPECT_EQ(state.devices.back().stage, StationStage::Done);
}

// A device line has 14 tab-separated fields: MAC, row, stage, tries, four status numbers, time,
// two escaped texts, digest and two more texts. An empty digest is accepted, as good shows.
TEST(StationState, RefusesWhatNoStationWrote) {
    const std::string first = "provix-station 1\n";
    const std::string good = "00:E0:4C:68:01:02\t2\tdone\t1\t2\t0\t2\t2\t2026-12-13 14:07:09\t\t\t\t\t\n";
    // A valid device line with one field replaced.
    auto with = [](std::size_t field, const std::string& value) {
        std::vector<std::string> fields = {
            "00:E0:4C:68:01:09", "9", "bound", "0", "0", "0", "0", "0", "", "", "", "", "", ""};
        fields[field] = value;
        std::string line;
        for (const std::string& f : fields) {
            line += (line.empty() ? "" : "\t") + f;
        }
        return line + "\n";
    };
    const struct {
        const char* what;
        std::string text;
        std::size_t line;
    } cases[] = {
        {"empty file", "", 1},
        {"another format", "mac,row\n", 1},
        {"a later version", "provix-station 2\n", 1},
        {"first line with a carriage return", "provix-station 1\r\n", 1},
        {"cut short", first + good + good.substr(0, 20), 3},
        {"first line cut short", "provix-station 1", 1},
        {"empty line", first + "\n" + good, 2},
        {"too few fields", first + "00:E0:4C:68:01:02\t2\tdone\n", 2},
        {"too many fields", first + good.substr(0, good.size() - 1) + "\textra\n", 2},
        {"lower-case MAC", first + with(0, "00:e0:4c:68:01:09"), 2},
        {"MAC cut short", first + with(0, "00:E0:4C:68:01"), 2},
        {"MAC with dashes", first + with(0, "00-E0-4C-68-01-09"), 2},
        {"header row", first + with(1, "1"), 2},
        {"row zero", first + with(1, "0"), 2},
        {"negative row", first + with(1, "-3"), 2},
        {"row with a sign", first + with(1, "+3"), 2},
        {"row with a space", first + with(1, " 3"), 2},
        {"row past the sheet", first + with(1, "1048577"), 2},
        {"row past int", first + with(1, "99999999999"), 2},
        {"row not a number", first + with(1, "3x"), 2},
        {"unknown stage", first + with(2, "finished"), 2},
        {"digest cut short", first + with(11, "abc"), 2},
        {"digest in capitals", first + with(11, std::string(64, 'A')), 2},
        {"stage in capitals", first + with(2, "Done"), 2},
        {"negative tries", first + with(3, "-1"), 2},
        {"unknown status", first + with(4, "8"), 2},
        {"unknown verification", first + with(7, "5"), 2},
        {"time in another form", first + with(8, "13.12.2026 14:07"), 2},
        {"bad escape", first + with(10, "a\\x"), 2},
        {"lone trailing backslash", first + with(9, "a\\"), 2},
        {"carriage return ending a line", first + good.substr(0, good.size() - 1) + "\r\n", 2},
        {"row bound twice", first + good + with(1, "2"), 3},
        {"MAC bound twice", first + good + with(0, "00:E0:4C:68:01:02"), 3},
        {"later line bad", first + good + with(1, "9") + with(1, "zz"), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<StationState> parsed = ParseStationState(c.text);
        ASSERT_FALSE(parsed.Passed());
        // A refused parse returns no devices at all, never the lines that came before the fault.
        EXPECT_TRUE(parsed.value.devices.empty());
        EXPECT_EQ(parsed.problem.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u)
            << parsed.problem.message;
    }
    // The two refusals of a second binding name the line of the first.
    const Result<StationState> twice = ParseStationState(first + with(1, "5") + good + with(1, "2"));
    EXPECT_NE(twice.problem.message.find("line 3 bound it already"), std::string::npos)
        << twice.problem.message;
    // The fixtures' good lines pass, so each refusal above is for its one change.
    EXPECT_TRUE(ParseStationState(first + good + with(1, "9")).Passed());
}

// Save applies the parser's own rules, such as no row bound twice and upper-case MACs. It refuses
// before any file is created.
TEST(StationState, SaveRefusesAStateThatWouldNotReadBack) {
    TempFolder folder("provix-station");
    const std::string path = folder / "MASTER.xlsx.station";
    StationState state;
    state.devices = {Device("00:E0:4C:68:01:02", 2), Device("00:E0:4C:68:01:03", 2)};
    EXPECT_FALSE(SaveStationState(path, state).Passed());
    state.devices = {Device("00:e0:4c:68:01:02", 2)};
    EXPECT_FALSE(SaveStationState(path, state).Passed());
    EXPECT_FALSE(fs::exists(path));
}

// The state file sits beside the sheet, with ".station" added to its name. A missing file loads as
// an empty state, so a first run starts clean.
TEST(StationState, LoadsWhatWasSaved) {
    TempFolder folder("provix-station");
    const std::string sheet = folder / "MASTER.xlsx";
    const std::string path = StationStatePath(sheet);
    EXPECT_EQ(path, sheet + ".station");

    const Result<StationState> first = LoadStationState(path);
    ASSERT_TRUE(first.Passed()) << first.problem.message;
    EXPECT_TRUE(first.value.devices.empty());

    ASSERT_TRUE(SaveStationState(path, AwkwardState()).Passed());
    StationState next = AwkwardState();
    next.devices.push_back(Device("00:E0:4C:68:01:04", 3));
    // The second save replaces the first completely, and the whole folder then holds only the
    // state file.
    ASSERT_TRUE(SaveStationState(path, next).Passed());
    const Result<StationState> loaded = LoadStationState(path);
    ASSERT_TRUE(loaded.Passed()) << loaded.problem.message;
    EXPECT_EQ(loaded.value, next);
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"MASTER.xlsx.station"}) << "no temporary file stays";
}

// The damaged file has a device line of only two fields. A directory cannot be read as a file.
// Both problems name the path, and each message starts with it.
TEST(StationState, LoadRefusesWhatItCannotRead) {
    TempFolder folder("provix-station");
    const std::string damaged = folder / "damaged.station";
    test::WriteFile(damaged, "provix-station 1\n00:E0:4C:68:01:02\t2\n");
    fs::create_directory(folder / "folder.station");
    const struct {
        std::string path;
        std::string start;
    } cases[] = {
        {damaged, damaged + ": line 2: "},
        {folder / "folder.station", folder / "folder.station: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<StationState> loaded = LoadStationState(c.path);
        EXPECT_FALSE(loaded.Passed());
        EXPECT_EQ(loaded.problem.where, c.path);
        EXPECT_EQ(loaded.problem.message.rfind(c.start, 0), 0u) << loaded.problem.message;
    }
}

// Runs save in a child (which may change its user or limits): 0 when it passed, 1 when it was
// refused, 2 when the child could not be prepared.
int SaveInChild(const std::function<void()>& prepare, const std::string& path, const StationState& state) {
    // The child ends with _exit, so none of the parent's exit handlers or test teardown runs
    // twice. prepare may itself _exit(2).
    const pid_t pid = ::fork();
    if (pid == 0) {
        prepare();
        ::_exit(SaveStationState(path, state).Passed() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which the callers treat as a failure distinct from a
    // refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// There are 198 devices on rows 2 to 199, each with a 100-byte reason, giving text far beyond 1024
// bytes. %02X keeps the MACs upper-case, as the parser requires, for example row 199 becomes
// 00:E0:4C:68:00:C7.
TEST(StationState, AFailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    StationState big;
    for (int row = 2; row < 200; ++row) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:E0:4C:68:00:%02X", row);
        StationDevice device = Device(mac, row);
        device.reason = std::string(100, 'r');
        big.devices.push_back(device);
    }
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> prepare;  // in the parent
        std::function<void()> in_child;
    } cases[] = {
        {"folder not writable", [](const std::string& folder) { ::chmod(folder.c_str(), 0555); },
         [] {
             // Root writes anywhere: the save runs as nobody, who may only read the folder.
             if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                 ::_exit(2);
         }},
        {"disk full part-way", [](const std::string&) {},
         [] {
             // Without ignoring SIGXFSZ, a write past the limit would kill the child (-1).
             // Ignored, the write fails instead, so the save must report the refusal itself.
             std::signal(SIGXFSZ, SIG_IGN);
             // The soft limit of 1024 bytes lets the old file exist while the big text is cut off
             // partway through writing.
             const rlimit small{1024, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder("provix-station");
        const std::string path = folder / "MASTER.xlsx.station";
        // A good file is saved first, so a failed save can be checked against exactly what it must
        // leave untouched.
        ASSERT_TRUE(SaveStationState(path, AwkwardState()).Passed());
        const std::string old = test::ReadFile(path);
        c.prepare(folder.Path());
        EXPECT_EQ(SaveInChild(c.in_child, path, big), 1);
        ::chmod(folder.Path().c_str(), 0700);
        // The old content must be unchanged byte for byte, so a failed save never reaches the real
        // file.
        EXPECT_EQ(test::ReadFile(path), old);
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
            entries.push_back(entry.path().filename().string());
        }
        // Only the state file remains: the partly written or never created temporary file is gone.
        EXPECT_EQ(entries, std::vector<std::string>{"MASTER.xlsx.station"});
    }
}

}  // namespace
}  // namespace provix
