/*
 * Runs the simulated devices on one network interface. A raw packet socket bound to the protocol's
 * EtherType carries frames, a netlink socket reports link changes, and a signalfd turns SIGTERM,
 * SIGINT and SIGUSR1 into readable events. Open must succeed before Run, which loops on poll. Each
 * pass receives a burst of frames and hands each to the addressed device, or to every device for a
 * broadcast discovery. The devices' replies become frames at once or later through a timer queue,
 * and everything gathered in the pass goes out in one batched Flush. Counters and what each device
 * received are written as JSON on SIGUSR1 and when Run ends.
 */
#include "Emulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provix::devsim {

namespace {

// recvmmsg takes up to this many frames per call, each into its own kRxSlot-byte slot of rx_pool.
constexpr size_t kRxBatch = 64;
constexpr size_t kRxSlot = 2048;
// Frames that can wait in tx_pool before Send forces a Flush.
constexpr size_t kTxBatch = 256;
// Receive bursts per loop pass before timers and signals get their turn.
constexpr int kRxRoundsPerPass = 64;

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Emits "name":value followed by a comma, so each object's field list must end with something
// other than an AppendField call.
void AppendField(std::string& out, const char* name, uint64_t value) {
    out += '"';
    out += name;
    out += "\":";
    out += std::to_string(value);
    out += ',';
}

}  // namespace

// Headers for batched receive and send. The mmsghdr entries point into this struct's own iovec and
// address arrays, so it lives behind a unique_ptr and keeps one address for the Emulator's
// lifetime.
struct RawBatch {
    mmsghdr rx_msgs[kRxBatch];
    iovec rx_iov[kRxBatch];
    sockaddr_ll rx_addr[kRxBatch];
    mmsghdr tx_msgs[kTxBatch];
    iovec tx_iov[kTxBatch];
    // One destination shared by every outgoing message; only the family, protocol and interface
    // are filled in.
    sockaddr_ll tx_addr;
};

// CLOCK_MONOTONIC, so timer due times do not shift when the wall clock is changed.
uint64_t NowMicros() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Builds one SimDevice per configured device, numbered from 1 in config order, and indexes them by
// MAC. The receive and send headers are then pointed at fixed slots in rx_pool and tx_pool, so
// neither pool may be resized afterwards.
Emulator::Emulator(EmulatorConfig cfg)
    : config(std::move(cfg)), started_us(NowMicros()), batch(std::make_unique<RawBatch>()) {
    devices.reserve(config.devices.size());
    by_mac.reserve(config.devices.size() * 2);
    for (size_t i = 0; i < config.devices.size(); ++i) {
        const DeviceSetup& setup = config.devices[i];
        devices.emplace_back(setup.mac, static_cast<int>(i + 1), setup.behaviour, config.seed,
                             config.out_dir);
        // by_mac stores the position in devices, which is also the device index used by Queue,
        // Send and the timers.
        by_mac.emplace(MacToInt(setup.mac), static_cast<uint32_t>(i));
    }
    rx_pool.assign(kRxBatch * kRxSlot, 0);
    tx_pool.assign(kTxBatch * kFrameSize, 0);
    scratch.reserve(8);
    // Zeroing first leaves msg_control empty and every header field not set below at zero.
    std::memset(batch.get(), 0, sizeof(RawBatch));
    for (size_t i = 0; i < kRxBatch; ++i) {
        batch->rx_iov[i] = {rx_pool.data() + i * kRxSlot, kRxSlot};
        batch->rx_msgs[i].msg_hdr.msg_iov = &batch->rx_iov[i];
        batch->rx_msgs[i].msg_hdr.msg_iovlen = 1;
        batch->rx_msgs[i].msg_hdr.msg_name = &batch->rx_addr[i];
    }
    for (size_t i = 0; i < kTxBatch; ++i) {
        batch->tx_iov[i] = {tx_pool.data() + i * kFrameSize, kFrameSize};
        batch->tx_msgs[i].msg_hdr.msg_iov = &batch->tx_iov[i];
        batch->tx_msgs[i].msg_hdr.msg_iovlen = 1;
        batch->tx_msgs[i].msg_hdr.msg_name = &batch->tx_addr;
        batch->tx_msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_ll);
    }
}

// Closes whichever of the three descriptors holds a valid value.
Emulator::~Emulator() {
    if (sock >= 0)
        close(sock);
    if (sigfd >= 0)
        close(sigfd);
    if (linkfd >= 0)
        close(linkfd);
}

