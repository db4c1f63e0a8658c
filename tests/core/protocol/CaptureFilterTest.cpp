/*
 * Tests the capture filter texts and capture settings, with no network. FilterRun compiles a
 * filter with libpcap on a dead Ethernet handle and runs built protocol frames through it, as the
 * kernel filter would. Each filter is probed with frames that differ from an accepted one in a
 * single respect, such as destination, source, message kind or EtherType. The last tests check how
 * CaptureHandle fails on an unknown device and the order of the permission commands.
 */
#include "CaptureHandle.h"
#include "core/capture/CaptureOpener.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

namespace provix {
namespace {

const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const MacAddress kDevice{0xc8, 0x3a, 0x35, 0xa1, 0xb2, 0xc3};
const MacAddress kOther{0xc8, 0x3a, 0x35, 0xa1, 0xb2, 0xc4};

TEST(CaptureFilter, TextsJoinMacAndKeywordWithoutBlank) {
    // The texts are pinned exactly: the receive filter writes the MAC in lower case and the
    // transfer filter in upper case, and neither puts a blank before "and". The compile checks
    // below show that libpcap accepts both.
    EXPECT_EQ(ReceiveFilterText(kAdapter), "ether dst 00:e0:4c:68:01:02and ether proto 0x6262");
    EXPECT_EQ(TransferFilterText(kDevice), "ether src C8:3A:35:A1:B2:C3and ether proto 0x6262");
    // The filter buffer of the frames' users holds 100 bytes.
    EXPECT_LT(ReceiveFilterText(kBroadcastMac).size(), 100u);
}

// Runs a filter text over frames the way the kernel would, without any interface.
class FilterRun {
public:
    explicit FilterRun(const std::string& text) {
        // A dead handle only supplies the Ethernet link type and snap length that pcap_compile
        // needs; no interface is opened.
        dead = pcap_open_dead(DLT_EN10MB, 65536);
        // Optimised compile with an unknown netmask. It stays false when the dead handle could not
        // be made, and the tests then stop at their ASSERT.
        compiled = dead && pcap_compile(dead, &program, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    }
    ~FilterRun() {
        // The program is freed only when compilation filled it in.
        if (compiled)
            pcap_freecode(&program);
        if (dead)
            pcap_close(dead);
    }
    bool Passes(const ether_frame_stu& frame) const {
        pcap_pkthdr header{};
        // Caplen equals len, so the filter sees the whole frame, as it would for a frame captured
        // in full.
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.bytes.size());
        return pcap_offline_filter(&program, &header, frame.bytes.data()) != 0;
    }
    pcap_t* dead = nullptr;
    bpf_program program{};
    bool compiled = false;
};

TEST(CaptureFilter, ReceiveFilterAdmitsOnlyProtocolFramesToTheAdapter) {
    FilterRun run(ReceiveFilterText(kAdapter));
    ASSERT_TRUE(run.compiled) << pcap_geterr(run.dead);
    EXPECT_TRUE(run.Passes(BuildDiscoverAnswer(kAdapter, kDevice, {})));
    EXPECT_TRUE(run.Passes(BuildReport(kAdapter, kDevice, MODULE_LOGO, MSG_LOGO_SUCCESS)));
    EXPECT_FALSE(run.Passes(BuildDiscoverRequest(kAdapter)));  // our own broadcast
    // The same reply addressed to another MAC is refused, so the destination clause is checked.
    EXPECT_FALSE(run.Passes(BuildReply(kOther, kDevice, MODULE_PARA, 1)));
    ether_frame_stu ipv4 = BuildReply(kAdapter, kDevice, MODULE_PARA, 1);
    // Only the EtherType changes, which shows the protocol clause is checked on its own, apart
    // from the address.
    ipv4.SetEtherType(0x0800);
    EXPECT_FALSE(run.Passes(ipv4));
}

// The receive thread's own filter keeps everything it acts on and leaves the workers'
// acknowledgements out; a discovery answer shares their code but not their module.
TEST(CaptureFilter, ReceiveThreadFilterLeavesAcknowledgementsOut) {
    FilterRun run(ReceiveThreadFilterText(kAdapter));
    ASSERT_TRUE(run.compiled) << pcap_geterr(run.dead);
    EXPECT_TRUE(run.Passes(BuildDiscoverAnswer(kAdapter, kDevice, {})));
    for (const auto& [module, msg] : {std::pair{MODULE_PARA, MSG_PARA_FAIL},
                                      {MODULE_PARA, MSG_PARA_SUCCESS},
                                      {MODULE_LOGO, MSG_LOGO_FAIL},
                                      {MODULE_LOGO, MSG_LOGO_SUCCESS},
                                      {MODULE_JSON, MSG_LOCKCODE_MISMATCH},
                                      {MODULE_JSON, MSG_JSON_SUCCESS}}) {
        EXPECT_TRUE(run.Passes(BuildReport(kAdapter, kDevice, module, msg))) << module << "/" << msg;
    }
    // Replies with seq 1 stand for the workers' acknowledgements in each module; all of them must
    // be refused.
    for (std::uint16_t module : {MODULE_PARA, MODULE_LOGO, MODULE_JSON}) {
        EXPECT_FALSE(run.Passes(BuildReply(kAdapter, kDevice, module, 1))) << module;
    }
    // Reports still need the adapter as their destination.
    EXPECT_FALSE(run.Passes(BuildReport(kOther, kDevice, MODULE_LOGO, MSG_LOGO_SUCCESS)));
}

TEST(CaptureFilter, TransferFilterAdmitsOnlyItsDevice) {
    FilterRun run(TransferFilterText(kDevice));
    ASSERT_TRUE(run.compiled) << pcap_geterr(run.dead);
    EXPECT_TRUE(run.Passes(BuildReply(kAdapter, kDevice, MODULE_PARA, 1)));
    // The transfer filter matches on the source: the same reply from another device is refused.
    EXPECT_FALSE(run.Passes(BuildReply(kAdapter, kOther, MODULE_PARA, 1)));
    // The adapter's own segment to the device has the device as its destination, not its source,
    // so it is refused.
    EXPECT_FALSE(run.Passes(*BuildDataSegment(kDevice, kAdapter, MODULE_PARA, 1, 1, SEG_LAST, {})));
    ether_frame_stu arp = BuildReply(kAdapter, kDevice, MODULE_PARA, 1);
    arp.SetEtherType(0x0806);
    EXPECT_FALSE(run.Passes(arp));
}

// The workers' shared capture: every device's protocol frames, whatever their destination, and
// none of the adapter's own, which would only be copied to be thrown away.
TEST(CaptureFilter, TransferPathFilterAdmitsEveryDeviceButNotTheAdapter) {
    EXPECT_EQ(TransferPathFilterText(kAdapter), "ether proto 0x6262 and not ether src 00:e0:4c:68:01:02");
    FilterRun run(TransferPathFilterText(kAdapter));
    ASSERT_TRUE(run.compiled) << pcap_geterr(run.dead);
    EXPECT_TRUE(run.Passes(BuildReply(kAdapter, kDevice, MODULE_PARA, 1)));
    // A report from any device passes, not only from one chosen device.
    EXPECT_TRUE(run.Passes(BuildReport(kAdapter, kOther, MODULE_LOGO, MSG_LOGO_SUCCESS)));
    // A destination other than the adapter still passes, because this filter never checks the
    // destination.
    EXPECT_TRUE(run.Passes(BuildReply(kOther, kDevice, MODULE_PARA, 1)));
    EXPECT_FALSE(run.Passes(*BuildDataSegment(kDevice, kAdapter, MODULE_PARA, 1, 1, SEG_LAST, {})));
    EXPECT_FALSE(run.Passes(BuildDiscoverRequest(kAdapter)));
    ether_frame_stu arp = BuildReply(kAdapter, kDevice, MODULE_PARA, 1);
    arp.SetEtherType(0x0806);
    EXPECT_FALSE(run.Passes(arp));
}

TEST(CaptureSettings, EachUserGetsItsOwnSetup) {
    const CaptureSettings recv = SettingsFor(CaptureUser::ReceiveThread);
    EXPECT_EQ(recv.snaplen, 65536);
    EXPECT_TRUE(recv.promiscuous);
    EXPECT_EQ(recv.timeout_ms, 1);
    EXPECT_FALSE(recv.nonblocking);

    const CaptureSettings send = SettingsFor(CaptureUser::DiscoverySender);
    EXPECT_EQ(send.timeout_ms, 1);
    EXPECT_FALSE(send.nonblocking);

    const CaptureSettings worker = SettingsFor(CaptureUser::TransferWorker);
    EXPECT_GE(worker.snaplen, 1514);  // a whole frame must fit
    EXPECT_TRUE(worker.promiscuous);
    // Workers wait 100 ms and do not block; the receive thread and the discovery sender use 1 ms
    // timeouts and blocking reads.
    EXPECT_EQ(worker.timeout_ms, 100);
    EXPECT_TRUE(worker.nonblocking);
    EXPECT_TRUE(worker.immediate);
    // One ring for every worker of the adapter: room for a thousand devices' acknowledgements at once.
    EXPECT_GE(worker.buffer_bytes / worker.snaplen, 2000);
}

TEST(CaptureHandle, UnknownDeviceFailsWithAReason) {
    // On a handle whose Open failed, every operation fails: Send, Next, SetFilter and the
    // descriptor query.
    CaptureHandle h;
    EXPECT_FALSE(h.Open("provix-none9", CaptureUser::ReceiveThread));
    EXPECT_FALSE(h.IsOpen());
    // The error message must name the device that could not be opened.
    EXPECT_NE(h.LastError().message.find("provix-none9"), std::string::npos) << h.LastError().message;
    ether_frame_stu frame;
    EXPECT_FALSE(h.Send(frame));
    EXPECT_EQ(h.Next(frame), CaptureHandle::Read::Error);
    EXPECT_EQ(h.SelectableFd(), -1);
    EXPECT_FALSE(h.SetFilter(ReceiveFilterText(kAdapter)));
}

// The right goes to the user's own group only; the group first, since a change of group clears
// the file's capabilities.
TEST(CaptureHandle, PermissionFixGivesTheHelperToTheUsersGroupOnly) {
    const std::string helper = "/opt/provix/provix-capture";
    const std::string fix = PermissionFixCommand(helper);
    // The expected chgrp text uses the name of the process's real group.
    const group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    const std::size_t chgrp = fix.find("sudo chgrp " + std::string(own->gr_name) + " " + helper);
    const std::size_t chmod = fix.find("sudo chmod 0750 " + helper);
    const std::size_t setcap = fix.find("sudo setcap cap_net_raw,cap_net_admin+ep " + helper);
    ASSERT_NE(setcap, std::string::npos) << fix;
    // Because setcap was asserted found, these two comparisons pass only if chgrp and chmod are
    // also present, and in that order.
    EXPECT_LT(chgrp, chmod) << fix;
    EXPECT_LT(chmod, setcap) << fix;
    // No grant to all users may appear.
    EXPECT_EQ(fix.find("a+rx"), std::string::npos) << fix;
}

}  // namespace
}  // namespace provix
