// provixctl as an operator runs it, against the device emulator on the far end of the namespace's
// veth pair: what it prints, its exit status, what the devices received and what it leaves behind.
#include "DevSim.h"
#include "MiniJson.h"
#include "TestPort.h"
#include "core/frame/EtherFrame.h"
#include "core/protocol/AdapterWatch.h"
#include "support/CalendarTime.h"
#include "support/ExecArgv.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <net/if.h>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

namespace fs = std::filesystem;
using test::DevSim;
using test::DevSimMac;
using test::DevSimState;

// Only keeps a fault from hanging the suite; a normal run ends within about 20 seconds.
constexpr int kRunLimitSeconds = 90;
const std::string kOperationHeader = "MAC\tLOGO\tCONFIG\tANTITHEFT\tRESULT";

struct CtlRun {
    int status = -1;    // exit status, or -1 when it did not exit normally
    long peak_kib = 0;  // the largest resident size it reached
    std::string out;
    std::string err;
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        std::stringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // An operation's listing opens with the names of its columns.
            if (line == kOperationHeader) {
                continue;
            }
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
                fields.push_back(line.substr(start, tab - start));
            }
            fields.push_back(line.substr(start));
            rows.push_back(std::move(fields));
        }
        return rows;
    }
};

using test::ReadFile;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(rng());
    }
    return bytes;
}

std::string Today() {
    return test::TodayText();
}

// Returns once every emulated device has received its command (or after 30 s).
void WaitUntilEveryDeviceHasACommand(DevSim& sim) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        DevSimState state;
        if (std::chrono::steady_clock::now() > limit ||
            (sim.Dump(state) && std::all_of(state.devices.begin(), state.devices.end(),
                                            [](const auto& d) { return !d.commands.empty(); }))) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class ProvixCtlNetns : public test::NetnsFolderTest {
protected:
    void SetUp() override {
        if (!EnterNetnsFolder("provixctl-test")) {
            return;
        }
        fs::create_directories(folder / "work");
        fs::create_directories(folder / "tmp");
    }

    // Runs provixctl in the work folder with its own TMPDIR; `prefix` goes before it (setpriv).
    // `meanwhile` runs once it has started, given its process id (its output is small enough to wait
    // in the pipes).
    CtlRun Ctl(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
               const std::function<void(pid_t)>& meanwhile = {}) {
        std::vector<std::string> argv = prefix;
        argv.push_back(provixctl.string());
        argv.insert(argv.end(), args.begin(), args.end());
        int out_pipe[2];
        int err_pipe[2];
        CtlRun run;
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return run;
        }
        const std::string work = (folder / "work").string();
        const std::string tmp = "TMPDIR=" + (folder / "tmp").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + (folder / "tmp").string();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            if (chdir(work.c_str()) != 0) {
                _exit(126);
            }
            putenv(const_cast<char*>(tmp.c_str()));
            putenv(const_cast<char*>(runtime.c_str()));
            test::ExecArgv(argv);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        if (meanwhile) {
            meanwhile(pid);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunLimitSeconds);
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&run.out, &run.err};
        int open_pipes = 2;
        while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
            if (poll(fds, 2, 500) <= 0) {
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd >= 0 && fds[i].revents) {
                    char buffer[4096];
                    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                    if (n > 0) {
                        sinks[i]->append(buffer, static_cast<std::size_t>(n));
                    } else {
                        close(fds[i].fd);
                        fds[i].fd = -1;
                        --open_pipes;
                    }
                }
            }
        }
        if (open_pipes > 0) {
            ADD_FAILURE() << "provixctl did not end within " << kRunLimitSeconds << " s";
            kill(pid, SIGKILL);
        }
        for (const pollfd& p : fds) {
            if (p.fd >= 0) {
                close(p.fd);
            }
        }
        int wstatus = 0;
        rusage usage{};
        wait4(pid, &wstatus, 0, &usage);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        run.peak_kib = usage.ru_maxrss;
        // Whatever happened, the private results store must be gone and nothing left in the folder.
        if (!killed_outright) {
            EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "provixctl left its scratch folder behind";
        }
        EXPECT_FALSE(fs::exists(folder / "work" / "data.db"));
        return run;
    }

    std::string LogFile(const char* name) { return ReadFile(folder / "work" / "Log" / Today() / name); }

    fs::path provixctl = PROVIXCTL_PATH;
    DevSim sim;
    // Set for a run the test ends with SIGKILL: nothing can clean up after it but the next run.
    bool killed_outright = false;
};

TEST_F(ProvixCtlNetns, AdaptersListTheNamespacePairInBothFormats) {
    if (folder.empty()) {
        return;
    }
    const CtlRun tsv = Ctl({"adapters"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    const auto rows = tsv.Rows();
    const auto ours = std::find_if(
        rows.begin(), rows.end(), [](const auto& r) { return r.size() == 3 && r[2] == test::TestAdapter(); });
    ASSERT_NE(ours, rows.end()) << tsv.out;
    EXPECT_EQ((*ours)[0], std::to_string(ours - rows.begin()));
    EXPECT_EQ((*ours)[1].rfind(test::TestAdapter() + " (", 0), 0u) << (*ours)[1];

    const CtlRun json = Ctl({"adapters", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(json.out, doc, error)) << error << "\n" << json.out;
    ASSERT_EQ(doc["adapters"].items.size(), rows.size());
    const test::JsonValue& entry = doc["adapters"].items[static_cast<std::size_t>(ours - rows.begin())];
    EXPECT_EQ(entry["name"].text, test::TestAdapter());
    EXPECT_EQ(entry["display"].text, (*ours)[1]);
}

TEST_F(ProvixCtlNetns, ScanListsEveryDeviceOnceWithItsFirstAnswer) {
    if (folder.empty()) {
        return;
    }
    // Device 3 answers twice (its second texts end in "#2"), device 5 two seconds late; the display
    // text of the adapter is used to name it, as the adapter screen shows it.
    ASSERT_TRUE(sim.Start({"--devices", "60", "--ssid2", "net{n}", "--key2", "k\t{n}", "--for", "3",
                           "--discover-twice", "--for", "5", "--discover-delay", "2000"}));
    const CtlRun listed = Ctl({"adapters", "--json"});
    test::JsonValue adapters;
    std::string error;
    ASSERT_TRUE(test::ParseJson(listed.out, adapters, error)) << error;
    std::string display;
    for (const test::JsonValue& a : adapters["adapters"].items) {
        if (a["name"].text == test::TestAdapter()) {
            display = a["display"].text;
        }
    }
    ASSERT_FALSE(display.empty());

    const CtlRun run = Ctl({"scan", "--adapter", display});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 60u) << run.out;
    for (int n = 1; n <= 60; ++n) {
        const auto& row = rows[static_cast<std::size_t>(n - 1)];  // listed by MAC
        ASSERT_EQ(row.size(), 6u);
        EXPECT_EQ(row[0], DevSimMac(n));
        EXPECT_EQ(row[2], "net" + std::to_string(n));
        EXPECT_EQ(row[4], "k\\t" + std::to_string(n)) << "a tab inside a key is escaped";
    }

    const CtlRun json = Ctl({"scan", "--adapter", test::TestAdapter(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    test::JsonValue doc;
    ASSERT_TRUE(test::ParseJson(json.out, doc, error)) << error << "\n" << json.out;
    EXPECT_EQ(doc["adapter"].text, display);
    ASSERT_EQ(doc["devices"].items.size(), 60u);
    EXPECT_EQ(doc["devices"].items[2]["ssid2"].text, "net3");
    EXPECT_EQ(doc["devices"].items[0]["key2"].text, "k\t1");
}

TEST_F(ProvixCtlNetns, AntiTheftReportsEachVerdictLogsItAndFailsOnAMismatch) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "3", "--lockcode", "K1", "--for", "3", "--lockcode", "K9"}));
    const CtlRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K1", "--acname",
                            "AC1", "--dns2", "8.8.4.4"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "-", "applied", "ok"},
        {DevSimMac(2), "-", "-", "applied", "ok"},
        {DevSimMac(3), "-", "-", "lock code mismatch", "failed"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), kOperationHeader);

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (int n = 1; n <= 3; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        ASSERT_FALSE(device->commands.empty());
        EXPECT_EQ(device->commands.front().text,
                  R"({"Lockcode":"K1","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"8.8.4.4"})");
    }
    const std::string success = LogFile("Success.txt");
    const std::string fail = LogFile("Fail.txt");
    EXPECT_NE(success.find(DevSimMac(1)), std::string::npos) << success;
    EXPECT_NE(success.find(DevSimMac(2)), std::string::npos) << success;
    EXPECT_NE(fail.find(DevSimMac(3) + "\tJSON_CMD_DATA"), std::string::npos) << fail;
    EXPECT_EQ(success.find(DevSimMac(3)), std::string::npos);
}