// Returns a pointer into devices, or null for a MAC no device has.
SimDevice* Emulator::FindDevice(const Mac& mac) {
    const auto it = by_mac.find(MacToInt(mac));
    return it == by_mac.end() ? nullptr : &devices[it->second];
}

// Sets up the three descriptors Run polls. A failure of socket(), bind, the netlink socket or
// signalfd is reported in error; buffer sizes, ignoring outgoing frames and promiscuous mode are
// attempted without checking the result.
bool Emulator::Open(std::string& error) {
    ifindex = static_cast<int>(if_nametoindex(config.interface_name.c_str()));
    if (ifindex == 0) {
        error = "no interface named \"" + config.interface_name + "\"";
        return false;
    }
    // Protocol 0 until bound: a socket opened with a protocol would see every interface's frames
    // between socket() and bind().
    sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        error = std::string("cannot open a raw socket: ") + std::strerror(errno) +
                " (needs CAP_NET_RAW; run as root or inside the test namespace)";
        return false;
    }
    // The FORCE variant may exceed the system's buffer limit but needs CAP_NET_ADMIN; when it
    // fails, the plain option is tried, which the kernel caps at that limit.
    int size = config.rcvbuf_bytes;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // 8 << 20 is 8 MiB of send buffer.
    size = 8 << 20;
    if (setsockopt(sock, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
#ifdef PACKET_IGNORE_OUTGOING
    // Keeps this socket from receiving its own transmissions; where the option is not defined,
    // ReceiveBurst skips PACKET_OUTGOING frames instead.
    int one = 1;
    setsockopt(sock, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    addr.sll_protocol = htons(kEtherType);
    addr.sll_ifindex = ifindex;
    // Binding sets both the interface and the EtherType, so from here on only this protocol's
    // frames on this interface arrive.
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot bind to " + config.interface_name + ": " + std::strerror(errno);
        return false;
    }
    // The devices' addresses are not the interface's own; a real NIC would filter them out.
    packet_mreq mreq{};
    mreq.mr_ifindex = ifindex;
    mreq.mr_type = PACKET_MR_PROMISC;
    setsockopt(sock, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mreq, sizeof mreq);

    batch->tx_addr.sll_family = AF_PACKET;
    batch->tx_addr.sll_protocol = htons(kEtherType);
    batch->tx_addr.sll_ifindex = ifindex;
    // The destination is in each frame's own header; a raw packet socket ignores sll_addr on send.

    // Link events, so that a deletion is seen even while the interface is down and the packet
    // socket is silent.
    linkfd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl link_addr{};
    link_addr.nl_family = AF_NETLINK;
    link_addr.nl_groups = RTMGRP_LINK;
    // RTMGRP_LINK delivers link messages for every interface; DrainLinkEvents filters them by
    // ifindex.
    if (linkfd < 0 || bind(linkfd, reinterpret_cast<sockaddr*>(&link_addr), sizeof link_addr) != 0) {
        error = std::string("cannot follow link events: ") + std::strerror(errno);
        return false;
    }

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGUSR1);
    // The signals are blocked first so that they stay pending and are read through sigfd instead
    // of running their default action.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    sigfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Loops until HandleSignals asks to stop or the interface disappears, and returns the process exit
// status after Finish writes the dump.
int Emulator::Run() {
    pollfd fds[3] = {{sock, POLLIN, 0}, {sigfd, POLLIN, 0}, {linkfd, POLLIN, 0}};
    bool stop = false;
    while (!stop) {
        // With no timer pending, poll waits indefinitely for a frame, a signal or a link event.
        int timeout = -1;
        if (!timers.empty()) {
            const uint64_t now = NowMicros();
            const uint64_t due = timers.top().due_us;
            // Rounds up to whole milliseconds so poll does not wake just before the due time; e.g.
            // 1500 µs left gives 2 ms, and an overdue timer gives 0.
            timeout = due <= now ? 0 : static_cast<int>((due - now + 999) / 1000);
        }
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) {
            std::perror("devsim: poll");
            return 1;
        }
        // Netlink messages are drained even when none concerns this interface; left unread, they
        // would keep poll reporting POLLIN.
        const bool link_event = (fds[2].revents & POLLIN) && DrainLinkEvents();
        const bool socket_error = fds[0].revents & (POLLERR | POLLHUP | POLLNVAL);
        // A link event or socket error only prompts the check; InterfaceGone decides by asking the
        // kernel about the socket's binding.
        if ((link_event || socket_error) && InterfaceGone()) {
            std::fprintf(stderr, "devsim: interface %s is gone; stopping\n", config.interface_name.c_str());
            return Finish(1);
        }
        // A pending socket error (ENETDOWN while the interface is down) keeps poll() returning at
        // once until it is read.
        if (socket_error && !ClearSocketError())
            return Finish(1);
        // One timestamp per burst, so every frame of a burst sees the same device clock.
        if (fds[0].revents & POLLIN)
            ReceiveBurst(NowMicros());
        if (fds[1].revents & POLLIN)
            stop = HandleSignals();
        // Timers are checked on every pass, including after a poll timeout with no events.
        FireTimers(NowMicros());
        // Sends the replies produced in this pass by both receiving and timers.
        Flush();
    }
    return Finish(0);
}

