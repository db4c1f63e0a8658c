// Discovery and transfer figures of the engine (AcTransmitManage and its workers, in this process)
// against the device emulator on the far end of the test namespace's veth pair. Run it through
// tests/netns/in-netns.sh; each case runs in a child process of its own so that its peak memory is
// its own. Prints a table and writes the figures as JSON.
#include "CaptureHandle.h"
#include "DevSim.h"
#include "Sha256.h"
#include "core/capture/CaptureOpener.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/PacketFrameSource.h"
#include "core/protocol/StopSignal.h"
#include "core/protocol/TransmitThread.h"
#include "core/util/FileDescriptor.h"
#include "core/verify/VerificationAnswers.h"
#include "support/ExecArgv.h"
#include "support/OfferedTestAdapter.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <pcap/pcap.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace provix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double>;

// Bounds both Discover's wait for the store and the verification case's wait for every device to
// verify.
constexpr auto kDiscoveryLimit = std::chrono::seconds(20);
// Both waits in Operate count from the same start, so an operation ends within about 60 s plus one
// poll interval even when workers or verdicts never finish.
constexpr auto kOperationLimit = std::chrono::seconds(60);

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Only the calling thread's CPU: Operate subtracts its own polling with it, and RingSampler's
// thread records its whole lifetime with it just before leaving.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// User plus system time of every thread in this process since it started; callers take differences
// around what they time.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto tv = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so 524288 reads as 512 MiB; it is a peak over the whole
    // process life, which is why each case runs in a fresh child and growth figures subtract an
    // earlier reading.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct RingUse {
    std::uint64_t bytes = 0;
    int mappings = 0;
};

// This process's packet-socket mappings (each capture ring shows as "socket:[inode]") and their size.
RingUse Rings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    RingUse use;
    while (std::getline(maps, line)) {
        if (line.find("socket:[") == std::string::npos) {
            continue;
        }
        unsigned long long begin = 0;
        unsigned long long end = 0;
        // Each maps line starts with "begin-end" in hex: 7f0000000000-7f0000400000 adds 0x400000
        // bytes, 4 MiB; a range that does not parse or is empty adds nothing.
        if (std::sscanf(line.c_str(), "%llx-%llx", &begin, &end) == 2 && end > begin) {
            use.bytes += end - begin;
            ++use.mappings;
        }
    }
    return use;
}