TEST_F(ProvixCtlNetns, OnlyTheListedDevicesAreOperated) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    const CtlRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--off",
                            "--json", "--devices", test::DevSimMac(2)});
    ASSERT_EQ(run.status, 0) << run.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(run.out, doc, error)) << error << "\n" << run.out;
    ASSERT_EQ(doc["devices"].items.size(), 1u);
    EXPECT_EQ(doc["devices"].items[0]["mac"].text, DevSimMac(2));
    EXPECT_EQ(doc["devices"].items[0]["result"].text, "ResultSuccess");
    EXPECT_EQ(doc["devices"].items[0]["result_word"].text, "ok");
    EXPECT_EQ(doc["devices"].items[0]["antitheft_word"].text, "applied");
    EXPECT_EQ(doc["devices"].items[0]["logo_word"].text, "-");
    EXPECT_EQ(doc["success"].AsInt(), 1);

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    ASSERT_NE(state.Find(DevSimMac(2)), nullptr);
    ASSERT_EQ(state.Find(DevSimMac(2))->commands.size(), 1u);
    EXPECT_EQ(state.Find(DevSimMac(2))->commands[0].text,
              R"({"Lockcode":"K","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})");
    EXPECT_TRUE(state.Find(DevSimMac(1))->commands.empty());
    EXPECT_TRUE(state.Find(DevSimMac(3))->commands.empty());
}

TEST_F(ProvixCtlNetns, RefusalsSendNothingAndExitWithTwo) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    WriteFile(folder / "logo.png", "png");
    struct Refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const std::string adapter = test::TestAdapter();
    const std::vector<Refusal> refusals = {
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--acname", "A", "--devices",
          DevSimMac(1) + "," + DevSimMac(99)},
         "device " + DevSimMac(99) + " did not answer the scan"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--confirm", "k", "--acname", "A"},
         "--confirm: The input information of the two is inconsistent!\nprovixctl: the lock code "
         "(--lockcode) and "
         "its confirmation (--confirm) differ\n"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--off", "--lockcode", "L"},
         "--lockcode given twice"},
        // A control character would reach the JSON command raw.
        {{"antitheft", "--adapter", adapter, "--lockcode", "K\nL", "--acname", "A"},
         "--lockcode: The input Lock Code cannot contain control characters such as line breaks or tabs!"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--confirm", "K\t", "--acname", "A"},
         "--confirm: The input Confirm Lock Code cannot contain control characters such as line breaks or "
         "tabs!"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--acname", "\x1b]0;PWNED\a"},
         "--acname: The input AC Name cannot contain control characters such as line breaks or tabs!"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--acname", "A", "--dns1", "8.8.8.8\n"},
         "--dns1: The Primary DNS cannot contain control characters such as line breaks or tabs!"},
        {{"antitheft", "--adapter", adapter, "--lockcode", "K", "--acname", "A", "--dns2", "\x7f::1"},
         "--dns2: The Secondary DNS cannot contain control characters such as line breaks or tabs!"},
        {{"customize", "--adapter", adapter, "--logo", (folder / "logo.png").string(), "--config",
          (folder / "missing.xml").string()},
         "cannot read " + (folder / "missing.xml").string()},
        {{"customize", "--adapter", adapter, "--config", folder.string()}, "is not a regular file"},
        {{"scan", "--adapter", "no-such-adapter"}, "unknown adapter \"no-such-adapter\""},
    };
    for (const Refusal& r : refusals) {
        const CtlRun run = Ctl(r.args);
        EXPECT_EQ(run.status, 2) << r.says;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (const test::DevSimDevice& device : state.devices) {
        EXPECT_TRUE(device.commands.empty() && device.files.empty() && device.partial.empty()) << device.mac;
    }
}