// Every exit path of Run writes the dump here; failing to write it turns any status into 1.
int Emulator::Finish(int status) const {
    std::string error;
    if (!WriteDump(error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    return status;
}

// Reads every queued netlink message without blocking and reports whether any concerned this
// socket's interface; the loop ends when recv finds the queue empty.
bool Emulator::DrainLinkEvents() {
    alignas(nlmsghdr) char buffer[8192];
    bool ours = false;
    while (true) {
        const ssize_t got = recv(linkfd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // ENOBUFS: events were lost, so any of them may have been ours.
            return ours || errno == ENOBUFS;
        }
        if (got == 0)
            return ours;
        size_t left = static_cast<size_t>(got);
        for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(msg, left);
             msg = NLMSG_NEXT(msg, left)) {
            // Messages too short to hold an ifinfomsg are skipped before its index is read.
            if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                continue;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(msg));
            if (info->ifi_index == ifindex)
                ours = true;
        }
    }
}

// Returns true when getsockname fails, when the socket no longer reports being bound to ifindex,
// or when no interface has that index any more.
bool Emulator::InterfaceGone() const {
    // The kernel unbinds a packet socket whose interface is deleted or moved to another namespace;
    // nothing can arrive on it again.
    sockaddr_ll bound{};
    socklen_t length = sizeof bound;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return true;
    char name[IF_NAMESIZE];
    return bound.sll_ifindex != ifindex || if_indextoname(static_cast<unsigned>(ifindex), name) == nullptr;
}

// Reading SO_ERROR clears the pending error, so poll stops reporting it. Returns true when there
// was one to clear; if POLLERR or POLLHUP came with no pending error, the condition will repeat,
// and Run stops instead.
bool Emulator::ClearSocketError() {
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0)
        return true;
    std::fprintf(stderr, "devsim: the socket on %s reports a condition that does not clear; stopping\n",
                 config.interface_name.c_str());
    return false;
}

// Consumes all pending signals. SIGUSR1 makes an up-to-date dump; any other signal in the mask
// (SIGTERM or SIGINT) asks Run to stop, and Finish then writes the dump again.
bool Emulator::HandleSignals() {
    bool stop = false;
    bool dump = false;
    signalfd_siginfo info;
    // sigfd is non-blocking, so the loop ends once no full siginfo record is left.
    while (read(sigfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            dump = true;
        } else {
            stop = true;
        }
    }
    if (dump) {
        // Frames already queued on the socket belong to the state being asked for.
        ReceiveBurst(NowMicros());
        FireTimers(NowMicros());
        Flush();
        std::string error;
        if (!WriteDump(error))
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
        // Each dump prints a running count, starting at 1, and stdout is flushed so the line
        // appears at once even when stdout is a pipe.
        std::printf("dumped %llu\n", static_cast<unsigned long long>(++dumps));
        std::fflush(stdout);
    }
    return stop;
}

// Reads up to kRxRoundsPerPass batches of kRxBatch frames (4096 in all), so a flood cannot starve
// timers and signals; it stops early once a batch comes back short, meaning the queue is empty.
void Emulator::ReceiveBurst(uint64_t now_us) {
    for (int round = 0; round < kRxRoundsPerPass; ++round) {
        for (size_t i = 0; i < kRxBatch; ++i) {
            // recvmmsg overwrites msg_namelen and msg_flags, so both are reset before every call.
            batch->rx_msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_ll);
            batch->rx_msgs[i].msg_hdr.msg_flags = 0;
        }
        // With MSG_TRUNC a packet socket reports each frame's full length in msg_len, even when
        // the frame was longer than its slot.
        const int n = recvmmsg(sock, batch->rx_msgs, kRxBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (n <= 0)
            return;
        for (int i = 0; i < n; ++i) {
            // Skips copies of frames sent on this interface, which arrive when
            // PACKET_IGNORE_OUTGOING is not in effect.
            if (batch->rx_addr[i].sll_pkttype == PACKET_OUTGOING)
                continue;
            uint8_t* frame = rx_pool.data() + static_cast<size_t>(i) * kRxSlot;
            const size_t wire_len = batch->rx_msgs[i].msg_len;
            // A short frame reads as if padded with zeros; bytes past the frame size are not ours.
            if (wire_len < kFrameSize)
                std::memset(frame + wire_len, 0, kFrameSize - wire_len);
            Dispatch(frame, wire_len, now_us);
        }
        if (static_cast<size_t>(n) < kRxBatch)
            return;
    }
}

