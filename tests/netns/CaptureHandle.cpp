/*
 * Opens and drives one libpcap capture per CaptureHandle. SettingsFor turns the kind of user into
 * a snapshot length, timeout, blocking mode and ring size, and Open creates, configures and
 * activates the handle with them. SetFilter, SetNonBlocking, Send and the reads all need an open
 * handle and return false or Read::Error without one. Failures are recorded as a Problem through
 * Fail, which marks permission errors as Rights and prefixes the step and device name. Moves hand
 * the pcap pointer over so only one object ever closes it, and Open and destruction close whatever
 * the object held.
 */
#include "CaptureHandle.h"

#include <pcap/pcap.h>
#include <poll.h>
#include <utility>

namespace provix {

// DiscoverySender and ReceiveThread keep the struct defaults (65536-byte snapshot, 1 ms timeout,
// blocking, library ring size); only TransferWorker changes them.
CaptureSettings SettingsFor(CaptureUser user) {
    CaptureSettings s;
    switch (user) {
        case CaptureUser::DiscoverySender:
        case CaptureUser::ReceiveThread:
            break;
        case CaptureUser::TransferWorker:
            // Every worker of the adapter reads through this one handle, each with one segment in
            // flight: a frame-sized snapshot and a 4 MiB ring hold the acknowledgements of a few
            // thousand devices at once; immediate mode makes poll() wake per frame.
            s.snaplen = 1518;
            s.timeout_ms = 100;
            s.nonblocking = true;
            s.immediate = true;
            s.buffer_bytes = 4 * 1024 * 1024;
            break;
    }
    return s;
}

CaptureHandle::~CaptureHandle() {
    Close();
}

// The source is left with a null handle, so its destructor's Close does nothing.
CaptureHandle::CaptureHandle(CaptureHandle&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      device_name(std::move(other.device_name)),
      error(std::move(other.error)) {}

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept {
    // Without this check a self-move would Close the handle and then take over the null it left
    // behind.
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, nullptr);
        device_name = std::move(other.device_name);
        error = std::move(other.error);
    }
    return *this;
}

void CaptureHandle::Close() {
    if (handle)
        pcap_close(handle);
    // Resetting to null makes a second Close, or the destructor after an explicit Close, a no-op.
    handle = nullptr;
}

// Uses the handle's own message when there is one, else the text for the status code. For example
// step "cannot install filter on" and device "provix0" give "cannot install filter on provix0: "
// plus that detail. It must run before Close, or the handle's message is gone.
void CaptureHandle::Fail(const std::string& step, int status) {
    error.cause = status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED
                      ? ProblemCause::Rights
                      : ProblemCause::Other;
    std::string detail = handle ? pcap_geterr(handle) : "";
    if (detail.empty())
        detail = pcap_statustostr(status);
    error.message = step + " " + device_name + ": " + detail;
}

bool CaptureHandle::Open(const std::string& device, const CaptureSettings& settings) {
    Close();
    device_name = device;
    // Reset so LastError describes only this attempt.
    error = {};
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    handle = pcap_create(device.c_str(), errbuf);
    if (!handle) {
        // No handle exists yet, so Fail cannot ask it for a message; the text comes from errbuf
        // and the cause stays as reset above.
        error.message = "cannot open " + device + ": " + errbuf;
        return false;
    }
    // These setters only apply to a created handle that is not yet activated, so they must come
    // before pcap_activate.
    pcap_set_snaplen(handle, settings.snaplen);
    pcap_set_promisc(handle, settings.promiscuous ? 1 : 0);
    pcap_set_timeout(handle, settings.timeout_ms);
    if (settings.immediate)
        pcap_set_immediate_mode(handle, 1);
    if (settings.buffer_bytes > 0)
        pcap_set_buffer_size(handle, settings.buffer_bytes);
    // Positive results are warnings (for example no promiscuous mode); the handle still works.
    const int status = pcap_activate(handle);
    if (status < 0) {
        // Fail runs before Close so pcap_geterr can still read the handle's message.
        Fail("cannot open", status);
        Close();
        return false;
    }
    // Non-blocking mode is set only after activation; if it fails, the handle is closed and the
    // error from SetNonBlocking remains.
    if (settings.nonblocking && !SetNonBlocking(true)) {
        Close();
        return false;
    }
    return true;
}