TEST_F(ProvixCtlNetns, AdapterWithoutCaptureRightsNamesTheSetcapCommand) {
    if (folder.empty()) {
        return;
    }
    // Still root, but without the capabilities raw frames need, as an ordinary user would be.
    const CtlRun run = Ctl({"scan", "--adapter", test::TestAdapter()},
                           {"setpriv", "--inh-caps=-all", "--bounding-set=-net_raw,-net_admin", "--"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("cannot open adapter " + test::TestAdapter()), std::string::npos) << run.err;
    // The helper beside provixctl runs without the capability too, so that is what is named.
    const std::string helper = (fs::canonical(PROVIXCTL_PATH).parent_path() / "provix-capture").string();
    EXPECT_NE(run.err.find("the capture helper " + helper + " lacks its capability"), std::string::npos)
        << run.err;
    const std::string fix = " && sudo setcap cap_net_raw,cap_net_admin+ep " + helper + "\n";
    EXPECT_NE(run.err.find(fix), std::string::npos) << run.err;
}

// Ctrl-C, kill and a closed terminal all end a run in order.
class ProvixCtlStopSignal : public ProvixCtlNetns, public ::testing::WithParamInterface<int> {};

TEST_P(ProvixCtlStopSignal, StopsTheWorkersAndLeavesNothingBehind) {
    if (folder.empty()) {
        return;
    }
    // The devices acknowledge only after a minute, so the workers are still waiting when the
    // signal comes.
    ASSERT_TRUE(sim.Start({"--devices", "2", "--ack-delay", "60000"}));
    const auto interrupt_when_sent = [this](pid_t pid) {
        WaitUntilEveryDeviceHasACommand(sim);
        kill(pid, GetParam());
    };
    const CtlRun run =
        Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"}, {},
            interrupt_when_sent);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "-", "in progress", "in progress"},
        {DevSimMac(2), "-", "-", "in progress", "in progress"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, ProvixCtlStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Two runs on one adapter would take each other's answers for foreign frames and fail both batches:
// the second is refused while the first operates, naming it and sending nothing, and the first ends
// as if it had been alone. The reports come late, so the first run is still waiting for them while
// the second is tried.
TEST_F(ProvixCtlNetns, SecondRunOnTheSameAdapterIsRefusedWhileTheFirstOperates) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "3", "--report-delay", "3000"}));
    std::string second_err;
    int second_status = -1;
    pid_t first_pid = 0;
    DevSimState before;
    DevSimState after;
    const auto second_run = [&](pid_t first) {
        first_pid = first;
        WaitUntilEveryDeviceHasACommand(sim);
        sim.Dump(before);
        // Its own scratch folder, so that the first run's is not taken for a leftover of this one.
        fs::create_directories(folder / "tmp2");
        const std::string command = "cd '" + (folder / "work").string() + "' && TMPDIR='" +
                                    (folder / "tmp2").string() + "' '" + provixctl.string() +
                                    "' antitheft --adapter " + test::TestAdapter() +
                                    " --lockcode K --acname A 2>&1 >/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            second_err.append(buffer, n);
        }
        const int wstatus = pclose(pipe);
        second_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        sim.Dump(after);
    };
    const CtlRun first = Ctl(
        {"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"}, {}, second_run);

    EXPECT_EQ(second_status, 2) << second_err;
    EXPECT_NE(second_err.find("provixctl: The adapter " + test::TestAdapter() +
                              " is in use by provixctl (PID " + std::to_string(first_pid) + ")\n"),
              std::string::npos)
        << second_err;
    ASSERT_EQ(before.devices.size(), 3u);
    ASSERT_EQ(after.devices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Refused at once: before the first run's reports, and before a scan of its own.
        EXPECT_TRUE(after.devices[i].reports.empty()) << after.devices[i].mac;
        EXPECT_EQ(after.devices[i].discover_requests, before.devices[i].discover_requests)
            << after.devices[i].mac;
    }
    EXPECT_TRUE(fs::is_empty(folder / "tmp2"));

    EXPECT_EQ(first.status, 0) << first.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "-", "applied", "ok"},
        {DevSimMac(2), "-", "-", "applied", "ok"},
        {DevSimMac(3), "-", "-", "applied", "ok"},
    };
    EXPECT_EQ(first.Rows(), expected) << first.out;
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (const test::DevSimDevice& device : state.devices) {
        EXPECT_EQ(device.commands.size(), 1u) << device.mac;
    }
}