// Routes one frame by its header: frames from a simulated MAC are ignored, broadcasts reach every
// device only when they are discovery requests, and anything else goes to the device owning the
// destination MAC. Frames shorter than kOffInfo are counted but still delivered.
void Emulator::Dispatch(const uint8_t* frame, size_t wire_len, uint64_t now_us) {
    // Devices see time as microseconds since the Emulator was constructed.
    const uint64_t device_clock = now_us - started_us;
    ++frames_total;
    if (wire_len < kOffInfo)
        ++frames_short;
    const uint64_t src = MacToInt(GetMac(frame, kOffSrc));
    if (by_mac.count(src))
        return;  // our own devices, seen again on a shared segment
    const Mac dst = GetMac(frame, kOffDst);
    if (dst == kBroadcast) {
        if (GetU16(frame, kOffModule) != kModuleDiscover || GetU16(frame, kOffMsg) != kMsgDiscover) {
            ++frames_unaddressed;
            return;
        }
        // scratch is cleared before each device, so the replies queued under index i are only that
        // device's.
        for (uint32_t i = 0; i < devices.size(); ++i) {
            scratch.clear();
            devices[i].OnFrame(frame, wire_len, scratch, device_clock);
            Queue(i, scratch, now_us);
        }
        return;
    }
    const auto it = by_mac.find(MacToInt(dst));
    if (it == by_mac.end()) {
        ++frames_unaddressed;
        return;
    }
    scratch.clear();
    devices[it->second].OnFrame(frame, wire_len, scratch, device_clock);
    Queue(it->second, scratch, now_us);
}

// Replies without delay become frames now; delayed ones enter the timer queue with a due time in
// microseconds and a running sequence number.
void Emulator::Queue(uint32_t device, const std::vector<Reply>& replies, uint64_t now_us) {
    for (const Reply& reply : replies) {
        if (reply.delay_ms == 0) {
            Send(device, reply);
        } else {
            // Example: delay_ms 300 at now_us 5000000 is due at 5300000.
            timers.push({now_us + uint64_t(reply.delay_ms) * 1000u, timer_order++, device, reply});
        }
    }
}

// Builds the reply straight into the next tx_pool slot; when all kTxBatch slots are taken, they
// are flushed first to free them.
void Emulator::Send(uint32_t device, const Reply& reply) {
    if (tx_count == kTxBatch)
        Flush();
    // Every slot's iovec is kFrameSize long, so each frame goes out at that fixed size.
    devices[device].BuildReply(reply, tx_pool.data() + tx_count * kFrameSize);
    ++tx_count;
}

// Pops and sends every timer due by now_us, in the order the queue yields them.
void Emulator::FireTimers(uint64_t now_us) {
    while (!timers.empty() && timers.top().due_us <= now_us) {
        // Copied before pop, which destroys the top element.
        const Timer timer = timers.top();
        timers.pop();
        // A device unplugged meanwhile sends nothing it still had waiting.
        if (devices[timer.device].PluggedIn(timer.due_us - started_us))
            Send(timer.device, timer.reply);
    }
}