bool CaptureHandle::SetFilter(const std::string& filter_text) {
    if (!handle)
        return false;
    bpf_u_int32 net = 0;
    bpf_u_int32 mask = 0;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    // Interfaces without an IPv4 address have no netmask; it only matters for broadcast tests.
    if (pcap_lookupnet(device_name.c_str(), &net, &mask, errbuf) != 0)
        mask = PCAP_NETMASK_UNKNOWN;
    bpf_program program{};
    // The 1 asks for an optimised program.
    if (pcap_compile(handle, &program, filter_text.c_str(), 1, mask) != 0) {
        Fail("cannot compile filter \"" + filter_text + "\" on", PCAP_ERROR);
        return false;
    }
    const int status = pcap_setfilter(handle, &program);
    // The program is freed whether or not installing it worked.
    pcap_freecode(&program);
    if (status != 0) {
        Fail("cannot install filter on", status);
        return false;
    }
    return true;
}

bool CaptureHandle::SetNonBlocking(bool on) {
    if (!handle)
        return false;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (pcap_setnonblock(handle, on ? 1 : 0, errbuf) != 0) {
        error.cause = ProblemCause::Other;
        error.message = "cannot set non-blocking mode on " + device_name + ": " + errbuf;
        return false;
    }
    return true;
}

bool CaptureHandle::Send(const ether_frame_stu& frame) {
    if (!handle)
        return false;
    if (pcap_sendpacket(handle, frame.bytes.data(), static_cast<int>(frame.bytes.size())) != 0) {
        Fail("cannot send on", PCAP_ERROR);
        return false;
    }
    return true;
}

// Only on Read::Frame are out and wire_len written; on Timeout or Error they keep their values.
CaptureHandle::Read CaptureHandle::Next(ether_frame_stu& out, std::size_t* wire_len) {
    std::span<const std::uint8_t> bytes;
    const Read r = NextBytes(bytes);
    if (r == Read::Frame) {
        out = FrameFromBytes(bytes);
        if (wire_len)
            *wire_len = bytes.size();
    }
    return r;
}

CaptureHandle::Read CaptureHandle::NextBytes(std::span<const std::uint8_t>& bytes,
                                             std::chrono::system_clock::time_point* stamp) {
    if (!handle)
        return Read::Error;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    // pcap_next_ex returns 1 for a frame, 0 when the timeout passed or nothing waits in
    // non-blocking mode, and a negative code on errors.
    const int status = pcap_next_ex(handle, &header, &data);
    if (status == 0)
        return Read::Timeout;
    // A success status with null pointers is reported as Error without changing the recorded
    // error.
    if (status < 0 || !header || !data) {
        if (status < 0)
            Fail("cannot read from", status);
        return Read::Error;
    }
    // caplen is the captured length, at most the snapshot length, for example at most 1518 for a
    // TransferWorker handle.
    bytes = {data, header->caplen};
    if (stamp)
        *stamp = std::chrono::system_clock::time_point(std::chrono::seconds(header->ts.tv_sec) +
                                                       std::chrono::microseconds(header->ts.tv_usec));
    return Read::Frame;
}

int CaptureHandle::SelectableFd() const {
    return handle ? pcap_get_selectable_fd(handle) : -1;
}

bool CaptureHandle::WaitReadable(int timeout_ms) const {
    pollfd pfd{SelectableFd(), POLLIN, 0};
    if (pfd.fd < 0)
        return false;
    // poll gives 0 on timeout and -1 on error, both false; checking POLLIN excludes wakeups that
    // carry only POLLERR or POLLHUP.
    return poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN);
}

}  // namespace provix