// Lines of err that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& err, const std::string& prefix) {
    std::vector<std::string> lines;
    std::stringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(ProvixCtlNetns, DailyLogThatCannotBeWrittenIsToldOnceAndTheOperationGoesOn) {
    if (folder.empty()) {
        return;
    }
    // A plain file where the log folder belongs: no day folder can be made, even by root.
    WriteFile(folder / "work" / "Log", "not a folder");
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    const CtlRun run =
        Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("provixctl: applied, but 3 record lines could not be written\n"),
              std::string::npos)
        << run.err;
    ASSERT_EQ(run.Rows().size(), 3u) << run.out;
    for (const auto& row : run.Rows()) {
        EXPECT_EQ(row.back(), "ok") << run.out;
    }
    const std::vector<std::string> warnings = LinesStartingWith(run.err, "provixctl: warning: ");
    ASSERT_EQ(warnings.size(), 1u) << "once per run:\n" << run.err;
    EXPECT_NE(warnings[0].find("The daily log cannot be written"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Log/" + Today() + "/Success.txt: Not a directory"), std::string::npos)
        << warnings[0];
}

TEST_F(ProvixCtlNetns, AdapterLostDuringAnOperationIsNamedWithTheReason) {
    if (folder.empty()) {
        return;
    }
    // The devices acknowledge only after a minute, so the transfers are waiting when the adapter is
    // switched off under them.
    ASSERT_TRUE(sim.Start({"--devices", "2", "--ack-delay", "60000"}));
    const std::string adapter = test::TestAdapter();
    const std::string down = "ip link set dev " + adapter + " down";
    const std::string up = "ip link set dev " + adapter + " up";
    const auto switch_off_when_sent = [&](pid_t) {
        WaitUntilEveryDeviceHasACommand(sim);
        ASSERT_EQ(std::system(down.c_str()), 0);
    };
    // Switched on again however the test ends: the following tests need the pair.
    struct SwitchOn {
        std::string command;
        ~SwitchOn() {
            if (std::system(command.c_str()) != 0) {
                ADD_FAILURE() << command;
            }
            for (int i = 0; i < 100 && !ReadAdapterCondition(test::TestAdapter()).running; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    } switch_on{up};
    const CtlRun run = Ctl({"antitheft", "--adapter", adapter, "--lockcode", "K", "--acname", "A"}, {},
                           switch_off_when_sent);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const auto& row : run.Rows()) {
        EXPECT_EQ(row.back(), "failed") << run.out;
    }
    const std::vector<std::string> errors = LinesStartingWith(run.err, "provixctl: error: ");
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_NE(errors[0].find("adapter " + adapter + " was lost during the operation: it was switched off"),
              std::string::npos)
        << errors[0];
}

// provixctl as an ordinary user without any capability, from a portable folder of its own whose
// capture helper copy is set up as each case needs.
class ProvixCtlUnprivileged : public ProvixCtlNetns {
protected:
    void SetUp() override {
        ProvixCtlNetns::SetUp();
        if (folder.empty()) {
            return;
        }
        const fs::path stage = fs::path(PROVIXCTL_PATH).parent_path();
        portable = folder / "portable";
        fs::create_directories(portable);
        for (const fs::directory_entry& entry : fs::directory_iterator(stage)) {
            const fs::path name = entry.path().filename();
            if (name == "provixctl" || name == "provix-capture") {
                fs::copy_file(entry.path(), portable / name);
            } else if (name != "provix" && name != "data.db" && name != "provix.log") {
                fs::create_symlink(entry.path(), portable / name);
            }
        }
        helper = portable / "provix-capture";
        provixctl = portable / "provixctl";
        const auto everyone = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        for (const fs::path& p : {folder, portable, provixctl, helper}) {
            fs::permissions(p, readable);
        }
        for (const fs::path& p : {folder / "work", folder / "tmp"}) {
            fs::permissions(p, everyone);
        }
    }

    CtlRun AsNobody(const std::vector<std::string>& args) {
        return Ctl(args,
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"});
    }

    static bool GrantCapture(const fs::path& exe) {
        return std::system(("setcap cap_net_raw,cap_net_admin+ep " + exe.string()).c_str()) == 0;
    }

    fs::path portable;
    fs::path helper;
};

TEST_F(ProvixCtlUnprivileged, ScansAndCustomizesThroughTheHelper) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(GrantCapture(helper)) << "setcap needs a file system with extended attributes";
    ASSERT_TRUE(sim.Start({"--devices", "3"}));
    const CtlRun scan = AsNobody({"scan", "--adapter", test::TestAdapter()});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const auto rows = scan.Rows();
    ASSERT_EQ(rows.size(), 3u) << scan.out;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(rows[static_cast<std::size_t>(n - 1)][0], DevSimMac(n));
    }

    const std::string config = RandomBytes(64 * 1024, 3);
    WriteFile(folder / "config.xml", config);
    fs::permissions(folder / "config.xml", fs::perms::owner_all | fs::perms::others_read);
    const CtlRun run = AsNobody(
        {"customize", "--adapter", test::TestAdapter(), "--config", (folder / "config.xml").string()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    for (const auto& row : run.Rows()) {
        EXPECT_EQ(row.back(), "ok") << run.out;
    }
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (int n = 1; n <= 3; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->files.size(), 1u);
        EXPECT_EQ(device->files[0].segments, 64u);
        EXPECT_EQ(ReadFile(device->files[0].path), config);
    }
}

// The socket inodes of a process's descriptors.
std::set<std::string> SocketInodes(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

// Every packet socket of the namespace, by inode (the last column of /proc/net/packet).
std::set<std::string> PacketSocketInodes() {
    std::set<std::string> inodes;
    std::istringstream table(ReadFile("/proc/net/packet"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) {
            last = field;
        }
        inodes.insert(last);
    }
    return inodes;
}

std::string StatusField(pid_t pid, const std::string& name) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// The process whose parent is `parent` and whose name is `name`, or -1.
pid_t ChildNamed(pid_t parent, const std::string& name) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid_text = entry.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
        if (StatusField(pid, "PPid") == std::to_string(parent) && StatusField(pid, "Name") == name) {
            return pid;
        }
    }
    return -1;
}

// While a transfer runs as an ordinary user, the packet sockets are the helper's alone and the helper
// holds no capability any more.
// Through the helper the next segments go out on the acknowledgements themselves; lost frames and
// the resends they cost must still leave every device with the file exactly as it is.
TEST_F(ProvixCtlUnprivileged, LossyTransferThroughTheHelperArrivesWhole) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(GrantCapture(helper)) << "setcap needs a file system with extended attributes";
    ASSERT_TRUE(sim.Start({"--devices", "2", "--drop", "0.03", "--seed", "7"}));
    const std::string config = RandomBytes(48 * 1024 + 100, 5);
    WriteFile(folder / "config.xml", config);
    fs::permissions(folder / "config.xml", fs::perms::owner_all | fs::perms::others_read);
    const CtlRun run = AsNobody(
        {"customize", "--adapter", test::TestAdapter(), "--config", (folder / "config.xml").string()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    std::uint64_t dropped = 0;
    for (int n = 1; n <= 2; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        dropped += device->dropped;
        ASSERT_EQ(device->files.size(), 1u);
        EXPECT_EQ(device->files[0].segments, 49u);
        EXPECT_EQ(ReadFile(device->files[0].path), config);
    }
    EXPECT_GT(dropped, 0u) << "the seed must make the devices lose something";
}

TEST_F(ProvixCtlUnprivileged, NoPacketSocketLeavesTheHelperAndTheHelperKeepsNoRight) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(GrantCapture(helper)) << "setcap needs a file system with extended attributes";
    // Slow acknowledgements keep the transfer running for a few seconds.
    ASSERT_TRUE(sim.Start({"--devices", "2", "--ack-delay", "60"}));
    const std::string config = RandomBytes(64 * 1024, 5);
    WriteFile(folder / "config.xml", config);
    fs::permissions(folder / "config.xml", fs::perms::owner_all | fs::perms::others_read);
    std::vector<std::string> argv = {
        "setpriv",           "--reuid=65534",   "--regid=65534",
        "--clear-groups",    "--inh-caps=-all", "--",
        provixctl.string(),  "customize",       "--adapter",
        test::TestAdapter(), "--config",        (folder / "config.xml").string()};
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, (folder / "work").c_str());
    pid_t ctl = -1;
    ASSERT_EQ(posix_spawnp(&ctl, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // setpriv execs provixctl in place, so the helper is a child of the same process.
    pid_t broker = -1;
    for (int i = 0; i < 100 && broker < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        broker = ChildNamed(ctl, "provix-capture");
    }
    ASSERT_GT(broker, 0) << "the capture helper did not start";
    // Past the hand-over: the transfer is running.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::set<std::string> packet = PacketSocketInodes();
    const std::set<std::string> ctl_sockets = SocketInodes(ctl);
    const std::set<std::string> broker_sockets = SocketInodes(broker);
    const std::string effective = StatusField(broker, "CapEff");
    const std::string no_new_privileges = StatusField(broker, "NoNewPrivs");
    const std::string seccomp = StatusField(broker, "Seccomp");
    int status = 0;
    ASSERT_EQ(waitpid(ctl, &status, 0), ctl);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_FALSE(ctl_sockets.empty());
    for (const std::string& inode : ctl_sockets) {
        EXPECT_EQ(packet.count(inode), 0u) << "provixctl holds packet socket " << inode;
    }
    // The method sees packet sockets where they are: three in the helper.
    std::size_t in_broker = 0;
    for (const std::string& inode : broker_sockets) {
        in_broker += packet.count(inode);
    }
    EXPECT_EQ(in_broker, 3u);
    EXPECT_EQ(effective, "0000000000000000");
    EXPECT_EQ(no_new_privileges, "1");
    EXPECT_EQ(seccomp, "2");

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (int n = 1; n <= 2; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->files.size(), 1u);
        EXPECT_EQ(ReadFile(device->files[0].path), config);
    }
}

TEST_F(ProvixCtlUnprivileged, EachMissingCaptureStepIsNamedWithItsFix) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    const struct {
        const char* label;
        std::function<void(const fs::path&)> arrange;
        std::string says;
        std::string fix;
    } cases[] = {
        {"without_capability", [](const fs::path&) {},
         "the capture helper " + helper.string() + " lacks its capability",
         "sudo setcap cap_net_raw,cap_net_admin+ep " + helper.string()},
        {"not_executable_by_this_user", [](const fs::path& h) { fs::permissions(h, fs::perms::owner_all); },
         "the capture helper " + helper.string() + " cannot be run by this user",
         "sudo chmod 0750 " + helper.string()},
        {"missing", [](const fs::path& h) { fs::remove(h); },
         "the capture helper " + helper.string() + " is missing",
         "sudo setcap cap_net_raw,cap_net_admin+ep " + helper.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange(helper);
        const CtlRun run = AsNobody({"scan", "--adapter", test::TestAdapter()});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = LinesStartingWith(run.err, "provixctl: cannot open adapter ");
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("to fix it: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.fix), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("a+rx"), std::string::npos) << "the right goes only to a group: " << lines[0];
    }
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    EXPECT_EQ(state.frames, 0u) << "nothing may reach the devices without capture rights";
}

struct Customization {
    const char* label;
    std::size_t logo;  // bytes; 0 and no file when `send_logo` is false
    bool send_logo;
    std::size_t config;
    bool send_config;
};

class ProvixCtlCustomize : public ProvixCtlNetns, public ::testing::WithParamInterface<Customization> {};

TEST_P(ProvixCtlCustomize, SendsTheFilesAsTheyAreToEveryDevice) {
    if (folder.empty()) {
        return;
    }
    const Customization& c = GetParam();
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    const std::string logo = RandomBytes(c.logo, 1);
    const std::string config = RandomBytes(c.config, 2);
    WriteFile(folder / "logo.jpg", logo);
    WriteFile(folder / "config.xml", config);
    std::vector<std::string> args = {"customize", "--adapter", test::TestAdapter()};
    if (c.send_logo) {
        args.insert(args.end(), {"--logo", (folder / "logo.jpg").string()});
    }
    if (c.send_config) {
        args.insert(args.end(), {"--config", (folder / "config.xml").string()});
    }
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 2u) << run.out;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(row[1], c.send_logo ? "applied" : "-");
        EXPECT_EQ(row[2], c.send_config ? "applied" : "-");
        EXPECT_EQ(row[3], "-");
        EXPECT_EQ(row[4], "ok");
    }

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    const int total = c.send_logo && c.send_config ? 2 : 1;
    for (int n = 1; n <= 2; ++n) {
        const test::DevSimDevice* device = state.Find(DevSimMac(n));
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->violations.empty()) << device->violations.front();
        ASSERT_EQ(device->files.size(), static_cast<std::size_t>(total));
        for (const test::DevSimFile& file : device->files) {
            const std::string& sent = file.module == 2 ? logo : config;
            EXPECT_EQ(file.total, total);
            EXPECT_EQ(file.segments, std::max<std::uint64_t>(1, (sent.size() + 1023) / 1024));
            EXPECT_EQ(ReadFile(file.path), sent) << "module " << file.module;
        }
        if (total == 2) {
            EXPECT_EQ(device->files[0].module, 2) << "the logo goes first";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProvixCtlCustomize,
                         ::testing::Values(Customization{"logo_one_full_segment", 1024, true, 0, false},
                                           Customization{"empty_config", 0, false, 0, true},
                                           Customization{"logo_then_config", 3000, true, 1025, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ProvixCtlNetns, DevicesWithoutAVerdictEndAsTheyStoodAfterFifteenSeconds) {
    if (folder.empty()) {
        return;
    }
    // Device 2 acknowledges only after the worker gave up; device 3 acknowledges and never reports.
    ASSERT_TRUE(sim.Start(
        {"--devices", "3", "--for", "2", "--ack-delay", "7000", "--no-report", "--for", "3", "--no-report"}));
    const CtlRun run =
        Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "-", "applied", "ok"},
        {DevSimMac(2), "-", "-", "not delivered", "failed"},
        {DevSimMac(3), "-", "-", "no answer", "in progress"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
}

// Each lost frame costs a one-second retransmission, so a 64 KiB file under 5% loss takes seconds;
// provixctl follows it until the transfer has ended and the verdict is in, and the device holds the
// file whole.
TEST_F(ProvixCtlNetns, FileArrivesWholeUnderFramesLoss) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "1", "--drop", "0.05", "--seed", "4"}));
    const std::string config = RandomBytes(64 * 1024, 3);
    WriteFile(folder / "config.xml", config);
    const CtlRun run = Ctl({"customize", "--adapter", test::TestAdapter(), "--config",
                            (folder / "config.xml").string(), "--devices", DevSimMac(1)});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "applied", "-", "ok"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    const test::DevSimDevice* device = state.Find(DevSimMac(1));
    ASSERT_NE(device, nullptr);
    EXPECT_GT(device->dropped, 0u) << "the seed must make the device lose something";
    ASSERT_EQ(device->files.size(), 1u);
    EXPECT_EQ(ReadFile(device->files[0].path), config);
    EXPECT_TRUE(state.Find(DevSimMac(2))->files.empty());
}