// Sends tx_count frames with sendmmsg, resuming after partial sends. Temporary errors are retried
// up to 10000 times per frame, the first 100 without sleeping and the rest after a 1 ms poll;
// other errors skip the frame at once. A skipped frame is counted in send_errors, and only the
// first error is printed.
void Emulator::Flush() {
    size_t sent = 0;
    int retries = 0;
    while (sent < tx_count) {
        const int n = sendmmsg(sock, batch->tx_msgs + sent, static_cast<unsigned>(tx_count - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            retries = 0;
            continue;
        }
        // ENOBUFS: the peer's backlog dropped the frame; it drains within microseconds.
        if ((errno == ENOBUFS || errno == EAGAIN || errno == EINTR) && ++retries < 10000) {
            poll(nullptr, 0, retries > 100 ? 1 : 0);
            continue;
        }
        if (send_errors == 0)
            std::fprintf(stderr, "devsim: send failed: %s\n", std::strerror(errno));
        ++send_errors;
        ++sent;
        retries = 0;
    }
    // Every slot is free again for Send.
    tx_count = 0;
}

// Writes nothing and succeeds when no dump path was given. Builds the whole JSON in memory, writes
// it to the path plus ".tmp", then renames that over the path, so a reader sees either the
// previous dump or the complete new one.
bool Emulator::WriteDump(std::string& error) const {
    if (config.dump_path.empty())
        return true;
    std::string out;
    // Only a reservation; the string still grows as needed.
    out.reserve(256 + devices.size() * 512);
    out += "{";
    AppendField(out, "frames", frames_total);
    AppendField(out, "unaddressed", frames_unaddressed);
    AppendField(out, "short_frames", frames_short);
    AppendField(out, "send_errors", send_errors);
    out += "\"interface\":";
    AppendJsonString(out, config.interface_name);
    out += ",\"devices\":[";
    for (size_t d = 0; d < devices.size(); ++d) {
        const SimDevice& dev = devices[d];
        const DeviceCounters& c = dev.counters();
        if (d)
            out += ',';
        out += "\n{\"mac\":";
        AppendJsonString(out, MacText(dev.mac()));
        out += ',';
        AppendField(out, "frames", c.frames);
        AppendField(out, "dropped", c.dropped);
        AppendField(out, "discover_requests", c.discover_requests);
        AppendField(out, "answers_sent", c.answers_sent);
        AppendField(out, "acks_sent", c.acks_sent);
        AppendField(out, "reports_sent", c.reports_sent);
        AppendField(out, "segments", c.segments);
        AppendField(out, "retransmissions", c.retransmissions);
        AppendField(out, "duplicates", c.duplicates);
        AppendField(out, "ignored", c.ignored);
        AppendField(out, "violation_count", dev.violation_count());
        out += "\"files\":[";
        for (size_t i = 0; i < dev.files().size(); ++i) {
            const ReceivedFile& f = dev.files()[i];
            if (i)
                out += ',';
            out += '{';
            AppendField(out, "module", f.module);
            AppendField(out, "total", f.total);
            AppendField(out, "segments", f.segments);
            AppendField(out, "size", f.size);
            AppendField(out, "result", f.result);
            out += "\"sha256\":";
            AppendJsonString(out, f.sha256);
            // hex is written when present and, as an empty string, for an empty file, so it is
            // absent only for a non-empty file with empty hex text.
            if (!f.hex.empty() || f.size == 0) {
                out += ",\"hex\":";
                AppendJsonString(out, f.hex);
            }
            out += ",\"path\":";
            AppendJsonString(out, f.path);
            out += '}';
        }
        out += "],\"commands\":[";
        for (size_t i = 0; i < dev.commands().size(); ++i) {
            if (i)
                out += ',';
            out += "{\"text\":";
            AppendJsonString(out, dev.commands()[i].text);
            out += ",\"result\":" + std::to_string(dev.commands()[i].result) + "}";
        }
        out += "],\"reports\":[";
        for (size_t i = 0; i < dev.reports().size(); ++i) {
            if (i)
                out += ',';
            out += "{\"module\":" + std::to_string(dev.reports()[i].module) +
                   ",\"msg\":" + std::to_string(dev.reports()[i].msg) + "}";
        }
        out += "],\"partial\":[";
        const auto partial = dev.Partial();
        for (size_t i = 0; i < partial.size(); ++i) {
            if (i)
                out += ',';
            out += "{\"module\":" + std::to_string(partial[i].module) +
                   ",\"segments\":" + std::to_string(partial[i].segments) +
                   ",\"size\":" + std::to_string(partial[i].size) + "}";
        }
        out += "],\"violations\":[";
        for (size_t i = 0; i < dev.violations().size(); ++i) {
            if (i)
                out += ',';
            AppendJsonString(out, dev.violations()[i]);
        }
        out += "]}";
    }
    out += "\n]}\n";

    // rename replaces the target in one step only within one filesystem, which the temporary file
    // beside the dump ensures.
    const std::string tmp = config.dump_path + ".tmp";
    FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), config.dump_path.c_str()) != 0) {
        error = "cannot write " + config.dump_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace provix::devsim
