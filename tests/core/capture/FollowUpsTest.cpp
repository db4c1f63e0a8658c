// The capture helper's table of follow-ups: which received frame sets one off, and how the table
// keeps within its fixed room.
#include "core/capture/FollowUps.h"

#include <gtest/gtest.h>

namespace provix {
namespace {

// Source address given to every frame builder in this file; only the devices' addresses vary.
const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};

// Device addresses differ only in the last byte, so Device(1) and Device(2) count as separate
// devices in the table.
MacAddress Device(std::uint8_t n) {
    return {0xc8, 0x3a, 0x35, 0x00, 0x01, n};
}

// The frame a table entry holds: a logo data segment to the device with the given sequence number,
// made by overwriting a discover request's destination, module, message and sequence.
ether_frame_stu Segment(const MacAddress& device, std::uint16_t seq) {
    ether_frame_stu frame = BuildDiscoverRequest(kAdapter);
    frame.SetDstMac(device);
    frame.SetModule(MODULE_LOGO);
    frame.SetMsg(MSG_LOGO_DATA);
    frame.SetSeq(seq);
    return frame;
}

// A view of the first length bytes; shorter lengths stand for frames received cut off, and length
// must not exceed the frame's byte array.
std::span<const std::uint8_t> Bytes(const ether_frame_stu& frame, std::size_t length = kFrameSize) {
    return {frame.bytes.data(), length};
}

// Rebuilds the frame stored in a taken entry so it can be compared whole against Segment.
ether_frame_stu Due(const FollowUps::Due& due) {
    return FrameFromBytes({due.frame, kFrameSize});
}

// Owner 5, token 41, awaiting the logo acknowledgement of sequence 3 from Device(1); each miss
// differs from that reply in one field, or is cut one byte past the start of the message field.
TEST(FollowUps, OnlyTheAwaitedAcknowledgementOfItsDeviceSetsItOff) {
    FollowUps table(4);
    ASSERT_TRUE(table.Arm(5, 41, AcknowledgementFields(MODULE_LOGO, 3), Segment(Device(1), 4).bytes));
    const ether_frame_stu ack = BuildReply(kAdapter, Device(1), MODULE_LOGO, 3);
    ether_frame_stu wrong_msg = ack;
    wrong_msg.SetMsg(MSG_LOGO_SUCCESS);
    struct Miss {
        const char* label;
        ether_frame_stu frame;
        std::size_t length;
    };
    const Miss misses[] = {
        {"other_seq", BuildReply(kAdapter, Device(1), MODULE_LOGO, 2), kFrameSize},
        {"other_module", BuildReply(kAdapter, Device(1), MODULE_PARA, 3), kFrameSize},
        {"other_device", BuildReply(kAdapter, Device(2), MODULE_LOGO, 3), kFrameSize},
        {"other_msg", wrong_msg, kFrameSize},
        {"cut_before_msg", ack, kOffMsg + 1},
    };
    FollowUps::Due due{};
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.label);
        EXPECT_FALSE(table.Take(Bytes(m.frame, m.length), due));
    }
    // A frame cut at kOffTotal still matches, so the match reads nothing from that offset on.
    ASSERT_TRUE(table.Take(Bytes(ack, kOffTotal), due));
    EXPECT_EQ(due.token, 41u);
    EXPECT_EQ(Due(due), Segment(Device(1), 4));
    // Take removes the entry it matched.
    EXPECT_FALSE(table.Take(Bytes(ack), due)) << "taken once";
}

// Room for three: an Arm with the same owner, device and awaited fields replaces its entry and
// still returns true, while a different awaited sequence takes a slot of its own.
TEST(FollowUps, OnePerDeviceAndAwaitedFrameWithinAFixedRoom) {
    FollowUps table(3);
    const AwaitedFields ack3 = AcknowledgementFields(MODULE_LOGO, 3);
    const AwaitedFields ack4 = AcknowledgementFields(MODULE_LOGO, 4);
    ASSERT_TRUE(table.Arm(5, 1, ack3, Segment(Device(1), 4).bytes));
    ASSERT_TRUE(table.Arm(5, 2, ack3, Segment(Device(1), 4).bytes));  // replaces
    ASSERT_TRUE(table.Arm(5, 3, ack4, Segment(Device(1), 5).bytes));  // the one after it
    ASSERT_TRUE(table.Arm(6, 4, ack3, Segment(Device(2), 4).bytes));
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_FALSE(table.Arm(5, 5, ack3, Segment(Device(3), 4).bytes)) << "full";

    FollowUps::Due due{};
    ASSERT_TRUE(table.Take(Bytes(BuildReply(kAdapter, Device(1), MODULE_LOGO, 4)), due));
    EXPECT_EQ(due.token, 3u);
    // Take keeps the matched slot occupied, so the table stays full until Release.
    EXPECT_FALSE(table.Arm(5, 6, ack3, Segment(Device(3), 4).bytes))
        << "its slot is held until the frame went";
    table.Release(due);
    // Token 2, not 1: the replacing Arm kept the later token.
    ASSERT_TRUE(table.Take(Bytes(BuildReply(kAdapter, Device(1), MODULE_LOGO, 3)), due));
    EXPECT_EQ(due.token, 2u);
    EXPECT_EQ(Due(due).Seq(), 4);
    table.Release(due);

    ASSERT_TRUE(table.Arm(5, 7, ack3, Segment(Device(3), 4).bytes));
    ASSERT_TRUE(table.Arm(5, 8, ack4, Segment(Device(3), 5).bytes));
    table.Clear(Device(3).data());  // both of the device's
    EXPECT_EQ(table.Count(), 1u);
    // Owner 6 armed only Device(2)'s entry, so clearing it empties the table.
    table.ClearOwner(6);
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_FALSE(table.Take(Bytes(BuildReply(kAdapter, Device(2), MODULE_LOGO, 3)), due));
    for (std::uint8_t n = 1; n <= 3; ++n) {
        EXPECT_TRUE(table.Arm(5, n, ack3, Segment(Device(n), 4).bytes)) << "every slot is free again";
    }
}

}  // namespace
}  // namespace provix