// A named device that answers late is still waited for: the scan ends once it has answered, not
// before, and the listed device is operated.
TEST_F(ProvixCtlNetns, ScanWaitsForALateNamedDevice) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "2", "--discover-delay", "1500"}));
    const CtlRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A",
                            "--devices", DevSimMac(2)});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(2), "-", "-", "applied", "ok"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
}

// --timeout bounds only the wait for reports once the last transfer has ended: a transfer whose
// acknowledgement comes late is followed to its end; a report that comes late is cut off, the device
// listed as it stood, and the operator told how to wait longer.
struct LateDevice {
    const char* label;
    std::vector<std::string> behaviour;
    std::vector<std::string> statuses;  // ANTITHEFT, RESULT
    int status;
    bool told;
};

class ProvixCtlTimeout : public ProvixCtlNetns, public ::testing::WithParamInterface<LateDevice> {};

TEST_P(ProvixCtlTimeout, BoundsOnlyTheWaitForReports) {
    if (folder.empty()) {
        return;
    }
    const LateDevice& c = GetParam();
    std::vector<std::string> sim_args = {"--devices", "1"};
    sim_args.insert(sim_args.end(), c.behaviour.begin(), c.behaviour.end());
    ASSERT_TRUE(sim.Start(sim_args));
    const CtlRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A",
                            "--devices", DevSimMac(1), "--timeout", "1"});
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "-", c.statuses[0], c.statuses[1]},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
    EXPECT_EQ(
        run.err.find("1 device had not reported 1 s after the last transfer ended") != std::string::npos,
        c.told)
        << run.err;
    EXPECT_EQ(run.err.find("--timeout") != std::string::npos, c.told) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProvixCtlTimeout,
    ::testing::Values(
        LateDevice{"late_acknowledgement", {"--ack-delay", "3000"}, {"applied", "ok"}, 0, false},
        LateDevice{"late_report", {"--report-delay", "4000"}, {"no answer", "in progress"}, 1, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Device 2 acknowledges nothing, yet reports success: after the first of 64 logo segments, or for
// the command before any acknowledgement. Its transfer fails, provixctl says so, and the success log
// holds only device 1.
struct Forgery {
    const char* label;
    std::vector<std::string> args;
    std::size_t column;  // of the status the forged report aimed at
};

class ProvixCtlForgery : public ProvixCtlNetns, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ProvixCtlForgery, EarlySuccessReportIsNotBelieved) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "2", "--no-ack", "--early-report"}));
    WriteFile(folder / "logo.jpg", RandomBytes(64 * 1024, 3));
    std::vector<std::string> args = GetParam().args;
    args.insert(args.begin() + 1, {"--adapter", test::TestAdapter()});
    for (std::string& arg : args) {
        if (arg == "LOGO") {
            arg = (folder / "logo.jpg").string();
        }
    }
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, 1) << run.err << run.out;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0][GetParam().column], "applied");
    EXPECT_EQ(rows[1][GetParam().column], "not delivered");
    EXPECT_EQ(rows[1][4], "failed");

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    const test::DevSimDevice* forger = state.Find(DevSimMac(2));
    ASSERT_NE(forger, nullptr);
    EXPECT_GT(forger->reports_sent, 0u) << "the forged report must have gone out";
    const std::string success = LogFile("Success.txt");
    EXPECT_NE(success.find(DevSimMac(1)), std::string::npos) << success;
    EXPECT_EQ(success.find(DevSimMac(2)), std::string::npos) << success;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ProvixCtlForgery,
    ::testing::Values(Forgery{"logo", {"customize", "--logo", "LOGO"}, 1},
                      Forgery{"command", {"antitheft", "--lockcode", "K", "--acname", "A"}, 3}),
    [](const auto& info) { return std::string(info.param.label); });

