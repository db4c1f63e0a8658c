/*
 * Reads and writes the fixed 1286-byte frame record and builds the frame kinds exchanged with a
 * device. Every outgoing frame starts from BuildHeader on a zeroed record, and each builder sets
 * only the fields its kind uses, so all other bytes stay zero. Received bytes become a record
 * through FrameFromBytes, and the check functions below read its fields through the accessors. A
 * file payload is cut by PlanSegment into 1024-byte segments, and BuildDataSegment carries each
 * segment's seq, flag and bytes.
 */
#include "core/frame/EtherFrame.h"

#include "core/util/HexDigit.h"

#include <algorithm>
#include <cstring>

namespace provix {
namespace {

// Callers pass only the two address offsets, so the six bytes always lie inside the record.
MacAddress ReadMac(const std::array<std::uint8_t, kFrameSize>& bytes, std::size_t offset) {
    MacAddress mac{};
    std::copy_n(bytes.begin() + offset, kMacSize, mac.begin());
    return mac;
}

// Bytes of the slot past the text are not written, so the text relies on the zeros of a fresh
// header; a 40-byte text in the 34-byte SSID slot keeps 33 bytes, and byte 34 stays the NUL.
void WriteInfoText(ether_frame_stu& frame, const InfoSlot& slot, const std::string& text) {
    // Leave room for the NUL so the device side always ends its text inside the slot.
    const std::size_t n = std::min(text.size(), slot.size - 1);
    std::memcpy(frame.bytes.data() + slot.offset, text.data(), n);
}

// Removes a multi-byte UTF-8 sequence that a cut left unfinished at the end of the text.
void DropPartialUtf8Tail(std::string& text) {
    // Walks back over at most four trailing continuation bytes (10xxxxxx) to find where the last
    // character starts.
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    // The text is empty or holds only continuation bytes, so there is no lead byte to judge and
    // the text is kept.
    if (start == 0) {
        return;
    }
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // This is the length the lead byte announces; an ASCII byte or a stray continuation byte
    // counts as 1 and is never cut.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For "ab" followed by E4 B8, start is 3 and the lead E4 announces 3 bytes, but only 2 follow
    // from it, so the text becomes "ab"; with a third byte the text would stay whole.
    if (length > 1 && text.size() - (start - 1) < length) {
        text.resize(start - 1);
    }
}

std::string FormatMac(const MacAddress& mac, const char* digits) {
    // The text starts as 17 colons and the loop overwrites the two digit places of each field, so
    // colons remain at places 2, 5, 8, 11 and 14; byte 0x4C in field 2 puts '4' and 'C' at places
    // 6 and 7.
    std::string text(17, ':');
    for (std::size_t i = 0; i < kMacSize; ++i) {
        text[i * 3] = digits[mac[i] >> 4];
        text[i * 3 + 1] = digits[mac[i] & 0x0f];
    }
    return text;
}

}  // namespace

// The high byte comes first, so bytes 0x62 0x62 at offset 12 read as 0x6262. A field that would
// run past the record reads as 0 instead of touching bytes outside it.
std::uint16_t ether_frame_stu::Get16(std::size_t offset) const {
    if (offset + 2 > kFrameSize)
        return 0;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// An out-of-range offset leaves the record unchanged.
void ether_frame_stu::Set16(std::size_t offset, std::uint16_t v) {
    if (offset + 2 > kFrameSize)
        return;
    bytes[offset] = static_cast<std::uint8_t>(v >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(v & 0xff);
}

MacAddress ether_frame_stu::DstMac() const {
    return ReadMac(bytes, kOffDstMac);
}
MacAddress ether_frame_stu::SrcMac() const {
    return ReadMac(bytes, kOffSrcMac);
}

void ether_frame_stu::SetDstMac(const MacAddress& mac) {
    // Writes at the start of the record, which is kOffDstMac (0).
    std::copy(mac.begin(), mac.end(), bytes.begin());
}

void ether_frame_stu::SetSrcMac(const MacAddress& mac) {
    std::copy(mac.begin(), mac.end(), bytes.begin() + kOffSrcMac);
}

std::span<const std::uint8_t> ether_frame_stu::Data() const {
    // A received frame may claim up to 65535 bytes here; the span is clamped so it ends at 1284,
    // before the length field.
    return {bytes.data() + kOffData, std::min<std::size_t>(DataLen(), kSegmentSize)};
}

bool ether_frame_stu::SetData(std::span<const std::uint8_t> payload) {
    // The size is checked before any write, so a refused payload leaves the record as it was.
    if (payload.size() > kSegmentSize)
        return false;
    // Zeroing the whole area first keeps bytes of an earlier, longer payload from outliving a
    // shorter one.
    std::fill_n(bytes.begin() + kOffData, kSegmentSize, 0);
    std::copy(payload.begin(), payload.end(), bytes.begin() + kOffData);
    Set16(kOffDataLen, static_cast<std::uint16_t>(payload.size()));
    return true;
}

std::string ether_frame_stu::InfoText(const InfoSlot& slot) const {
    // A slot starting past the record reads as empty, and one running over its end is shortened to
    // the bytes that exist.
    if (slot.offset >= kFrameSize)
        return {};
    const std::size_t size = std::min(slot.size, kFrameSize - slot.offset);
    const auto* begin = reinterpret_cast<const char*>(bytes.data() + slot.offset);
    const void* nul = std::memchr(begin, 0, size);
    // Without a NUL the whole slot is the text, so the result has exactly slot.size characters;
    // ReadDeviceInfo uses this to spot a cut slot.
    const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : size;
    return std::string(begin, len);
}

ether_frame_stu FrameFromBytes(std::span<const std::uint8_t> received) {
    ether_frame_stu frame;
    // Bytes past the received length keep the record's zero initialisation, so an empty span gives
    // an all-zero frame.
    std::copy_n(received.begin(), std::min(received.size(), kFrameSize), frame.bytes.begin());
    return frame;
}

ether_frame_stu BuildHeader(const MacAddress& dst, const MacAddress& src, std::uint16_t module,
                            std::uint16_t msg, std::uint16_t total) {
    ether_frame_stu frame;
    frame.SetDstMac(dst);
    frame.SetSrcMac(src);
    frame.SetEtherType(kEtherType);
    frame.SetModule(module);
    frame.SetMsg(msg);
    frame.SetTotal(total);
    return frame;
}

ether_frame_stu BuildDiscoverRequest(const MacAddress& adapter_mac) {
    return BuildHeader(kBroadcastMac, adapter_mac, MODULE_DISCOVER, MSG_DISCOVER, 0);
}

std::uint16_t DataMsgOf(std::uint16_t module) {
    switch (module) {
        case MODULE_PARA:
            return MSG_PARA_DATA;
        case MODULE_LOGO:
            return MSG_LOGO_DATA;
        default:
            return 0;
    }
}

std::optional<ether_frame_stu> BuildDataSegment(const MacAddress& dst, const MacAddress& src,
                                                std::uint16_t module, std::uint16_t total, std::uint16_t seq,
                                                std::uint16_t seg_flag, std::span<const std::uint8_t> data) {
    const std::uint16_t msg = DataMsgOf(module);
    // Both refusals happen before anything is built, so SetData below cannot fail and its result
    // is not needed.
    if (msg == 0 || data.size() > kSegmentSize)
        return std::nullopt;
    ether_frame_stu frame = BuildHeader(dst, src, module, msg, total);
    frame.SetSeq(seq);
    frame.SetSegFlag(seg_flag);
    frame.SetData(data);
    return frame;
}

std::optional<ether_frame_stu> BuildCommandFrame(const MacAddress& dst, const MacAddress& src,
                                                 std::string_view json) {
    if (json.size() > kMaxCommandLength || json.find('\0') != std::string_view::npos)
        return std::nullopt;
    // A command is always one segment with total 1, seq 1 and SEG_LAST; seq 1 is what
    // AcknowledgesCommand expects back.
    ether_frame_stu frame = BuildHeader(dst, src, MODULE_JSON, MSG_JSON_CMD, 1);
    frame.SetSeq(1);
    frame.SetSegFlag(SEG_LAST);
    // The NUL after the text is already there: SetData zeroes the whole area.
    frame.SetData({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    return frame;
}

ether_frame_stu BuildDiscoverAnswer(const MacAddress& adapter_mac, const MacAddress& device_mac,
                                    const DeviceInfoTexts& info) {
    // The frame is addressed from the device back to the adapter, and the four texts get their NUL
    // from the zeroed info area of this fresh header.
    ether_frame_stu frame = BuildHeader(adapter_mac, device_mac, MODULE_DISCOVER, MSG_REPLY, 0);
    WriteInfoText(frame, kSlotSsid24, info.ssid24);
    WriteInfoText(frame, kSlotSsid5, info.ssid5);
    WriteInfoText(frame, kSlotKey24, info.key24);
    WriteInfoText(frame, kSlotKey5, info.key5);
    return frame;
}

ether_frame_stu BuildReply(const MacAddress& adapter_mac, const MacAddress& device_mac, std::uint16_t module,
                           std::uint16_t seq) {
    ether_frame_stu frame = BuildHeader(adapter_mac, device_mac, module, MSG_REPLY, 0);
    frame.SetSeq(seq);
    return frame;
}

ether_frame_stu BuildReport(const MacAddress& adapter_mac, const MacAddress& device_mac, std::uint16_t module,
                            std::uint16_t msg) {
    return BuildHeader(adapter_mac, device_mac, module, msg, 0);
}

DeviceInfoTexts ReadDeviceInfo(const ether_frame_stu& frame, std::string* cut) {
    DeviceInfoTexts info;
    std::string cut_slots;
    // The references bind each slot to the field of info it fills, so one loop reads all four.
    const struct {
        const InfoSlot& slot;
        std::string& text;
        const char* name;
    } slots[] = {{kSlotSsid24, info.ssid24, "SSID 2.4 GHz"},
                 {kSlotSsid5, info.ssid5, "SSID 5 GHz"},
                 {kSlotKey24, info.key24, "key 2.4 GHz"},
                 {kSlotKey5, info.key5, "key 5 GHz"}};
    for (const auto& s : slots) {
        s.text = frame.InfoText(s.slot);
        // A text shorter than its slot ended at a NUL and is whole; only a slot with no NUL yields
        // the full slot size.
        if (s.text.size() < s.slot.size) {
            continue;
        }
        // A 34-byte SSID slot with no NUL is cut to 33 bytes, and then a character split by that
        // cut is dropped as well.
        s.text.resize(s.slot.size - 1);
        DropPartialUtf8Tail(s.text);
        // The first name stands alone, and each later one is preceded by ", ", in slot order.
        cut_slots += cut_slots.empty() ? s.name : std::string(", ") + s.name;
    }
    // This is written even when nothing was cut, so a reused string comes back empty.
    if (cut) {
        *cut = cut_slots;
    }
    return info;
}

bool IsValidModuleMsg(std::uint16_t module, std::uint16_t msg) {
    switch (module) {
        case MODULE_DISCOVER:
            return msg == MSG_DISCOVER || msg == MSG_REPLY;
        case MODULE_PARA:
            return msg == MSG_PARA_DATA || msg == MSG_REPLY || msg == MSG_PARA_FAIL ||
                   msg == MSG_PARA_SUCCESS;
        case MODULE_LOGO:
            return msg == MSG_LOGO_DATA || msg == MSG_REPLY || msg == MSG_LOGO_FAIL ||
                   msg == MSG_LOGO_SUCCESS;
        case MODULE_JSON:
            return msg == MSG_REPLY || msg == MSG_LOCKCODE_MISMATCH || msg == MSG_JSON_SUCCESS ||
                   msg == MSG_JSON_CMD;
        default:
            return false;
    }
}

// Only final reports count; data messages, MSG_REPLY and the discovery messages return false.
bool IsResultReport(std::uint16_t module, std::uint16_t msg) {
    switch (module) {
        case MODULE_PARA:
            return msg == MSG_PARA_FAIL || msg == MSG_PARA_SUCCESS;
        case MODULE_LOGO:
            return msg == MSG_LOGO_FAIL || msg == MSG_LOGO_SUCCESS;
        case MODULE_JSON:
            return msg == MSG_LOCKCODE_MISMATCH || msg == MSG_JSON_SUCCESS;
        default:
            return false;
    }
}

const char* ModuleLabel(std::uint16_t module) {
    switch (module) {
        case MODULE_PARA:
            return "PARA_DATA";
        case MODULE_LOGO:
            return "LOG_DATA";
        case MODULE_JSON:
            return "JSON_CMD_DATA";
        default:
            return "";
    }
}

std::string FormatMacUpper(const MacAddress& mac) {
    return FormatMac(mac, "0123456789ABCDEF");
}
std::string FormatMacLower(const MacAddress& mac) {
    return FormatMac(mac, "0123456789abcdef");
}

// Places 0-1, 3-4, 6-7, 9-10, 12-13 and 15-16 hold the digits and places 2, 5, 8, 11 and 14 the
// colons, so "00:E0:4C:68:01:02" parses while "0:E0:4C:68:01:022" fails in its first field.
std::optional<MacAddress> ParseMac(std::string_view text) {
    if (text.size() != 17)
        return std::nullopt;
    MacAddress mac{};
    for (std::size_t i = 0; i < kMacSize; ++i) {
        // A negative result from HexDigitValue marks a character that is not a hex digit.
        const int hi = HexDigitValue(text[i * 3]);
        const int lo = HexDigitValue(text[i * 3 + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The last field has no colon after it, so its check is skipped.
        if (i + 1 < kMacSize && text[i * 3 + 2] != ':')
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return mac;
}

std::uint64_t SegmentCount(std::uint64_t payload_len) {
    // This is ceiling division: 1 byte and 1024 bytes give 1 segment, 1025 and 2048 give 2. The
    // zero case is handled apart because payload_len - 1 would wrap.
    return payload_len == 0 ? 1 : (payload_len - 1) / kSegmentSize + 1;
}

std::uint16_t SegmentSeq(std::uint64_t n) {
    // Only the low 16 bits are sent, so segment 65537 gets seq 1, and segment 65536, whose low
    // bits are 0, gets 0xFFFF.
    const auto low = static_cast<std::uint16_t>(n & 0xFFFF);
    return low == 0 ? kSeqWrap : low;
}

std::optional<SegmentInfo> PlanSegment(std::uint64_t payload_len, std::uint64_t n) {
    const std::uint64_t count = SegmentCount(payload_len);
    if (n == 0 || n > count)
        return std::nullopt;
    SegmentInfo seg;
    seg.number = n;
    seg.seq = SegmentSeq(n);
    // A 2500-byte payload has 3 segments: segment 3 starts at 2048 with length 452 and SEG_LAST,
    // segment 1 is SEG_FIRST and segment 2 is SEG_MIDDLE. An empty payload gives segment 1 at
    // offset 0 with length 0.
    seg.offset = (n - 1) * kSegmentSize;
    seg.length = static_cast<std::uint16_t>(std::min<std::uint64_t>(kSegmentSize, payload_len - seg.offset));
    // The last flag wins, so a sole segment is SEG_LAST.
    seg.seg_flag = n == count ? SEG_LAST : n == 1 ? SEG_FIRST : SEG_MIDDLE;
    return seg;
}

AwaitedFields AcknowledgementFields(std::uint16_t module, std::uint16_t seq) {
    // A scratch record sets the fields so their byte order matches a received frame. The copied
    // bytes 12 to 19 hold EtherType, module, seq and msg; the total field is not part of them.
    ether_frame_stu ack;
    ack.SetEtherType(kEtherType);
    ack.SetModule(module);
    ack.SetSeq(seq);
    ack.SetMsg(MSG_REPLY);
    AwaitedFields fields;
    std::copy_n(ack.bytes.begin() + kOffEtherType, fields.size(), fields.begin());
    return fields;
}

bool AcknowledgesFileSegment(const ether_frame_stu& frame, std::uint16_t module, std::uint64_t n) {
    // This check comes first, so seq 0xFFFF counts whatever the module and message say.
    if (frame.Seq() == kSeqWrap)
        return true;
    return frame.Module() == module && frame.Msg() == MSG_REPLY && frame.Seq() == n;
}

bool AcknowledgesCommand(const ether_frame_stu& frame) {
    // Seq 1 is the only one BuildCommandFrame sends.
    return frame.Module() == MODULE_JSON && frame.Msg() == MSG_REPLY && frame.Seq() == 1;
}

}  // namespace provix