// Samples the ring memory while an operation runs and keeps its peak; its own CPU is kept apart
// so that it is not charged to the engine.
class RingSampler {
public:
    // The thread starts inside the constructor; it is declared after stop, peak, peak_rings and
    // cpu, so those are already initialised when it first runs.
    RingSampler()
        : thread([this] {
              while (!stop) {
                  const RingUse use = Rings();
                  // Only the sampler thread writes peak and peak_rings, so compare-then-store
                  // needs no lock; peak_rings is the mapping count at the sample with most bytes,
                  // not the largest count seen.
                  if (use.bytes > peak) {
                      peak = use.bytes;
                      peak_rings = use.mappings;
                  }
                  // Reading /proc/self/maps every 5 ms bounds the sampler's cost; a ring opened
                  // and closed within one interval can be missed.
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              // Written once, after the loop; Finish joins the thread, so Cpu() holds the final
              // value only after Finish (or the destructor) has returned.
              cpu = ThreadCpuSeconds();
          }) {}
    ~RingSampler() { Finish(); }
    // Can be called more than once: after the first join the thread is no longer joinable and a
    // second call only sets stop again.
    void Finish() {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    double PeakMiB() const { return static_cast<double>(peak.load()) / (1024.0 * 1024.0); }
    double Cpu() const { return cpu; }
    int PeakRings() const { return peak_rings; }

private:
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> peak{0};
    std::atomic<int> peak_rings{0};
    double cpu = 0;
    std::thread thread;
};

// The engine on a scratch store, on the namespace's adapter.
class Engine {
public:
    Engine() {
        // folder is taken from temp before this body runs, as both are declared before the
        // pointers; the store file and the records' folder (with a trailing slash) live in that
        // scratch folder.
        store = std::make_unique<CSqlManagement>(folder + "/data.db");
        records = std::make_unique<StoreRecords>(*store, folder + "/");
        manager = std::make_unique<AcTransmitManage>(*records);
        // The adapter is only recorded here; Start checks that one was found and hands it to the
        // manager.
        adapter = test::OfferedTestAdapter();
    }
    ~Engine() {
        // The manager goes first, then the store; records, the adapter and the temporary folder
        // follow in reverse declaration order.
        manager.reset();
        store.reset();
    }

    bool Start(std::string& error) {
        if (adapter.name.empty()) {
            error = "the namespace's adapter is not offered";
            return false;
        }
        // The adapter must be chosen before Init; when Init fails, the last capture error's
        // message becomes the error.
        manager->ChooseAdapter(adapter);
        if (!manager->Init()) {
            error = manager->LastCaptureError().message;
            return false;
        }
        // Both the manager's device list and the store are emptied, so a following Discover counts
        // only devices that answer it.
        manager->ClearDevices();
        store->DeleteAllDevices();
        return true;
    }

    // Broadcasts one request and waits until the store holds `count` devices; seconds, or -1.
    double Discover(int count) {
        const auto t0 = Clock::now();
        if (!manager->SendDiscover()) {
            return -1;
        }
        // The store is polled every 0.5 ms, so the time covers answers being received and stored,
        // to within that step; after 20 s it returns -1 even if some devices answered.
        while (store->DeviceCount() < count) {
            if (Clock::now() - t0 > kDiscoveryLimit) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return Seconds(Clock::now() - t0);
    }

    std::vector<std::string> Macs() {
        std::vector<ap_info_stu> rows;
        int count = 0, successes = 0, failures = 0;
        // Rows come sorted by MAC; the counts the query fills are not used here.
        store->QueryDevices(rows, count, successes, failures, true, kSortByMac);
        std::vector<std::string> macs;
        for (const ap_info_stu& row : rows) {
            macs.push_back(row.mac);
        }
        return macs;
    }

    struct Outcome {
        double verdicts = -1;   // seconds until every device had its verdict
        double transfers = -1;  // seconds until every worker had ended
        int successes = 0;
        int failures = 0;
        double cpu = 0;  // engine CPU seconds over the operation
        // Peak sampled ring memory in MiB; stays 0 when sampling is off.
        double ring_mib = 0;
        int rings = 0;  // capture rings open at that peak, the discovery thread's included
    };

    // As the operation screens do: reset, Operating, one worker per device; then waits for the workers
    // to end (exactly: the engine tells) and for the verdicts (the store is looked at every
    // `poll_every`). `sample_rings` watches the capture rings' memory, which costs a reading of the
    // process's mappings every few milliseconds.
    Outcome Operate(const std::vector<std::string>& macs, std::int32_t kind, const std::string& para_path,
                    const std::string& command,
                    std::chrono::microseconds poll_every = std::chrono::milliseconds(2),
                    bool sample_rings = true) {
        Outcome outcome;
        // An earlier operation's statuses are cleared first, otherwise its successes and failures
        // would count toward this one's verdicts.
        store->ResetAllStatuses();
        std::optional<RingSampler> sampler;
        if (sample_rings) {
            // Started before cpu0 is read; its thread's CPU is subtracted at the end, so its cost
            // stays out of outcome.cpu.
            sampler.emplace();
        }
        const double cpu0 = ProcessCpuSeconds();
        const double poll_cpu0 = ThreadCpuSeconds();
        const auto t0 = Clock::now();
        for (const std::string& mac : macs) {
            // A JSON command's verdict is tracked in the anti-theft status, every other kind in
            // the parameter status; each device is set to Operating before its worker starts.
            if (kind == KIND_JSON) {
                store->SetAntiTheftStatus(mac, Operating);
            } else {
                store->SetParaStatus(mac, Operating);
            }
            // ParseMac's result is dereferenced unchecked, so every entry of macs must be a
            // well-formed MAC.
            transmit_param_stu request = manager->MakeRequest(*ParseMac(mac), kind);
            request.para_path = para_path;
            request.command = command;
            manager->StartTransmit(request);
        }
        // transfers stays -1 when the workers have not all ended by the deadline; the verdict loop
        // runs regardless.
        if (manager->WaitTransfersDone(t0 + kOperationLimit)) {
            outcome.transfers = Seconds(Clock::now() - t0);
        }
        for (;;) {
            const auto now = Clock::now();
            std::vector<ap_info_stu> rows;
            int count = 0, successes = 0, failures = 0;
            // Each poll reads every device row; verdicts is taken at the first poll where
            // successes plus failures reach the device count, so it can lag by up to one
            // poll_every.
            store->QueryDevices(rows, count, successes, failures, true, kSortByMac);
            outcome.successes = successes;
            outcome.failures = failures;
            if (successes + failures >= static_cast<int>(macs.size())) {
                outcome.verdicts = Seconds(now - t0);
                break;
            }
            if (now - t0 > kOperationLimit) {
                break;
            }
            std::this_thread::sleep_for(poll_every);
        }
        const double poll_cpu = ThreadCpuSeconds() - poll_cpu0;
        double sampler_cpu = 0;
        if (sampler) {
            sampler->Finish();
            sampler_cpu = sampler->Cpu();
            outcome.ring_mib = sampler->PeakMiB();
            outcome.rings = sampler->PeakRings();
        }
        // Process CPU over the operation minus this thread's polling and the sampler thread: 1.40
        // s for the process, 0.15 s polling and 0.05 s sampling leave 1.20 s for the engine.
        outcome.cpu = ProcessCpuSeconds() - cpu0 - poll_cpu - sampler_cpu;
        return outcome;
    }

    // Stops the engine's threads and workers as the program's exit does; milliseconds.
    double StopMs() {
        const auto t0 = Clock::now();
        // The manager pointer is null afterwards, so Manager() must not be called after StopMs;
        // the store stays usable, which CaseFlood relies on.
        manager.reset();
        return Seconds(Clock::now() - t0) * 1000.0;
    }

    MacAddress AdapterMac() const { return adapter.mac; }
    CSqlManagement& Store() { return *store; }
    AcTransmitManage& Manager() { return *manager; }
    std::string Folder() const { return folder; }

private:
    const test::TempFolder temp{"provix-bench", "/tmp"};
    const std::string folder = temp.Root().string();
    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
    local_adapter_stu adapter;
};

std::string WriteRandomFile(const std::string& path, std::size_t size) {
    std::string bytes(size, '\0');
    // A xorshift32 generator (shifts 13, 17, 5) from a fixed seed, so every call of a given size
    // writes the same bytes; each byte is the low 8 bits of the state.
    std::uint32_t x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    // The stream is a temporary, so the file is closed before the path is returned; write errors
    // are not reported.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The raw round trip of one 1286-byte frame: a data segment sent from a worker-style handle (immediate
// mode, waited on with poll()) and the device's acknowledgement read back. Sorted seconds.
std::vector<double> RoundTrips(const MacAddress& adapter, const MacAddress& device, int count) {
    std::vector<double> trips;
    CaptureHandle handle;
    // The probe opens a handle of its own with the workers' settings and a filter for this device,
    // so its frames do not go through the engine.
    if (!handle.Open(test::TestAdapter(), CaptureUser::TransferWorker) ||
        !handle.SetFilter(TransferFilterText(device))) {
        return trips;
    }
    std::vector<std::uint8_t> data(kSegmentSize, 0x5a);
    ether_frame_stu in;
    for (int n = 1; n <= count; ++n) {
        // Segment n carries sequence SegmentSeq(n); only the first is flagged first and none is
        // flagged last.
        const ether_frame_stu segment = *BuildDataSegment(device, adapter, MODULE_PARA, 1, SegmentSeq(n),
                                                          n == 1 ? SEG_FIRST : SEG_MIDDLE, data);
        const auto t0 = Clock::now();
        handle.Send(segment);
        bool acked = false;
        // Every queued frame is read before waiting, then it waits up to 100 ms for more; a
        // segment still unacknowledged after 1 s ends the probe, so fewer than count trips can
        // come back.
        while (!acked && Clock::now() - t0 < std::chrono::seconds(1)) {
            if (handle.Next(in) == CaptureHandle::Read::Frame) {
                // A frame that does not acknowledge segment n is read and dropped while the timer
                // keeps running.
                acked = AcknowledgesFileSegment(in, MODULE_PARA, n);
                continue;
            }
            handle.WaitReadable(100);
        }
        if (!acked) {
            break;
        }
        trips.push_back(Seconds(Clock::now() - t0));
    }
    // Sorted ascending so callers can take medians and percentiles by index.
    std::sort(trips.begin(), trips.end());
    return trips;
}

// What a watched frame is to the transfer being timed.
enum class WireRole { Other, Data, Ack };
using WireClassifier = std::function<WireRole(const u_char* bytes, std::size_t length)>;

// Provix: the data segments sent to the device and the acknowledgements it sends back.
WireClassifier ProvixRoles(const MacAddress& device) {
    return [device](const u_char* bytes, std::size_t length) {
        // The checks below read bytes up to index 19, hence the 20-byte minimum.
        if (length < 20) {
            return WireRole::Other;
        }
        const std::uint16_t module = static_cast<std::uint16_t>(bytes[14] << 8 | bytes[15]);
        const std::uint16_t msg = static_cast<std::uint16_t>(bytes[18] << 8 | bytes[19]);
        if (module != MODULE_PARA) {
            return WireRole::Other;
        }
        // Data is addressed to the device (destination in bytes 0 to 5), an Ack is sent by it
        // (source in bytes 6 to 11); frames of other devices, such as the probes' device, are
        // Other.
        if (std::equal(device.begin(), device.end(), bytes) && msg == MSG_PARA_DATA) {
            return WireRole::Data;
        }
        if (std::equal(device.begin(), device.end(), bytes + 6) && msg == MSG_REPLY) {
            return WireRole::Ack;
        }
        return WireRole::Other;
    };
}

// TFTP over IPv4: DATA (opcode 3) and ACK (opcode 4) packets.
WireRole TftpRole(const u_char* bytes, std::size_t length) {
    // 44 bytes is the smallest frame that can hold Ethernet (14), a minimal IPv4 header (20), UDP
    // (8) and the 2-byte opcode; bytes 12 and 13 must be the IPv4 type 0x0800.
    if (length < 14 + 20 + 8 + 2 || bytes[12] != 0x08 || bytes[13] != 0x00) {
        return WireRole::Other;
    }
    // The IPv4 header length is its low nibble in 32-bit words: 0x45 gives 20 bytes, putting the
    // opcode at 14 + 20 + 8 = 42.
    const std::size_t ip_header = static_cast<std::size_t>(bytes[14] & 0x0f) * 4;
    const std::size_t opcode_at = 14 + ip_header + 8;
    // Byte 9 of the IP header is the protocol, 17 for UDP; IP options can push the opcode beyond a
    // short capture, which the length check catches.
    if (bytes[14 + 9] != 17 || length < opcode_at + 2) {
        return WireRole::Other;
    }
    const int opcode = bytes[opcode_at] << 8 | bytes[opcode_at + 1];
    return opcode == 3 ? WireRole::Data : opcode == 4 ? WireRole::Ack : WireRole::Other;
}

// Watches the wire for the first data segment of a transfer and the last acknowledgement, using the
// capture timestamps.
class WireWatch {
public:
    WireWatch(const std::string& interface_name, const std::string& filter, WireClassifier classify)
        : classify(std::move(classify)) {
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        pcap = pcap_create(interface_name.c_str(), errbuf);
        if (!pcap) {
            return;
        }
        // 96 captured bytes cover every header the classifiers read; immediate mode hands each
        // packet over as it arrives, and the capture timestamps are what the figures use.
        pcap_set_snaplen(pcap, 96);
        pcap_set_immediate_mode(pcap, 1);
        pcap_set_buffer_size(pcap, 8 * 1024 * 1024);
        // When creating or activating fails, pcap stays null and no thread starts, so Span and
        // Cycle both return -1.
        if (pcap_activate(pcap) < 0) {
            pcap_close(pcap);
            pcap = nullptr;
            return;
        }
        bpf_program program{};
        // A filter that does not compile leaves the capture unfiltered; the classifier still picks
        // out the frames that matter.
        if (pcap_compile(pcap, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0) {
            pcap_setfilter(pcap, &program);
            pcap_freecode(&program);
        }
        // Non-blocking reads plus the 20 ms poll in Watch let the thread notice stop within about
        // 20 ms.
        pcap_setnonblock(pcap, 1, errbuf);
        thread = std::thread([this] { Watch(); });
    }
    ~WireWatch() {
        // The thread is stopped and joined before the capture is closed, because Watch reads from
        // it until it leaves.
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (pcap) {
            pcap_close(pcap);
        }
    }
    void Reset() {
        // Called before each transfer so the figures cover only it; afterwards the next data frame
        // seen becomes the first segment.
        std::lock_guard guard(lock);
        first_segment = 0;
        last_ack = 0;
        acks.clear();
    }
    // Time from one acknowledgement to the next at the given share (0.5: the median), stalls aside.
    double Cycle(double share = 0.5) {
        std::lock_guard guard(lock);
        std::vector<double> cycles;
        for (std::size_t i = 1; i < acks.size(); ++i) {
            cycles.push_back(acks[i] - acks[i - 1]);
        }
        if (cycles.empty()) {
            return -1;
        }
        std::sort(cycles.begin(), cycles.end());
        // Picks by index share × (count − 1), truncated: 1023 gaps at share 0.9 give index 919 of
        // the sorted gaps; fewer than two acknowledgements give -1.
        return cycles[static_cast<std::size_t>(share * static_cast<double>(cycles.size() - 1))];
    }
    // Seconds from the first segment to the last acknowledgement seen so far; -1 before both.
    double Span() const {
        const double first = first_segment.load();
        const double last = last_ack.load();
        // Both ends must be set and in order: with no data frame, or no acknowledgement after it,
        // the span is -1.
        return first > 0 && last > first ? last - first : -1;
    }

private:
    void Watch() {
        const int fd = pcap_get_selectable_fd(pcap);
        while (!stop) {
            pcap_pkthdr* header = nullptr;
            const u_char* bytes = nullptr;
            const int r = pcap_next_ex(pcap, &header, &bytes);
            // No packet (0) and an error (negative) both lead to a short poll and another try.
            if (r <= 0) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 20);
                continue;
            }
            const double when =
                static_cast<double>(header->ts.tv_sec) + static_cast<double>(header->ts.tv_usec) * 1e-6;
            const WireRole role = classify(bytes, header->caplen);
            // Only the first data frame after a Reset sets the start; every acknowledgement moves
            // the end and is kept for Cycle.
            if (role == WireRole::Data && first_segment.load() == 0) {
                first_segment = when;
            } else if (role == WireRole::Ack) {
                last_ack = when;
                std::lock_guard guard(lock);
                acks.push_back(when);
            }
        }
    }

    WireClassifier classify;
    pcap_t* pcap = nullptr;
    std::atomic<bool> stop{false};
    // Atomic so Span can read them without the lock, whereas acks needs the mutex because Cycle
    // and Reset run on other threads than Watch.
    std::atomic<double> first_segment{0};
    std::atomic<double> last_ack{0};
    std::mutex lock;
    std::vector<double> acks;
    std::thread thread;
};

// The time to open one worker handle, averaged over a few opens.
double HandleOpenMs(int count) {
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Each handle is destroyed at the end of its iteration, so the average includes closing as
        // well as opening; failed opens are not checked and count too.
        CaptureHandle handle;
        handle.Open(test::TestAdapter(), CaptureUser::TransferWorker);
    }
    // 20 opens in 0.05 s give 2.5 ms; count must be above zero.
    return 1000.0 * Seconds(Clock::now() - t0) / count;
}

bool StartSim(test::DevSim& sim, int devices, std::string& error) {
    // The emulator reports its start as a test assertion result; its message becomes the error.
    const ::testing::AssertionResult started = sim.Start({"--devices", std::to_string(devices)});
    if (!started) {
        error = started.message();
    }
    return static_cast<bool>(started);
}

// Emulator with the given number of devices, the engine on its adapter, and every device discovered.
bool StartWithDevices(test::DevSim& sim, Engine& engine, int devices, std::string& error) {
    if (!StartSim(sim, devices, error) || !engine.Start(error)) {
        return false;
    }
    if (engine.Discover(devices) < 0) {
        error = "the devices did not all answer";
        return false;
    }
    return true;
}

// The figures as "name=value" words on one line, as a case's child prints them.
std::string FigureWords(const Figures& figures) {
    std::string words;
    char number[40];
    // Names come out in the map's sorted order, each value with up to 9 significant digits:
    // {"a":1.5,"b":-1} becomes "a=1.5 b=-1 " and a newline; names must hold no blank or '='.
    for (const auto& [name, value] : figures) {
        std::snprintf(number, sizeof number, "%.9g ", value);
        words += name + "=" + number;
    }
    return words + "\n";
}

// Reads what FigureWords wrote (or "error=why"); false with the reason on an error.
bool ParseFigures(const std::string& text, Figures& figures, std::string& error) {
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        // An "error=" word ends the parse, and the reason is everything after the first "error="
        // in the whole text, newline included; words without '=' are skipped, and text with no
        // words succeeds with no figures.
        if (word.rfind("error=", 0) == 0) {
            error = text.substr(text.find("error=") + 6);
            return false;
        }
        if (eq != std::string::npos) {
            figures[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
        }
    }
    return true;
}

// Reads a child's figure line until it closes its end, then reaps it; `who` names it in the error.
bool CollectChildFigures(int reading, pid_t pid, const std::string& who, Figures& figures,
                         std::string& error) {
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes only once every write end is closed, so callers close
    // their own copy first; reading before waitpid keeps a child from blocking on a full pipe.
    for (ssize_t n; (n = read(reading, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child's own "error=" line wins over its exit status; a child that failed without printing
    // is caught by the status check.
    if (!ParseFigures(text, figures, error)) {
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = who + " ended abnormally";
        return false;
    }
    return true;
}

// The helper rounds run the engine as an ordinary user: everything the measurement needs as root
// (the emulator, the wire watch, the probes) stays in the case's process, and the engine runs in a
// child that has given up root and every capability, so that it opens its captures through the
// capture helper beside this program, as the desktop program of an ordinary user does.
constexpr uid_t kNobody = 65534;

using EnginePart = std::function<bool(Figures&, std::string&)>;

// The CPU a process has used so far (user and system), from /proc; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The name in parentheses may hold blanks: the fields are counted after its closing one.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The first field after ") " is field 3; fields 14 and 15 are user and system time in clock
    // ticks, and reading stops after 15.
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stod(field);
        }
    }
    // Ticks per second come from sysconf; a process whose stat cannot be read has already returned
    // -1 at the rfind above.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process's capture helper (one per adapter for the run), or -1.
pid_t CaptureHelperChild() {
    std::error_code ec;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool helper = false;
        bool ours = false;
        while (std::getline(status, line)) {
            // A process matches when its name is provix-capture (14 characters, within the 15 that
            // status shows) and its parent is the calling process, so in RunAsNobody's child it
            // finds that child's own helper; the first match is returned.
            helper = helper || line == "Name:\tprovix-capture";
            ours = ours || line == "PPid:\t" + std::to_string(getpid());
        }
        if (helper && ours) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

bool RunAsNobody(const EnginePart& part, Figures& figures, std::string& error) {
    int out[2];
    // O_CLOEXEC keeps the pipe out of any program started by exec, such as the capture helper, so
    // such a program cannot hold the write end open and delay the parent's end of file.
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = "pipe";
        return false;
    }
    FileDescriptor reading(out[0]);
    FileDescriptor writing(out[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        Figures mine;
        std::string why;
        // Supplementary groups and the group are dropped before the user, since once the user is
        // no longer root the process may no longer change its groups.
        bool ok = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                  setresuid(kNobody, kNobody, kNobody) == 0;
        if (!ok) {
            why = "cannot become the ordinary user";
        } else if (HoldsCaptureRights()) {
            ok = false;
            why = "the ordinary user still holds capture rights";
        } else {
            ok = part(mine, why);
        }
        // The helper relays for the whole run: its CPU is the relay's whole cost.
        if (const pid_t helper = CaptureHelperChild(); ok && helper > 0) {
            // Read after the part has finished; an unreadable helper is recorded as -1, and with
            // no helper found there is no broker_cpu_s figure at all.
            mine["broker_cpu_s"] = ProcessCpuSeconds(helper);
        }
        WriteAll(writing.Get(), ok ? FigureWords(mine) : "error=" + why + "\n");
        // _exit ends the child without unwinding the stack or running exit handlers, so the copies
        // of the caller's objects (emulator, folders, wire watch) are not destroyed a second time
        // in the child.
        _exit(ok ? 0 : 1);
    }
    // The parent's write end must be closed, or reading would never see end of file.
    writing.Close();
    return CollectChildFigures(reading.Get(), pid, "the engine's child", figures, error);
}

// Runs the engine's part here, or as the ordinary user through the helper.
bool RunEnginePart(bool through_helper, const EnginePart& part, Figures& figures, std::string& error) {
    return through_helper ? RunAsNobody(part, figures, error) : part(figures, error);
}

// A folder every user can read, for the payloads of the helper rounds; removed with its files.
class SharedFolder {
public:
    // 0755 lets the ordinary user enter the folder; File's 0644 lets it read each payload.
    SharedFolder() { chmod(path.c_str(), 0755); }
    std::string File(const std::string& name, std::size_t size) const {
        const std::string file = WriteRandomFile(path + "/" + name, size);
        chmod(file.c_str(), 0644);
        return file;
    }

private:
    // temp is declared before path, so path is taken from a folder that already exists.
    const test::TempFolder temp{"provix-bench-shared", "/tmp"};
    const std::string path = temp.Root().string();
};

bool CaseDiscovery(Figures& f, std::string& error) {
    test::DevSim sim;
    Engine engine;
    if (!StartSim(sim, 1000, error) || !engine.Start(error)) {
        return false;
    }
    // -1 when fewer than 1000 devices were stored within 20 s; found still reports how many were.
    f["seconds"] = engine.Discover(1000);
    f["found"] = static_cast<double>(engine.Macs().size());
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    // An even count gives the upper middle: {1, 2, 3, 4} gives 3; values is a copy, so the
    // caller's order is kept.
    return values[values.size() / 2];
}

bool CaseOneFile(bool through_helper, Figures& f, std::string& error) {
    test::DevSim sim;
    // In helper mode this Engine is never started; it only supplies the adapter's MAC to the
    // probes.
    Engine engine;
    // Device 1 takes the file; device 2 answers the round-trip probes, so neither sees the other's frames.
    if (!(through_helper ? StartSim(sim, 2, error) : StartWithDevices(sim, engine, 2, error))) {
        return false;
    }
    const std::vector<std::string> macs = {test::DevSimMac(1), test::DevSimMac(2)};
    const SharedFolder shared;
    // 1 MiB of fixed pseudo-random bytes in the shared folder, readable by the helper rounds'
    // ordinary user.
    const std::string path = shared.File("config.xml", 1024 * 1024);
    // The machine's load changes from second to second, so probes and transfers take turns and each
    // transfer is held against the round trips measured just before it. The wire watch runs throughout,
    // so both see the same extra capture.
    WireWatch wire(test::TestAdapter(), "ether proto 0x6262", ProvixRoles(*ParseMac(macs[0])));
    constexpr int kRounds = 7;
    // The floor counts 1024 segments, each taking one raw round trip: a median trip of 150 µs
    // gives a floor of 0.1536 s.
    constexpr double kSegments = 1024;
    std::vector<double> trips_all, walls, wires, ratios, wire_ratios, cycle_ratios, mean_ratios, cycles,
        cycles_p90, cycles_p99;
    double cpu = 0;
    int successes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> trips = RoundTrips(engine.AdapterMac(), *ParseMac(macs[1]), 300);
        if (trips.size() < 100) {
            error = "the round-trip probe got no acknowledgements";
            return false;
        }
        trips_all.insert(trips_all.end(), trips.begin(), trips.end());
        // Cleared after the probes and before the transfer, so span and cycles cover only device
        // 1's transfer.
        wire.Reset();
        // Watching the store every 2 ms, not faster: on two cores a tighter watch takes the processor
        // from the very worker it times (the wire figures below have no such granularity).
        Engine::Outcome outcome;
        if (through_helper) {
            Figures part;
            if (!RunAsNobody(
                    [&](Figures& p, std::string& why) {
                        // Each helper round builds a fresh engine in a fresh child, discovers both
                        // devices and reports only the second operation.
                        Engine own;
                        if (!own.Start(why) || own.Discover(2) < 0) {
                            why = why.empty() ? "the devices did not all answer" : why;
                            return false;
                        }
                        // The root rounds time an engine that has sent before; so does this one,
                        // with a first file to the probes' device, which the wire watch leaves out.
                        own.Operate({macs[1]}, KIND_PARA, path, {}, std::chrono::milliseconds(2));
                        const Engine::Outcome o =
                            own.Operate({macs[0]}, KIND_PARA, path, {}, std::chrono::milliseconds(2));
                        p["transfers"] = o.transfers;
                        p["cpu"] = o.cpu;
                        p["successes"] = o.successes;
                        return true;
                    },
                    part, error)) {
                return false;
            }
            // Only these three figures cross from the child; the others in outcome keep their
            // defaults.
            outcome.transfers = part["transfers"];
            outcome.cpu = part["cpu"];
            outcome.successes = static_cast<int>(part["successes"]);
        } else {
            outcome = engine.Operate({macs[0]}, KIND_PARA, path, {}, std::chrono::milliseconds(2));
        }
        // Each round's transfer is held against the median of its own probes, not against the
        // pooled trips.
        const double floor = kSegments * Median(trips);
        walls.push_back(outcome.transfers);
        wires.push_back(wire.Span());
        ratios.push_back(outcome.transfers / floor);
        wire_ratios.push_back(wire.Span() / floor);
        // A missing figure (-1 from Span or Cycle) passes straight into these ratios as a negative
        // value.
        cycle_ratios.push_back(wire.Cycle() / Median(trips));
        cycles.push_back(wire.Cycle());
        cycles_p90.push_back(wire.Cycle(0.9));
        cycles_p99.push_back(wire.Cycle(0.99));
        // The same ratio against the mean trip, so a tail of slow trips shows up as a lower
        // mean_ratio than ratio.
        mean_ratios.push_back(outcome.transfers /
                              (kSegments * std::accumulate(trips.begin(), trips.end(), 0.0) /
                               static_cast<double>(trips.size())));
        cpu += outcome.cpu;
        successes += outcome.successes;
    }
    f["segments"] = kSegments;
    f["rounds"] = kRounds;
    f["rtt_median_us"] = 1e6 * Median(trips_all);
    f["rtt_mean_us"] = 1e6 * std::accumulate(trips_all.begin(), trips_all.end(), 0.0) /
                       static_cast<double>(trips_all.size());
    // The pooled floor uses every round's trips, while ratio is the median of per-round ratios, so
    // floor_s × ratio need not equal wall_s.
    f["floor_s"] = kSegments * Median(trips_all);
    f["wall_s"] = Median(walls);
    f["wire_s"] = Median(wires);
    f["ratio"] = Median(ratios);
    f["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    f["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    f["wire_ratio"] = Median(wire_ratios);
    f["cycle_ratio"] = Median(cycle_ratios);
    f["cycle_median_us"] = 1e6 * Median(cycles);
    f["mean_ratio"] = Median(mean_ratios);
    std::sort(trips_all.begin(), trips_all.end());
    // Percentiles by index into the sorted pool: 2100 trips give indices 1890 and 2079.
    f["rtt_p90_us"] = 1e6 * trips_all[trips_all.size() * 9 / 10];
    f["rtt_p99_us"] = 1e6 * trips_all[trips_all.size() * 99 / 100];
    f["cycle_p90_us"] = 1e6 * Median(cycles_p90);
    f["cycle_p99_us"] = 1e6 * Median(cycles_p99);
    // CPU is the average per round; successes is the sum over rounds.
    f["cpu_s"] = cpu / kRounds;
    f["success"] = successes;
    return true;
}

// The figures every operation case reports beside its own wall time.
void RecordOutcome(Figures& f, const Engine::Outcome& outcome) {
    f["transfers_s"] = outcome.transfers;
    f["cpu_s"] = outcome.cpu;
    // The peak of the case's child so far, which includes starting the emulator and discovery.
    f["rss_mib"] = PeakRssMiB();
    f["ring_mib"] = outcome.ring_mib;
    f["rings"] = outcome.rings;
    f["success"] = outcome.successes;
}

bool CasePayloads(Figures& f, std::string& error) {
    test::DevSim sim;
    Engine engine;
    if (!StartWithDevices(sim, engine, 100, error)) {
        return false;
    }
    const std::string path = WriteRandomFile(engine.Folder() + "/config.xml", 256 * 1024);
    // All 100 devices get the 256 KiB file at once, with the default 2 ms watch and ring sampling
    // on.
    const Engine::Outcome outcome = engine.Operate(engine.Macs(), KIND_PARA, path, {});
    f["wall_s"] = outcome.verdicts;
    RecordOutcome(f, outcome);
    return true;
}

bool CaseCommands(Figures& f, std::string& error) {
    test::DevSim sim;
    Engine engine;
    if (!StartWithDevices(sim, engine, 1000, error)) {
        return false;
    }
    // Handle opens are timed against 1000 discovered devices and the engine's open captures,
    // before the operation starts.
    f["open_ms"] = HandleOpenMs(20);
    const std::string command =
        R"({"Lockcode":"K1","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})";
    // A command operation carries its text in command and has no file path.
    const Engine::Outcome outcome = engine.Operate(engine.Macs(), KIND_JSON, {}, command);
    f["verdict_s"] = outcome.verdicts;
    RecordOutcome(f, outcome);
    f["failed"] = outcome.failures;
    return true;
}

// A flood of distinct discovery answers: once a backlog has built up, how long the engine takes to
// stop (what "Scan Devices" and exit wait for).
bool CaseFlood(Figures& f, std::string& error) {
    constexpr int kAnswers = 65536;
    test::DevSim sim;
    Engine engine;
    if (!StartSim(sim, kAnswers, error) || !engine.Start(error)) {
        return false;
    }
    f["answers"] = kAnswers;
    // The wait ends once 2000 of the 65536 answers are stored, leaving a backlog behind for the
    // stop.
    if (engine.Discover(2000) < 0) {
        error = "the flood did not arrive";
        return false;
    }
    f["stored_at_stop"] = engine.Store().DeviceCount();
    f["stop_ms"] = engine.StopMs();
    // The store outlives StopMs; the difference from stored_at_stop is what was stored while the
    // engine stopped.
    f["stored_after_stop"] = engine.Store().DeviceCount();
    return true;
}

// A verification of 1000 devices answering at once: from the one request to every device verified,
// the answers taken through the engine's answer seam as after a customization. Each device is checked
// against the values its scan answer carried, so every one of them verifies.
bool CaseVerification(Figures& f, std::string& error) {
    constexpr int kDevices = 1000;
    test::DevSim sim;
    Engine engine;
    if (!StartSim(sim, kDevices, error) || !engine.Start(error)) {
        return false;
    }
    if (engine.Discover(kDevices) < 0) {
        error = "the devices did not all answer the scan";
        return false;
    }
    std::vector<VerifyDevice> devices;
    std::vector<ap_info_stu> rows;
    int count = 0, successes = 0, failures = 0;
    engine.Store().QueryDevices(rows, count, successes, failures, true, kSortByMac);
    for (const ap_info_stu& row : rows) {
        devices.push_back({row.mac, true, SentWifiOf({row.ssid2, row.ssid5, row.wpakey2, row.wpakey5})});
    }
    const double rss_before = PeakRssMiB();
    VerificationAnswers answers(std::move(devices));
    // The taker is set before the request goes out, so no answer is missed, and reset to nullptr
    // on every path before answers, a local, goes out of scope.
    engine.Manager().SetAnswerTaker(&answers);
    // This thread only polls; its CPU is not the engine's.
    const double cpu0 = ProcessCpuSeconds();
    const double poll_cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    if (!engine.Manager().SendDiscover()) {
        engine.Manager().SetAnswerTaker(nullptr);
        error = "the request could not be sent";
        return false;
    }
    // Polled every 200 µs; seconds is -1 unless every device verified within 20 s, while verified
    // still reports the count.
    while (!answers.AllVerified() && Clock::now() - t0 < kDiscoveryLimit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto t1 = Clock::now();
    engine.Manager().SetAnswerTaker(nullptr);
    f["seconds"] = answers.AllVerified() ? Seconds(t1 - t0) : -1;
    f["cpu_s"] = (ProcessCpuSeconds() - cpu0) - (ThreadCpuSeconds() - poll_cpu0);
    f["verified"] = static_cast<double>(answers.VerifiedCount());
    f["rss_mib"] = PeakRssMiB();
    // Both readings are peaks, so growth is how far the verification raised the peak above what
    // discovery reached, and 0 when it stayed below.
    f["rss_growth_mib"] = PeakRssMiB() - rss_before;
    return true;
}

// The ring one worker handle maps, at the engine's settings and at smaller kernel buffers: what a
// thousand handles open at once would hold.
bool CaseRings(Figures& f, std::string& error) {
    // Socket mappings already present are the baseline every reading below subtracts.
    const std::uint64_t before = Rings().bytes;
    {
        CaptureHandle handle;
        if (!handle.Open(test::TestAdapter(), CaptureUser::TransferWorker)) {
            error = "cannot open the workers' capture: " + handle.LastError().message;
            return false;
        }
        f["path_buffer_kib"] = SettingsFor(CaptureUser::TransferWorker).buffer_bytes / 1024.0;
        // Read while the handle is open; the braces close it before the engine starts, so the next
        // reading holds only the engine's rings.
        f["path_ring_mib"] = static_cast<double>(Rings().bytes - before) / (1024.0 * 1024.0);
    }
    // The discovery thread's ring is open throughout an operation.
    Engine engine;
    if (!engine.Start(error)) {
        return false;
    }
    // Counts every ring the started engine maps, whichever thread opened it.
    f["receive_ring_mib"] = static_cast<double>(Rings().bytes - before) / (1024.0 * 1024.0);
    // However many workers run, the adapter holds these two rings.
    f["operation_rings_mib"] = f["receive_ring_mib"] + f["path_ring_mib"];
    return true;
}

std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The whole file is read into memory; a file that cannot be opened is read as zero bytes
    // rather than failing.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return devsim::Sha256::HexOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// N devices sent the same 64 KiB file at once: from the first segment to the last report, the
// engine's CPU, the case's peak memory, and how many devices hold the file whole.
bool CaseSeries(int devices, bool through_helper, Figures& f, std::string& error) {
    test::DevSim sim;
    if (!StartSim(sim, devices, error)) {
        return false;
    }
    const SharedFolder shared;
    // 64 KiB in the shared folder, so a helper run's ordinary user can read it.
    const std::string path = shared.File("config.xml", 64 * 1024);
    // Each look at the store reads every row: spaced with the batch, so that watching stays a small
    // share of the two processors it would otherwise take from the workers.
    const auto watch = std::chrono::milliseconds(devices <= 10 ? 1 : devices <= 100 ? 2 : 10);
    // The watch interval grows with N: 10 devices are polled every 1 ms, 100 every 2 ms, 1000
    // every 10 ms.
    const EnginePart operate = [&](Figures& p, std::string& why) {
        Engine engine;
        if (!engine.Start(why)) {
            return false;
        }
        if (engine.Discover(devices) < 0) {
            why = "the devices did not all answer";
            return false;
        }
        const double rss_before = PeakRssMiB();
        // Ring sampling is off, so there is no ring figure and no sampler cost; wall_s is the time
        // until every verdict.
        const Engine::Outcome outcome = engine.Operate(engine.Macs(), KIND_PARA, path, {}, watch, false);
        p["wall_s"] = outcome.verdicts;
        p["transfers_s"] = outcome.transfers;
        p["cpu_s"] = outcome.cpu;
        p["rss_mib"] = PeakRssMiB();
        p["rss_growth_mib"] = PeakRssMiB() - rss_before;
        // success counts success verdicts; frames below assumes 64 data segments per device, each
        // with one acknowledgement, so 1000 devices give 128000, the divisor of the per-frame CPU
        // figures.
        p["success"] = outcome.successes;
        // Each device: its data segments and their acknowledgements.
        p["frames"] = 2.0 * 64 * devices;
        return true;
    };
    // Through the helper the engine and its memory figures live in a child, but the emulator stays
    // here, so its dump is read in this process either way.
    if (!RunEnginePart(through_helper, operate, f, error)) {
        return false;
    }
    test::DevSimState state;
    if (!sim.Stop(state)) {
        error = "the emulator gave no dump";
        return false;
    }
    const std::string sha = FileSha256(path);
    int whole = 0;
    for (const test::DevSimDevice& device : state.devices) {
        // A device counts only when it holds exactly one file and that file's digest matches the
        // payload's.
        whole += device.files.size() == 1 && device.files[0].sha256 == sha ? 1 : 0;
    }
    f["whole"] = whole;
    return true;
}

bool CaseSeries10(Figures& f, std::string& error) {
    return CaseSeries(10, false, f, error);
}
bool CaseSeries100(Figures& f, std::string& error) {
    return CaseSeries(100, false, f, error);
}
bool CaseSeries1000(Figures& f, std::string& error) {
    return CaseSeries(1000, false, f, error);
}
bool CaseSeries1000Helper(Figures& f, std::string& error) {
    return CaseSeries(1000, true, f, error);
}
bool CaseOneFileRoot(Figures& f, std::string& error) {
    return CaseOneFile(false, f, error);
}
bool CaseOneFileHelper(Figures& f, std::string& error) {
    return CaseOneFile(true, f, error);
}

// Starts a program and waits for it; seconds from start to exit, or -1 when it did not exit with 0.
// `in_netns_of` runs it in the network namespace of that process (0: this one).
double RunTimed(std::vector<std::string> argv, const std::string& folder, pid_t in_netns_of = 0,
                const std::vector<std::string>& env = {}) {
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Joining another network namespace must happen in the child before exec; failures there
        // or in chdir exit with 126, which reads as -1.
        if (in_netns_of > 0) {
            const int ns = open(("/proc/" + std::to_string(in_netns_of) + "/ns/net").c_str(), O_RDONLY);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
                _exit(126);
            }
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // The timed program's output is discarded so it cannot mix into the case's figure line on
        // stdout.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const std::string& e : env) {
            // putenv keeps the pointer, which stays valid because the vector lives in this child
            // until exec replaces it.
            putenv(const_cast<char*>(e.c_str()));
        }
        test::ExecArgv(argv);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - t0);
    // The time covers fork, exec and the whole run; a nonzero exit or a signal gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The TFTP peer: a second veth pair inside the bench's namespace, its far end moved into a namespace
// of its own where Debian's tftpd-hpa serves; nothing runs outside the bench's namespaces.
class TftpPeer {
public:
    static constexpr const char* kClientIp = "10.98.0.1";
    static constexpr const char* kServerIp = "10.98.0.2";

    ~TftpPeer() {
        // Both children are killed and reaped, skipping one never forked (-1); deleting tftp0 also
        // removes its peer, in whichever namespace it is.
        for (pid_t pid : {server, holder}) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        std::system("ip link del tftp0 2>/dev/null");
    }

    bool Start(const std::string& root, const std::string& served, std::string& error) {
        if (std::system("ip link add tftp0 type veth peer name tftp1") != 0) {
            error = "cannot create the TFTP veth pair";
            return false;
        }
        int ready[2];
        if (pipe(ready) != 0) {
            error = "pipe";
            return false;
        }
        holder = fork();
        // The holder only creates a new network namespace, reports through the pipe whether that
        // worked, and then sleeps; the namespace lives as long as it does and is reached through
        // /proc/<holder>/ns/net.
        if (holder == 0) {
            close(ready[0]);
            const char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
            [[maybe_unused]] ssize_t w = write(ready[1], &ok, 1);
            close(ready[1]);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = 0;
        // Waiting for that one byte ensures the namespace exists before the link is moved into it.
        const bool unshared = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
        const std::string ns = "nsenter --net=/proc/" + std::to_string(holder) + "/ns/net ";
        // Moves tftp1 into the holder's namespace, brings up its loopback and gives tftp1 the
        // server address there, then addresses and raises tftp0 here; both are /24, so the ends
        // reach each other directly.
        const std::string setup = "ip link set tftp1 netns " + std::to_string(holder) + " && " + ns +
                                  "ip link set lo up && " + ns + "ip addr add " + kServerIp +
                                  "/24 dev tftp1 && " + ns + "ip link set tftp1 up && ip addr add " +
                                  kClientIp + "/24 dev tftp0 && ip link set tftp0 up";
        if (!unshared || std::system(setup.c_str()) != 0) {
            error = "cannot set up the TFTP namespace";
            return false;
        }
        server = fork();
        if (server == 0) {
            const int fd = open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
                _exit(126);
            }
            // The daemon comes from the unpacked root rather than the system, so its libraries are
            // looked up there too.
            const std::string libs =
                "LD_LIBRARY_PATH=" + root + "/usr/lib/x86_64-linux-gnu:" + root + "/lib/x86_64-linux-gnu";
            putenv(const_cast<char*>(libs.c_str()));
            const std::string daemon = root + "/usr/sbin/in.tftpd";
            const std::string address = std::string(kServerIp) + ":69";
            // tftpd-hpa stays in the foreground so this pid is the server itself, may create
            // files, serves only the served folder (--secure) and listens only on the server
            // address, port 69.
            execl(daemon.c_str(), daemon.c_str(), "--foreground", "--create", "--user", "root", "--secure",
                  served.c_str(), "--address", address.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The server binds within milliseconds; the first push is retried by the client anyway.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }

private:
    pid_t holder = -1;
    pid_t server = -1;
};

// The same 1 MiB as the one-device case, pushed with atftp to tftpd-hpa with 1024-byte blocks (RFC
// 2348): the same stop-and-wait over the same kind of link. Each push is checked whole.
bool CaseTftp(Figures& f, std::string& error) {
    const char* root_env = std::getenv("PROVIX_TFTP_ROOT");
    const std::string root = root_env ? root_env : "";
    // Both programs must be executable in the unpacked root; without them the case fails with a
    // reason rather than being skipped.
    if (root.empty() || access((root + "/usr/bin/atftp").c_str(), X_OK) != 0 ||
        access((root + "/usr/sbin/in.tftpd").c_str(), X_OK) != 0) {
        error = "atftp and tftpd-hpa are not unpacked (PROVIX_TFTP_ROOT)";
        return false;
    }
    const test::TempFolder temp("provix-tftp", "/tmp");
    const std::string folder = temp.Root().string();
    const std::string served = folder + "/served";
    fs::create_directories(served);
    // fs::perms::all gives the served folder mode 0777.
    fs::permissions(served, fs::perms::all);
    const std::string path = WriteRandomFile(folder + "/config.xml", 1024 * 1024);
    const std::string sha = FileSha256(path);
    {
        TftpPeer peer;
        if (!peer.Start(root, served, error)) {
            return false;
        }
        // The watch sits on the client end; declared after peer, it is destroyed first, so its
        // capture closes before the link is deleted.
        WireWatch wire("tftp0", "udp", TftpRole);
        constexpr int kRounds = 7;
        std::vector<double> pushes, wires;
        int whole = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::error_code ec;
            // The previous round's upload is removed first, so a failed push cannot pass the
            // digest check with the last round's file.
            fs::remove(served + "/pushed.bin", ec);
            wire.Reset();
            // blksize 1024 splits the 1 MiB into 1024 DATA blocks, as many as the Provix
            // transfer's segments.
            const double push =
                RunTimed({root + "/usr/bin/atftp", "--option", "blksize 1024", "--put", "--local-file", path,
                          "--remote-file", "pushed.bin", TftpPeer::kServerIp},
                         folder);
            // The last acknowledgement may still be on its way to the watch.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (push < 0 || FileSha256(served + "/pushed.bin") != sha) {
                // A failed or corrupted push is left out of the medians and of whole instead of
                // ending the case.
                continue;
            }
            ++whole;
            pushes.push_back(push);
            wires.push_back(wire.Span());
        }
        f["rounds"] = kRounds;
        f["whole"] = whole;
        f["push_s"] = Median(pushes);
        f["wire_s"] = Median(wires);
    }
    // Checked after the peer's scope, so its namespace and link are already gone when the case
    // fails.
    if (f["whole"] == 0) {
        error = "no TFTP push arrived whole";
        return false;
    }
    return true;
}

// provixctl customize of 1 MiB to one named device, process start to exit, as an operator runs it.
// provixctl pushes 1 MiB to one device, from its start to its exit; through the helper, as an
// ordinary user, when `as_user`.
bool CtlPush(bool as_user, Figures& f, std::string& error) {
    const char* ctl = std::getenv(as_user ? "PROVIX_CTL_HELPER" : "PROVIX_CTL");
    if (!ctl || access(ctl, X_OK) != 0) {
        error = "provixctl not found (PROVIX_CTL)";
        return false;
    }
    test::DevSim sim;
    // Two devices are started, while only device 1 is pushed to.
    if (!StartSim(sim, 2, error)) {
        return false;
    }
    const test::TempFolder temp("provix-ctl", "/tmp");
    const std::string folder = temp.Root().string();
    const std::string path = WriteRandomFile(folder + "/config.xml", 1024 * 1024);
    const std::string device = test::DevSimMac(1);
    std::vector<std::string> argv = {ctl,        "customize", "--adapter", test::TestAdapter(),
                                     "--config", path,        "--devices", device};
    std::vector<std::string> env = {"TMPDIR=" + folder};
    // Both through setpriv, so that its own start (about 5 ms here) is not counted against the helper.
    if (as_user) {
        // Its data, scratch store and runtime folders in the case's folder, which it may write.
        chmod(folder.c_str(), 0777);
        chmod(path.c_str(), 0644);
        // --clear-groups drops supplementary groups and --inh-caps=-all clears inheritable
        // capabilities, so the program runs as an unprivileged user.
        argv.insert(argv.begin(),
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", "--"});
    } else {
        // The root run goes through setpriv too, keeping root's ids.
        argv.insert(argv.begin(), {"setpriv", "--reuid=0", "--regid=0", "--clear-groups", "--"});
    }
    // HOME and both XDG folders point into the case's folder, which the ordinary user may write
    // after the chmod above.
    env.insert(env.end(), {"HOME=" + folder, "XDG_DATA_HOME=" + folder, "XDG_RUNTIME_DIR=" + folder});
    constexpr int kRounds = 7;
    std::vector<double> walls;
    for (int round = 0; round < kRounds; ++round) {
        // Failed rounds are dropped from walls; succeeded reports how many remained.
        const double wall = RunTimed(argv, folder, 0, env);
        if (wall >= 0) {
            walls.push_back(wall);
        }
    }
    test::DevSimState state;
    int whole = 0;
    if (sim.Stop(state) && state.Find(device)) {
        // Every round pushes the same file to device 1, so its dump can hold up to 7 matching
        // files; whole counts them for comparison with rounds.
        for (const test::DevSimFile& file : state.Find(device)->files) {
            whole += file.sha256 == FileSha256(path) ? 1 : 0;
        }
    }
    f["rounds"] = kRounds;
    f["succeeded"] = static_cast<double>(walls.size());
    f["whole"] = whole;
    f["wall_s"] = Median(walls);
    f["wall_min_s"] = walls.empty() ? -1 : *std::min_element(walls.begin(), walls.end());
    f["wall_max_s"] = walls.empty() ? -1 : *std::max_element(walls.begin(), walls.end());
    if (walls.empty()) {
        error = "provixctl never succeeded";
        return false;
    }
    return true;
}

bool CaseCtl(Figures& f, std::string& error) {
    return CtlPush(false, f, error);
}
bool CaseCtlHelper(Figures& f, std::string& error) {
    return CtlPush(true, f, error);
}

// The assembly line: provixctl station fed `devices` devices that are plugged in 24 at a time, 3 s apart,
// and unplugged half a second after they carry their new values.

bool RunStation(int devices, Figures& f, std::string& error) {
    const char* ctl = std::getenv("PROVIX_CTL");
    if (!ctl || access(ctl, X_OK) != 0) {
        error = "provixctl not found (PROVIX_CTL)";
        return false;
    }
    constexpr int kGroup = 24;
    constexpr int kGroupGapMs = 3000;
    std::vector<std::string> sim_options = {"--devices", std::to_string(devices), "--unplug-after", "500"};
    // For 200 devices: devices 1 to 24 plug at 0 ms, 25 to 48 at 3000 ms, and so on to 193 to 200
    // at 24000 ms; each group gets a --for list and a --plug-at offset.
    for (int first = 1, group = 0; first <= devices; first += kGroup, ++group) {
        std::string members;
        for (int n = first; n < first + kGroup && n <= devices; ++n) {
            members += (members.empty() ? "" : ",") + std::to_string(n);
        }
        sim_options.insert(sim_options.end(),
                           {"--for", members, "--plug-at", std::to_string(group * kGroupGapMs)});
    }
    test::DevSim sim;
    if (const ::testing::AssertionResult started = sim.Start(sim_options); !started) {
        error = started.message();
        return false;
    }
    const test::TempFolder temp("provix-station", "/tmp");
    const std::string folder = temp.Root().string();
    // The tests' dual-band configuration: a PPP WAN, both radios' SSIDs and keys.
    const std::string config = PROVIX_TEST_DATA "/customization/dual-band.xml";
    const std::string sheet = folder + "/master.xlsx";
    // A pooled sheet for the same number of devices is made first with provixctl itself and must
    // succeed.
    if (RunTimed({ctl, "sheet", "--pool", std::to_string(devices), "--config", config, "--out", sheet},
                 folder) < 0) {
        error = "sheet --pool failed";
        return false;
    }
    const std::string out_path = folder + "/station.out";
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // stdout goes to a file of JSON lines parsed after the run, stderr to /dev/null; a failed
        // open or chdir exits with 126.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(folder.c_str()) != 0 || out < 0) {
            _exit(126);
        }
        dup2(out, 1);
        dup2(null, 2);
        std::vector<std::string> argv = {
            ctl,       "station", "--adapter", test::TestAdapter(),     "--config",      config,
            "--sheet", sheet,     "--count",   std::to_string(devices), "--verify-wait", "30",
            "--json",  "--quiet"};
        test::ExecArgv(argv);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the station process's own resource use, its CPU and peak memory, not this
    // case's.
    wait4(pid, &status, 0, &usage);
    const double wall = Seconds(Clock::now() - t0);
    std::vector<double> took;
    std::ifstream lines(out_path);
    for (std::string line; std::getline(lines, line);) {
        // "\"seconds\":\"" is 11 characters, so +11 points at the number inside the quotes; only
        // done events are counted.
        const std::size_t at = line.find("\"seconds\":\"");
        if (line.find("\"event\":\"done\"") != std::string::npos && at != std::string::npos) {
            took.push_back(std::atof(line.c_str() + at + 11));
        }
    }
    // The run fails unless it exited with 0 and reported exactly one done event per device.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || took.size() != static_cast<std::size_t>(devices)) {
        error = "the station ended with " + std::to_string(took.size()) + " of " + std::to_string(devices) +
                " devices done";
        return false;
    }
    std::sort(took.begin(), took.end());
    // Seconds and microseconds are summed separately: 1 s + 1 s and 600000 µs + 500000 µs give 3.1
    // s.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f["devices"] = devices;
    // per_minute is devices over wall: 200 devices in 40 s give 300 per minute.
    f["wall_s"] = wall;
    // From the first plug to the last device done: the line's own rate.
    f["per_minute"] = devices / wall * 60;
    f["cpu_ms_per_device"] = cpu / devices * 1000;
    f["done_median_s"] = Median(took);
    // Index 0.95 × (count − 1), truncated: 200 results give index 189.
    f["done_p95_s"] = took[static_cast<std::size_t>(0.95 * static_cast<double>(took.size() - 1))];
    f["rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
    return true;
}

bool CaseStation(Figures& f, std::string& error) {
    Figures small;
    // The 48-device run comes first; only its peak RSS is kept, beside the 200-device run's
    // figures, so the two peaks can be compared.
    if (!RunStation(48, small, error) || !RunStation(200, f, error)) {
        return false;
    }
    f["rss_48_mib"] = small["rss_mib"];
    return true;
}

// The series' single runs move by about a tenth from run to run.
constexpr int kSeriesRounds = 5;

// The median of each figure over the rounds; counts of what arrived whole take the worst round.
Figures MedianOfRounds(const std::vector<Figures>& rounds) {
    Figures merged;
    // Names come from the first round; a name missing in a later round counts as -1 there.
    for (const auto& [name, value] : rounds.front()) {
        std::vector<double> values;
        for (const Figures& round : rounds) {
            values.push_back(round.contains(name) ? round.at(name) : -1);
        }
        // whole of 1000, 998 and 1000 gives 998, while the other figures take Median's upper
        // middle.
        merged[name] = name == "whole" || name == "success" ? *std::min_element(values.begin(), values.end())
                                                            : Median(values);
    }
    // rounds is overwritten with the number of rounds merged, which is fewer than asked when a
    // round failed.
    merged["rounds"] = static_cast<double>(rounds.size());
    return merged;
}

struct Case {
    const char* name;
    bool (*run)(Figures&, std::string&);
    int rounds = 1;  // each in a fresh child; the figures are their medians
};

const Case kCases[] = {
    {"discovery", CaseDiscovery},
    {"one_file", CaseOneFileRoot},
    {"one_file_helper", CaseOneFileHelper},
    {"payloads", CasePayloads},
    {"commands", CaseCommands},
    {"rings", CaseRings},
    {"series_10", CaseSeries10, kSeriesRounds},
    {"series_100", CaseSeries100, kSeriesRounds},
    {"series_1000", CaseSeries1000, kSeriesRounds},
    {"series_1000_helper", CaseSeries1000Helper, kSeriesRounds},
    {"tftp", CaseTftp},
    {"provixctl", CaseCtl},
    {"provixctl_helper", CaseCtlHelper},
    {"flood", CaseFlood},
    {"verification", CaseVerification},
    {"station", CaseStation},
};

// Runs one case in a child process; its figures come back as "name=value" words on one line.
bool RunChild(const char* self, const Case& c, Figures& figures, std::string& error) {
    int out[2];
    if (pipe(out) != 0) {
        error = "pipe";
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout becomes the pipe that carries its figure line back; its stderr is
        // left shared.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        // Runs this same program again with --case, so the case starts in a fresh process image
        // with its own peak memory; a failed exec exits with 127 and no output.
        execl(self, self, "--case", c.name, static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end before reading, so end of file comes when the child exits.
    close(out[1]);
    const bool collected = CollectChildFigures(out[0], pid, "the case", figures, error);
    close(out[0]);
    return collected;
}

struct Row {
    const char* label;
    std::string value;
    std::string target;
    const char* met;  // "met", "missed", "n/a" or ""
};

std::string Signed(double v, int digits) {
    char text[32];
    // Always prints a sign: 2.5 with 1 digit gives "+2.5", -0.3 gives "-0.3".
    std::snprintf(text, sizeof text, "%+.*f", digits, v);
    return text;
}

std::string Fixed(double v, int digits) {
    // Negative values are the -1 marks of missing figures and print "n/a"; a truly negative figure
    // would too, which is why extra_cycle_us uses Signed.
    if (v < 0) {
        return "n/a";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

const char* Met(bool known, bool ok) {
    return !known ? "n/a" : ok ? "met" : "missed";
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("PROVIX_IN_NETNS") == nullptr || test::TestAdapter().empty() ||
        std::getenv("PROVIX_DEVSIM") == nullptr) {
        std::puts("transfer_bench: skipped, run it through tests/netns/in-netns.sh with PROVIX_DEVSIM set");
        return 0;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        // The soft limit on open descriptors is raised to the hard limit; case children inherit it
        // through fork and exec.
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    // Child mode: runs one case and prints its figures, or "error=" and the reason, as one stdout
    // line for RunChild to collect.
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
        for (const Case& c : kCases) {
            if (std::strcmp(c.name, argv[2]) == 0) {
                Figures figures;
                std::string error;
                if (!c.run(figures, error)) {
                    std::printf("error=%s\n", error.c_str());
                    return 1;
                }
                std::fputs(FigureWords(figures).c_str(), stdout);
                return 0;
            }
        }
        std::printf("error=unknown case %s\n", argv[2]);
        return 1;
    }

    // The JSON goes to the path after --json, else to transfer-bench.json in the working folder.
    const std::string json_path =
        argc == 3 && std::strcmp(argv[1], "--json") == 0 ? argv[2] : "transfer-bench.json";
    std::map<std::string, Figures> results;
    int failures = 0;
    {
        // The figures move with the machine's load; it is recorded beside them.
        std::ifstream load("/proc/loadavg");
        double one_minute = -1;
        // The first number of /proc/loadavg is the one-minute average; -1 when it cannot be read.
        load >> one_minute;
        results["machine"]["load_1min"] = one_minute;
        results["machine"]["cpus"] = static_cast<double>(std::thread::hardware_concurrency());
        std::printf("load average %.2f on %u processors\n", one_minute, std::thread::hardware_concurrency());
    }
    for (const Case& c : kCases) {
        std::fprintf(stderr, "transfer_bench: %s...\n", c.name);
        std::vector<Figures> rounds;
        for (int round = 0; round < c.rounds; ++round) {
            std::string error;
            Figures figures;
            // /proc/self/exe is this program, started again for each round.
            if (!RunChild("/proc/self/exe", c, figures, error)) {
                std::printf("%s: incomplete: %s\n", c.name, error.c_str());
                ++failures;
                // The first failed round ends that case; rounds already done are still merged
                // below.
                break;
            }
            rounds.push_back(std::move(figures));
        }
        if (!rounds.empty()) {
            // A case that failed in its first round gets no entry here.
            results[c.name] = c.rounds == 1 ? rounds.front() : MedianOfRounds(rounds);
        }
    }

    // operator[] inserts an empty entry for a case that failed, so missing figures read as 0
    // through the lookups below and that case shows in the JSON as an empty object.
    Figures& d = results["discovery"];
    Figures& o = results["one_file"];
    Figures& p = results["payloads"];
    Figures& k = results["commands"];
    Figures& r = results["rings"];
    Figures& s10 = results["series_10"];
    Figures& s100 = results["series_100"];
    Figures& s1k = results["series_1000"];
    Figures& oh = results["one_file_helper"];
    Figures& s1kh = results["series_1000_helper"];
    Figures& t = results["tftp"];
    Figures& c = results["provixctl"];
    Figures& ch = results["provixctl_helper"];
    // -1 unless both figures are present and positive: a series_1000 wall of 1.8 s over a
    // series_100 wall of 0.2 s gives 9.0.
    const auto ratio = [](Figures& a, const char* ka, Figures& b, const char* kb) {
        return a.contains(ka) && b.contains(kb) && a[ka] > 0 && b[kb] > 0 ? a[ka] / b[kb] : -1.0;
    };
    const double growth_wall = ratio(s1k, "wall_s", s100, "wall_s");
    const double growth_cpu = ratio(s1k, "cpu_s", s100, "cpu_s");
    const double growth_rss = ratio(s1k, "rss_mib", s100, "rss_mib");
    const double wire_vs_tftp = ratio(o, "wire_s", t, "wire_s");
    const double helper_wire_vs_tftp = ratio(oh, "wire_s", t, "wire_s");
    const double push_vs_tftp = ratio(c, "wall_s", t, "push_s");
    const double ctl_helper_vs_root = ratio(ch, "wall_s", c, "wall_s");
    const double broker_vs_root = ratio(oh, "wall_s", o, "wall_s");
    const auto present = [](Figures& f, const char* key) { return f.contains(key) && f[key] > 0; };
    // Signed: through the helper the next segment may leave sooner than the root worker sends it.
    const std::string extra_cycle_us = present(oh, "cycle_median_us") && present(o, "cycle_median_us")
                                           ? Signed(oh["cycle_median_us"] - o["cycle_median_us"], 1)
                                           : "n/a";
    // 1.28 s of CPU over 128000 frames gives 10 µs per frame; -1 without frames or for a negative
    // figure.
    const auto per_frame_us = [](Figures& f, const char* key) {
        return f.contains(key) && f.contains("frames") && f["frames"] > 0 && f[key] >= 0
                   ? 1e6 * f[key] / f["frames"]
                   : -1.0;
    };
    // The engine's CPU in the ordinary user's child plus the helper's own, held together against
    // the 2 s target.
    const double together_cpu =
        s1kh.contains("broker_cpu_s") && s1kh["broker_cpu_s"] >= 0 && s1kh.contains("cpu_s")
            ? s1kh["cpu_s"] + s1kh["broker_cpu_s"]
            : -1;
    results["summary"]["growth_wall"] = growth_wall;
    results["summary"]["growth_cpu"] = growth_cpu;
    results["summary"]["growth_rss"] = growth_rss;
    results["summary"]["wire_vs_tftp"] = wire_vs_tftp;
    results["summary"]["push_vs_tftp"] = push_vs_tftp;
    Figures& fl = results["flood"];
    Figures& v = results["verification"];
    Figures& st = results["station"];
    // Unlike present, has accepts 0.
    const auto has = [](Figures& f, const char* key) { return f.contains(key) && f[key] >= 0; };
    const std::vector<std::pair<const char*, std::vector<Row>>> table = {
        {"1 discovery, 1000 devices",
         {{"devices found", Fixed(d["found"], 0), "1000", Met(has(d, "found"), d["found"] == 1000)},
          {"time until stored (s)", Fixed(has(d, "seconds") ? d["seconds"] : -1, 3), "", ""}}},
        {"2 1 MiB file, 1 device",
         {{"raw round trip, median (us)", Fixed(o["rtt_median_us"], 1), "", ""},
          {"raw round trip, mean (us)", Fixed(o["rtt_mean_us"], 1), "", ""},
          {"floor = 1024 x median (s)", Fixed(o["floor_s"], 4), "", ""},
          {"wall, worker start to end, median (s)", Fixed(has(o, "wall_s") ? o["wall_s"] : -1, 4), "", ""},
          {"ratio wall / floor, median of rounds", Fixed(has(o, "ratio") ? o["ratio"] : -1, 2), "<= 1.2",
           Met(has(o, "ratio"), o["ratio"] <= 1.2)},
          {"ratio, lowest and highest round", Fixed(o["ratio_min"], 2) + " " + Fixed(o["ratio_max"], 2), "",
           ""},
          {"on the wire, 1st segment to last ack (s)", Fixed(has(o, "wire_s") ? o["wire_s"] : -1, 4), "", ""},
          {"ratio wire / floor", Fixed(has(o, "wire_ratio") ? o["wire_ratio"] : -1, 2), "", ""},
          {"median segment cycle / median round trip",
           Fixed(has(o, "cycle_ratio") ? o["cycle_ratio"] : -1, 2), "", ""},
          {"raw round trip, 90th and 99th percentile (us)",
           Fixed(o["rtt_p90_us"], 0) + " " + Fixed(o["rtt_p99_us"], 0), "", ""},
          {"segment cycle, 90th and 99th percentile (us)",
           Fixed(o["cycle_p90_us"], 0) + " " + Fixed(o["cycle_p99_us"], 0), "", ""},
          {"ratio wall / (1024 x mean round trip)", Fixed(has(o, "mean_ratio") ? o["mean_ratio"] : -1, 2), "",
           ""}}},
        {"2h 1 MiB, ordinary user",
         {{"through the capture helper, as uid 65534", "", "", ""},
          {"wall, worker start to end, median (s)", Fixed(has(oh, "wall_s") ? oh["wall_s"] : -1, 4), "", ""},
          {"ratio wall / floor, root and helper",
           Fixed(has(o, "ratio") ? o["ratio"] : -1, 2) + " " + Fixed(has(oh, "ratio") ? oh["ratio"] : -1, 2),
           "<= 1.2", Met(has(oh, "ratio"), oh["ratio"] <= 1.2)},
          {"Provix / TFTP on the wire, root and helper",
           Fixed(wire_vs_tftp, 2) + " " + Fixed(helper_wire_vs_tftp, 2), "<= 1.0",
           Met(helper_wire_vs_tftp >= 0, helper_wire_vs_tftp <= 1.0)},
          {"whole push, helper / root", Fixed(broker_vs_root, 2), "<= 1.2",
           Met(broker_vs_root >= 0, broker_vs_root <= 1.2)},
          {"segment cycle, median (us), root and helper",
           Fixed(o["cycle_median_us"], 1) + " " + Fixed(oh["cycle_median_us"], 1), "", ""},
          {"extra latency of one acknowledgement cycle (us)", extra_cycle_us, "", ""}}},
        {"3 256 KiB file, 100 devices",
         {{"wall until every verdict (s)", Fixed(has(p, "wall_s") ? p["wall_s"] : -1, 3), "< 3",
           Met(has(p, "wall_s"), p["wall_s"] < 3)},
          {"CPU of the engine (s)", Fixed(p["cpu_s"], 3), "< 1.5", Met(has(p, "cpu_s"), p["cpu_s"] < 1.5)},
          {"peak RSS (MiB)", Fixed(p["rss_mib"], 1), "", ""},
          {"peak capture ring memory (MiB)", Fixed(p["ring_mib"], 1), "", ""},
          {"capture rings open at that peak", Fixed(p["rings"], 0), "", ""},
          {"devices with success", Fixed(p["success"], 0), "100",
           Met(has(p, "success"), p["success"] == 100)}}},
        {"4 command, 1000 devices",
         {{"time until every verdict (s)", Fixed(has(k, "verdict_s") ? k["verdict_s"] : -1, 3), "< 5",
           Met(has(k, "verdict_s"), k["verdict_s"] < 5)},
          {"CPU of the engine (s)", Fixed(k["cpu_s"], 3), "", ""},
          {"peak capture ring memory (MiB)", Fixed(k["ring_mib"], 1), "< 64",
           Met(has(k, "ring_mib"), k["ring_mib"] < 64)},
          {"capture rings open at that peak", Fixed(k["rings"], 0), "", ""},
          {"devices with success", Fixed(k["success"], 0), "1000",
           Met(has(k, "success"), k["success"] == 1000)},
          {"opening one worker handle (ms)", Fixed(k["open_ms"], 2), "", ""}}},
        {"  capture rings",
         {{"kernel buffer of the workers' capture (KiB)", Fixed(r["path_buffer_kib"], 0), "", ""},
          {"ring of the workers' capture (MiB)", Fixed(r["path_ring_mib"], 1), "", ""},
          {"ring of the discovery thread (MiB)", Fixed(r["receive_ring_mib"], 1), "", ""},
          {"rings of an operation, any size (MiB)", Fixed(r["operation_rings_mib"], 1), "< 64",
           Met(has(r, "operation_rings_mib"), r["operation_rings_mib"] < 64)}}},
        {"5 64 KiB file, N devices",
         {{"rounds of each N, figures their medians", Fixed(kSeriesRounds, 0), "", ""},
          {"N=10: first segment to last report (s)", Fixed(has(s10, "wall_s") ? s10["wall_s"] : -1, 3), "",
           ""},
          {"N=10: CPU (s), peak RSS (MiB)", Fixed(s10["cpu_s"], 3) + " " + Fixed(s10["rss_mib"], 1), "", ""},
          {"N=10: devices holding the file whole", Fixed(s10["whole"], 0), "10",
           Met(has(s10, "whole"), s10["whole"] == 10)},
          {"N=100: first segment to last report (s)", Fixed(has(s100, "wall_s") ? s100["wall_s"] : -1, 3), "",
           ""},
          {"N=100: CPU (s), peak RSS (MiB)", Fixed(s100["cpu_s"], 3) + " " + Fixed(s100["rss_mib"], 1), "",
           ""},
          {"N=100: devices holding the file whole", Fixed(s100["whole"], 0), "100",
           Met(has(s100, "whole"), s100["whole"] == 100)},
          {"N=1000: first segment to last report (s)", Fixed(has(s1k, "wall_s") ? s1k["wall_s"] : -1, 3),
           "<= 2", Met(has(s1k, "wall_s"), s1k["wall_s"] <= 2)},
          {"N=1000: CPU of the engine (s)", Fixed(s1k["cpu_s"], 3), "<= 2",
           Met(has(s1k, "cpu_s"), s1k["cpu_s"] <= 2)},
          {"N=1000: peak RSS (MiB)", Fixed(s1k["rss_mib"], 1), "", ""},
          {"N=1000: devices holding the file whole", Fixed(s1k["whole"], 0), "1000",
           Met(has(s1k, "whole"), s1k["whole"] == 1000)},
          {"N=1000 helper: wall (s), root and helper",
           Fixed(has(s1k, "wall_s") ? s1k["wall_s"] : -1, 3) + " " +
               Fixed(has(s1kh, "wall_s") ? s1kh["wall_s"] : -1, 3),
           "<= 2", Met(has(s1kh, "wall_s"), s1kh["wall_s"] <= 2)},
          {"N=1000 helper: CPU (s), root and helper", Fixed(s1k["cpu_s"], 3) + " " + Fixed(s1kh["cpu_s"], 3),
           "<= 2", Met(has(s1kh, "cpu_s"), s1kh["cpu_s"] <= 2)},
          {"N=1000: engine CPU per frame sent or received (us), root and helper",
           Fixed(per_frame_us(s1k, "cpu_s"), 2) + " " + Fixed(per_frame_us(s1kh, "cpu_s"), 2), "", ""},
          {"N=1000 helper: the helper's own CPU (s), per frame (us)",
           Fixed(s1kh["broker_cpu_s"], 3) + " " + Fixed(per_frame_us(s1kh, "broker_cpu_s"), 2), "", ""},
          {"N=1000 helper: CPU of provixctl's engine and the helper together (s)", Fixed(together_cpu, 3),
           "<= 2", Met(together_cpu >= 0, together_cpu <= 2)},
          {"N=1000 helper: devices holding the file whole", Fixed(s1kh["whole"], 0), "1000",
           Met(has(s1kh, "whole"), s1kh["whole"] == 1000)},
          {"growth 100 -> 1000, wall", Fixed(growth_wall, 2), "<= 12",
           Met(growth_wall >= 0, growth_wall <= 12)},
          {"growth 100 -> 1000, CPU", Fixed(growth_cpu, 2), "", ""},
          {"growth 100 -> 1000, peak RSS", Fixed(growth_rss, 2), "", ""}}},
        {"6 1 MiB side by side TFTP",
         {{"TFTP on the wire, 1st DATA to last ACK (s)", Fixed(has(t, "wire_s") ? t["wire_s"] : -1, 4), "",
           ""},
          {"Provix / TFTP on the wire", Fixed(wire_vs_tftp, 2), "<= 1.0",
           Met(wire_vs_tftp >= 0, wire_vs_tftp <= 1.0)},
          {"atftp push, start to exit (s)", Fixed(has(t, "push_s") ? t["push_s"] : -1, 4), "", ""},
          {"provixctl / atftp, whole push", Fixed(push_vs_tftp, 2), "", ""},
          {"TFTP pushes arriving whole", Fixed(t["whole"], 0), Fixed(t["rounds"], 0),
           Met(has(t, "whole"), t["whole"] == t["rounds"])}}},
        {"7 provixctl, 1 MiB",
         {{"start to exit, median (s)", Fixed(has(c, "wall_s") ? c["wall_s"] : -1, 3), "<= 0.25",
           Met(has(c, "wall_s"), c["wall_s"] <= 0.25)},
          {"lowest and highest round (s)", Fixed(c["wall_min_s"], 3) + " " + Fixed(c["wall_max_s"], 3), "",
           ""},
          {"files arriving whole", Fixed(c["whole"], 0), Fixed(c["rounds"], 0),
           Met(has(c, "whole"), c["whole"] == c["rounds"])},
          {"as uid 65534 through the helper, median (s)", Fixed(has(ch, "wall_s") ? ch["wall_s"] : -1, 3), "",
           ""},
          {"whole push, helper / root", Fixed(ctl_helper_vs_root, 2), "<= 1.2",
           Met(ctl_helper_vs_root >= 0, ctl_helper_vs_root <= 1.2)},
          {"files arriving whole through the helper", Fixed(ch["whole"], 0), Fixed(ch["rounds"], 0),
           Met(has(ch, "whole"), ch["whole"] == ch["rounds"])}}},
        {"8 65536 distinct answers",
         {{"devices stored when the stop was asked", Fixed(fl["stored_at_stop"], 0), "", ""},
          {"time to stop the engine (ms)", Fixed(has(fl, "stop_ms") ? fl["stop_ms"] : -1, 1), "< 250",
           Met(has(fl, "stop_ms"), fl["stop_ms"] < 250)},
          {"devices stored while stopping", Fixed(fl["stored_after_stop"] - fl["stored_at_stop"], 0), "",
           ""}}},
        {"9 verification, 1000 devices",
         {{"request to every device verified (s)", Fixed(has(v, "seconds") ? v["seconds"] : -1, 3), "< 1",
           Met(has(v, "seconds"), v["seconds"] < 1)},
          {"CPU of the engine (s)", Fixed(v["cpu_s"], 3), "", ""},
          {"peak RSS, growth (MiB)", Fixed(v["rss_mib"], 1) + " " + Fixed(v["rss_growth_mib"], 1), "", ""},
          {"devices verified", Fixed(v["verified"], 0), "1000",
           Met(has(v, "verified"), v["verified"] == 1000)}}},
        {"10 station, 200 devices",
         {{"devices per minute, 24 plugged every 3 s",
           Fixed(has(st, "per_minute") ? st["per_minute"] : -1, 0), "", ""},
          {"CPU of provixctl per device (ms)", Fixed(st["cpu_ms_per_device"], 2), "", ""},
          {"first answer to done, median (s)", Fixed(st["done_median_s"], 2), "", ""},
          {"first answer to done, 95th percentile (s)", Fixed(st["done_p95_s"], 2), "", ""},
          {"peak RSS after 48 and 200 devices (MiB)",
           Fixed(st["rss_48_mib"], 1) + " " + Fixed(st["rss_mib"], 1), "", ""},
          {"peak RSS, 200 / 48 devices", Fixed(ratio(st, "rss_mib", st, "rss_48_mib"), 2), "<= 1.1",
           Met(has(st, "rss_mib"), ratio(st, "rss_mib", st, "rss_48_mib") <= 1.1)}}},
    };
    std::printf("\n%-28s %-44s %12s %8s %6s\n", "case", "figure", "value", "target", "");
    for (const auto& [name, rows] : table) {
        // The case name prints only on the first row of its group.
        const char* label = name;
        for (const Row& row : rows) {
            std::printf("%-28s %-44s %12s %8s %6s\n", label, row.label, row.value.c_str(), row.target.c_str(),
                        row.met);
            label = "";
        }
    }

    std::ofstream json(json_path);
    json << "{";
    bool first_case = true;
    // std::map iterates names in sorted order, so the JSON's cases, machine and summary among
    // them, come out alphabetically.
    for (const auto& [name, figures] : results) {
        json << (first_case ? "" : ",") << "\"" << name << "\":{";
        first_case = false;
        bool first = true;
        for (const auto& [key, value] : figures) {
            char number[40];
            // The same 9-significant-digit form as FigureWords; -1 marks are written as they are.
            std::snprintf(number, sizeof number, "%.9g", value);
            json << (first ? "" : ",") << "\"" << key << "\":" << number;
            first = false;
        }
        json << "}";
    }
    json << "}\n";
    std::printf("\nfigures written to %s\n", json_path.c_str());
    // Exit status 1 when any case had a failed round.
    return failures ? 1 : 0;
}