// A second sender on the devices' side of the pair: short frames, random 0x6262 frames, discovery
// answers whose length field claims more than the frame holds, and forged success reports for the
// emulated devices and for MACs nobody operated. It sends until stopped.
class HostileSender {
public:
    HostileSender(int devices, const MacAddress& adapter) : device_count(devices), adapter_mac(adapter) {}
    ~HostileSender() { Stop(); }

    ::testing::AssertionResult Start() {
        const ::testing::AssertionResult opened = port.Open(test::TestPeer());
        if (opened) {
            worker = std::thread([this] { Run(); });
        }
        return opened;
    }
    // Returns how many frames went out.
    uint64_t Stop() {
        stop = true;
        if (worker.joinable()) {
            worker.join();
        }
        return sent;
    }

    // Stranger MACs come from 02:66:..., apart from the emulator's 02:50:... devices.
    static bool IsStranger(const std::string& mac) { return mac.rfind("02:66:", 0) == 0; }
    static constexpr uint32_t kStrangers = 1000;  // of each kind of answer

private:
    void Send(const ether_frame_stu& frame, std::size_t size = kFrameSize) {
        if (port.Send(std::vector<uint8_t>(frame.bytes.begin(), frame.bytes.begin() + size))) {
            ++sent;
        }
    }

    void Run() {
        std::mt19937 rng(7);
        for (uint32_t round = 0; !stop; ++round) {
            // A bounded crowd of strangers: the scan ends only once the count of devices stops growing.
            const uint32_t n = round % kStrangers;
            const MacAddress stranger{
                0x02, 0x66, 0x00, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            const MacAddress device = *ParseMac(DevSimMac(1 + static_cast<int>(round % device_count)));

            ether_frame_stu answer = BuildDiscoverAnswer(adapter_mac, stranger, {"h", "h", "h", "h"});
            Send(answer, 14 + rng() % (60 - 14));  // cut short, down to the bare header

            ether_frame_stu noise;
            for (uint8_t& b : noise.bytes) {
                b = static_cast<uint8_t>(rng());
            }
            noise.SetDstMac(adapter_mac);
            noise.SetEtherType(kEtherType);
            Send(noise);

            ether_frame_stu overlong = BuildDiscoverAnswer(adapter_mac, stranger, {"x", "x", "x", "x"});
            overlong.SetSrcMac(
                {0x02, 0x66, 0x01, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            std::fill(overlong.bytes.begin() + kOffInfo, overlong.bytes.begin() + kOffSegFlag, 'A');
            overlong.Set16(kOffDataLen, 0xFFFF);
            Send(overlong);

            Send(BuildReport(adapter_mac, device, MODULE_JSON, MSG_JSON_SUCCESS));
            Send(BuildReport(adapter_mac, device, MODULE_LOGO, MSG_LOGO_SUCCESS));
            Send(round % 2 ? BuildReport(adapter_mac, stranger, MODULE_PARA, MSG_PARA_SUCCESS)
                           : BuildReport(adapter_mac, stranger, MODULE_JSON, MSG_LOCKCODE_MISMATCH));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    test::TestPort port;
    const int device_count;
    const MacAddress adapter_mac;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread worker;
};

// Asked of the kernel rather than read from /sys, which still shows the host's interfaces.
MacAddress AdapterMac(const std::string& name) {
    MacAddress mac{};
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name.c_str());
    if (sock >= 0 && ioctl(sock, SIOCGIFHWADDR, &request) == 0) {
        std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    }
    if (sock >= 0) {
        close(sock);
    }
    return mac;
}

// Every well-formed device is listed with its own texts and operated with its true verdict while a
// hostile sender floods the segment; device 20 acknowledges nothing and, despite the forged success
// reports in its name, fails; nothing a stranger sent reaches the daily logs.
TEST_F(ProvixCtlNetns, HostileSegmentNeitherHidesDevicesNorForgesSuccess) {
    if (folder.empty()) {
        return;
    }
    constexpr int kDevices = 20;
    ASSERT_TRUE(sim.Start({"--devices", std::to_string(kDevices), "--ssid2", "net{n}", "--for",
                           std::to_string(kDevices), "--no-ack"}));
    const MacAddress adapter = AdapterMac(test::TestAdapter());
    ASSERT_NE(adapter, MacAddress{}) << "MAC of " << test::TestAdapter();
    // provixctl writes its diagnostic lines beside itself, where other tests may add a few.
    const fs::path diagnostic_log = fs::path(PROVIXCTL_PATH).parent_path() / "provix.log";
    const auto log_size = [&] {
        std::error_code ec;
        const auto size = fs::file_size(diagnostic_log, ec);
        return ec ? 0 : size;
    };
    const uintmax_t log_before = log_size();
    HostileSender hostile(kDevices, adapter);
    ASSERT_TRUE(hostile.Start());

    const CtlRun scan = Ctl({"scan", "--adapter", test::TestAdapter()});
    ASSERT_EQ(scan.status, 0) << scan.err;
    std::map<std::string, std::string> listed;  // MAC -> 2.4 GHz SSID
    for (const auto& row : scan.Rows()) {
        ASSERT_EQ(row.size(), 6u) << "every row keeps its six columns";
        EXPECT_TRUE(listed.emplace(row[0], row[2]).second) << row[0] << " listed twice";
    }
    std::string devices;
    for (int n = 1; n <= kDevices; ++n) {
        EXPECT_EQ(listed[DevSimMac(n)], "net" + std::to_string(n)) << DevSimMac(n);
        devices += (n > 1 ? "," : "") + DevSimMac(n);
    }

    const CtlRun run = Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A",
                            "--devices", devices});
    const uint64_t hostile_frames = hostile.Stop();
    EXPECT_GT(hostile_frames, 10000u) << "the flood must have run";
    EXPECT_EQ(run.status, 1) << run.err;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDevices)) << run.out;
    for (int n = 1; n < kDevices; ++n) {
        EXPECT_EQ(rows[n - 1], (std::vector<std::string>{DevSimMac(n), "-", "-", "applied", "ok"}));
    }
    EXPECT_EQ(rows.back(),
              (std::vector<std::string>{DevSimMac(kDevices), "-", "-", "not delivered", "failed"}));

    const std::string success = LogFile("Success.txt");
    const std::string fail = LogFile("Fail.txt");
    EXPECT_EQ(success.find(DevSimMac(kDevices)), std::string::npos) << success;
    EXPECT_EQ((success + fail).find("02:66:"), std::string::npos)
        << "a stranger's report reached the daily logs";
    // Memory and the diagnostic log stay bounded however long the flood goes on: each run notes a
    // report it does not believe once per device, payload and reason, and at most about a thousand.
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed memory in quarantine (up to 256 MiB) besides its shadow.
    constexpr long kPeakLimitKib = 768 * 1024;
#else
    constexpr long kPeakLimitKib = 96 * 1024;
#endif
    EXPECT_LT(scan.peak_kib, kPeakLimitKib);
    EXPECT_LT(run.peak_kib, kPeakLimitKib);
    const uintmax_t log_growth = log_size() - log_before;
    EXPECT_LT(log_growth, 2u << 20) << "the diagnostic log grew by " << log_growth << " bytes";
    std::cout << "hostile frames sent: " << hostile_frames << ", peak resident size: scan " << scan.peak_kib
              << " KiB, operation " << run.peak_kib << " KiB, strangers listed: "
              << std::count_if(listed.begin(), listed.end(),
                               [](const auto& e) { return HostileSender::IsStranger(e.first); })
              << ", diagnostic log grew by " << log_growth << " bytes\n";
}

// Texts from the wire are printed escaped: no SSID or key can retitle or clear the operator's
// terminal, or break a row into more columns or lines.
TEST_F(ProvixCtlNetns, HostileDeviceTextsAreEscapedInTheListing) {
    if (folder.empty()) {
        return;
    }
    const struct {
        const char* option;
        std::string sent;
        std::string printed;
        std::size_t column;
    } fields[] = {
        {"--ssid2", "\x1b]0;PWNED\a\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J", 2},
        {"--ssid5", "a\tb\\c", "a\\tb\\\\c", 3},
        {"--key2", "k\n1\r", "k\\n1\\r", 4},
        {"--key5",
         "\xc2\x9b"
         "31m\x7f",
         "\\xc2\\x9b"
         "31m\\x7f",
         5},
    };
    std::vector<std::string> sim_args = {"--devices", "1"};
    for (const auto& f : fields) {
        sim_args.insert(sim_args.end(), {f.option, f.sent});
    }
    ASSERT_TRUE(sim.Start(sim_args));
    const CtlRun run = Ctl({"scan", "--adapter", test::TestAdapter()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 1u) << run.out;
    ASSERT_EQ(rows[0].size(), 6u) << run.out;
    for (const auto& f : fields) {
        EXPECT_EQ(rows[0][f.column], f.printed) << f.option;
    }
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\a'), std::string::npos);

    const CtlRun json = Ctl({"scan", "--adapter", test::TestAdapter(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    test::JsonValue doc;
    std::string error;
    ASSERT_TRUE(test::ParseJson(json.out, doc, error)) << error << "\n" << json.out;
    EXPECT_EQ(doc["devices"].items[0]["ssid2"].text, fields[0].sent);
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
}

// A run killed outright at a fixed point (its transfer waiting) cannot remove its store; the next
// run does, whatever command it is.
TEST_F(ProvixCtlNetns, StoreOfAKilledRunIsRemovedByTheNextRun) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "1", "--ack-delay", "60000"}));
    std::vector<std::string> during;
    const auto kill_when_sent = [&](pid_t pid) {
        WaitUntilEveryDeviceHasACommand(sim);
        for (const auto& entry : fs::directory_iterator(folder / "tmp")) {
            during.push_back(entry.path().filename().string());
        }
        kill(pid, SIGKILL);
    };
    killed_outright = true;
    const CtlRun killed =
        Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"}, {},
            kill_when_sent);
    killed_outright = false;
    EXPECT_EQ(killed.status, -1) << killed.err;
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].rfind("provixctl-", 0), 0u) << during[0];
    EXPECT_TRUE(fs::exists(folder / "tmp" / during[0])) << "the kill must have left the store behind";

    const CtlRun next = Ctl({"adapters"});  // Ctl checks that nothing is left
    EXPECT_EQ(next.status, 0) << next.err;
}

// A daily log folder provixctl may not write: the operator hears the real reason, and the exit
// status says that the record is incomplete although every device applied the command.
TEST_F(ProvixCtlNetns, ReadOnlyLogFolderEndsWithExitThree) {
    if (folder.empty()) {
        return;
    }
    fs::create_directories(folder / "work" / "Log");
    fs::permissions(folder / "work" / "Log", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(sim.Start({"--devices", "2"}));
    // Root, without the right to override file permissions, as an ordinary operator would be.
    const CtlRun run =
        Ctl({"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K", "--acname", "A"},
            {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
    fs::permissions(folder / "work" / "Log", fs::perms::owner_all);
    EXPECT_EQ(run.status, 3) << run.err;
    for (const auto& row : run.Rows()) {
        EXPECT_EQ(row.back(), "ok") << run.out;
    }
    const std::vector<std::string> warnings = LinesStartingWith(run.err, "provixctl: warning: ");
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_NE(warnings[0].find("Log/" + Today() + "/Success.txt: Permission denied"), std::string::npos)
        << warnings[0];
    EXPECT_NE(run.err.find("provixctl: applied, but 2 record lines could not be written\n"),
              std::string::npos)
        << run.err;
}

// Under 5% frame loss every resent frame costs a second: 256 KiB to four devices outlasts the
// 15 seconds of --timeout, yet each transfer is followed to its end and every device succeeds.
TEST_F(ProvixCtlNetns, LossyTransferToFourDevicesCompletesWithTheDefaultTimeout) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "4", "--drop", "0.05", "--seed", "19"}));
    const std::string config = RandomBytes(256 * 1024, 5);
    WriteFile(folder / "config.xml", config);
    const auto begun = std::chrono::steady_clock::now();
    const CtlRun run =
        Ctl({"customize", "--adapter", test::TestAdapter(), "--config", (folder / "config.xml").string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const auto rows = run.Rows();
    ASSERT_EQ(rows.size(), 4u) << run.out;
    for (const auto& row : rows) {
        EXPECT_EQ(row.back(), "ok") << run.out;
    }
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    uint64_t dropped = 0;
    for (const test::DevSimDevice& device : state.devices) {
        dropped += device.dropped;
        ASSERT_EQ(device.files.size(), 1u) << device.mac;
        EXPECT_EQ(ReadFile(device.files[0].path), config) << device.mac;
    }
    std::cout << "256 KiB to 4 devices under 5% loss: " << seconds
              << " s from start to exit (scan included), " << dropped << " frames lost\n";
}

// New devices keep answering (one every 1.5 s, for 45 s): the scan ends at --scan-limit with the
// devices found so far and a warning, instead of staying open until the trickle dries up.
TEST_F(ProvixCtlNetns, ScanLimitEndsAScanThatKeepsFindingDevices) {
    if (folder.empty()) {
        return;
    }
    constexpr int kDevices = 30;
    std::vector<std::string> sim_args = {"--devices", std::to_string(kDevices)};
    for (int n = 2; n <= kDevices; ++n) {
        sim_args.insert(sim_args.end(),
                        {"--for", std::to_string(n), "--discover-delay", std::to_string((n - 1) * 1500)});
    }
    ASSERT_TRUE(sim.Start(sim_args));
    const CtlRun run = Ctl({"scan", "--adapter", test::TestAdapter(), "--scan-limit", "5"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = run.Rows();
    EXPECT_GE(rows.size(), 2u) << run.out;
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kDevices)) << "the scan outlived its limit";
    const std::vector<std::string> warnings = LinesStartingWith(run.err, "provixctl: warning: ");
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_NE(warnings[0].find("--scan-limit (5 s)"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(std::to_string(rows.size()) + " found so far"), std::string::npos)
        << warnings[0];
}

// The progress line belongs to a terminal: shown and cleared there, never with --quiet or --json,
// never in a pipe.
TEST_F(ProvixCtlNetns, ProgressLineOnlyOnATerminal) {
    if (folder.empty()) {
        return;
    }
    // Device 2 reports late, so the line has something to count while the run waits.
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "2", "--report-delay", "2500"}));
    // script gives provixctl a terminal for both its outputs and copies what it wrote.
    const std::vector<std::string> terminal = {"sh", "-c", "exec script -qec \"$*\" /dev/null", "sh"};
    const struct {
        const char* label;
        std::vector<std::string> prefix;
        std::vector<std::string> extra;
        bool shown;
    } cases[] = {
        {"terminal", terminal, {}, true},
        {"terminal_quiet", terminal, {"--quiet"}, false},
        {"terminal_json", terminal, {"--json"}, false},
        {"pipe", {}, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"antitheft", "--adapter", test::TestAdapter(), "--lockcode", "K",
                                         "--acname",  "A"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CtlRun run = Ctl(args, c.prefix);
        EXPECT_EQ(run.status, 0) << c.label << "\n" << run.err << run.out;
        const std::string seen = run.out + run.err;
        const std::size_t last = seen.rfind("\r\x1b[Kprovixctl: 2 done, 0 failed, 2 total, ");
        EXPECT_EQ(last != std::string::npos, c.shown) << c.label << "\n" << seen;
        EXPECT_EQ(seen.find("\r\x1b[Kprovixctl: 1 done, 0 failed, 2 total, ") != std::string::npos, c.shown)
            << c.label << "\n"
            << seen;
        if (c.shown && last != std::string::npos) {
            const std::size_t cleared = seen.find("\r\x1b[K", last + 1);
            ASSERT_NE(cleared, std::string::npos) << "the line is cleared at the end";
            EXPECT_NE(seen.find(DevSimMac(1), cleared), std::string::npos)
                << "the listing follows on a clean line";
        }
        if (!c.shown) {
            EXPECT_EQ(seen.find("total, "), std::string::npos) << c.label << "\n" << seen;
        }
    }
}

// A success forged right after the last acknowledgement, then the device's own failure 300 ms
// later: the failure stands, the conflict is in the diagnostic log and on stderr, and the exit
// status is 1. Device 1 reports late, so the run is still going when the conflict comes.
TEST_F(ProvixCtlNetns, ConflictingReportsLeaveTheFailureStanding) {
    if (folder.empty()) {
        return;
    }
    ASSERT_TRUE(sim.Start({"--devices", "2", "--for", "1", "--report-delay", "2000", "--for", "2",
                           "--forge-success", "--fail", "--report-delay", "300"}));
    const fs::path diagnostic_log = fs::path(PROVIXCTL_PATH).parent_path() / "provix.log";
    std::error_code ec;
    const auto log_before = fs::exists(diagnostic_log) ? fs::file_size(diagnostic_log, ec) : 0;
    WriteFile(folder / "config.xml", RandomBytes(3000, 8));
    const CtlRun run =
        Ctl({"customize", "--adapter", test::TestAdapter(), "--config", (folder / "config.xml").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::vector<std::string>> expected = {
        {DevSimMac(1), "-", "applied", "-", "ok"},
        {DevSimMac(2), "-", "failed", "-", "failed"},
    };
    EXPECT_EQ(run.Rows(), expected) << run.out;
    const std::vector<std::string> warnings = LinesStartingWith(run.err, "provixctl: warning: ");
    ASSERT_EQ(warnings.size(), 1u) << run.err;
    EXPECT_NE(warnings[0].find("conflicting reports for " + DevSimMac(2) + " PARA_DATA"), std::string::npos)
        << warnings[0];

    const std::string log = ReadFile(diagnostic_log).substr(log_before);
    EXPECT_NE(log.find(DevSimMac(2) + " PARA_DATA: conflicting reports: failure reported after a success"),
              std::string::npos)
        << log;
    EXPECT_NE(LogFile("Fail.txt").find(DevSimMac(2) + "\tPARA_DATA"), std::string::npos);

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    EXPECT_EQ(state.Find(DevSimMac(2))->reports_sent, 2u) << "the forged success and the failure";
}

}  // namespace
}  // namespace provix
