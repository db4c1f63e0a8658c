/*
 * Simulates one device on the wire. OnFrame checks that the device is plugged in and that the
 * frame is not randomly dropped, then sends it by module and message to one of three handlers:
 * discovery, segmented payload reassembly, or a single-frame JSON command. Each handler appends
 * Reply records to the caller's vector, and BuildReply later turns a record into a frame, so
 * replies can wait before being built. Protocol deviations go into a capped violation list. A
 * completed configuration payload rewrites the discovery answers and starts a silent restart
 * window, timed from the now_us that OnFrame stored.
 */
#include "SimDevice.h"

#include "Sha256.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace provix::devsim {

namespace {

// FNV-1a over a segment's position, flag and data: enough to tell a retransmission from new data.
uint64_t SegmentSignature(const uint8_t* frame, uint16_t len) {
    // 64-bit FNV-1a: each byte is XORed into the hash, then the hash is multiplied by the FNV
    // prime.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // The data length and only the first len data bytes are hashed. Two segments that differ only
    // in padding past their data therefore get equal signatures.
    mix(frame + kOffModule, 10);  // module, seq, msg, total
    mix(frame + kOffSegFlag, 2);
    mix(frame + kOffDataLen, 2);
    mix(frame + kOffData, len);
    return h;
}

// SplitMix64 step. The state is taken by reference, so each device's sequence continues across
// calls and is reproducible from its seed.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Any module other than para, logo included, is labelled "logo" in file names and violation texts.
const char* ModuleFileLabel(uint16_t module) {
    return module == kModulePara ? "para" : "logo";
}

void ReplaceAll(std::string& text, std::string_view key, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself contains the key is not
    // expanded again and the loop ends.
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
        text.replace(pos, key.size(), value);
    }
}

}  // namespace

// The seed is XORed with the MAC, so devices sharing one configured seed still draw different drop
// sequences.
SimDevice::SimDevice(const Mac& mac, int index, Behaviour behaviour, uint64_t seed, std::string out_dir)
    : mac_addr(mac),
      device_index(index),
      behave(std::move(behaviour)),
      rng_state(seed ^ MacToInt(mac)),
      out_dir(std::move(out_dir)) {
    BuildAnswers({Expand(behave.ssid2), Expand(behave.ssid5), Expand(behave.key2), Expand(behave.key5)});
}

void SimDevice::BuildAnswers(const std::array<std::string, 4>& texts) {
    // The texts are kept so that ApplyConfiguration can change single fields and rebuild both
    // answers.
    answer_texts = texts;
    // The second answer differs so that a test can tell which one the tool kept.
    std::array<uint8_t, kFrameSize> frame{};
    // One scratch frame serves both passes, and each pass rewrites the same four slots. The first
    // pass fills answer_info with the plain texts, the second fills second_answer_info with "#2"
    // appended; only the info region is copied out.
    for (auto* info : {&answer_info, &second_answer_info}) {
        const std::string suffix = info == &second_answer_info ? "#2" : "";
        PutInfoText(frame.data(), kSlotSsid2, texts[0] + suffix);
        PutInfoText(frame.data(), kSlotSsid5, texts[1] + suffix);
        PutInfoText(frame.data(), kSlotKey2, texts[2] + suffix);
        PutInfoText(frame.data(), kSlotKey5, texts[3] + suffix);
        std::memcpy(info->data(), frame.data() + kOffInfo, info->size());
    }
}

void SimDevice::ApplyConfiguration(const std::vector<uint8_t>& bytes) {
    const std::array<std::optional<std::string>, 4> wifi =
        ConfigWifi(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A field the configuration does not set keeps its current text.
    std::array<std::string, 4> texts = answer_texts;
    // With apply_wrong, altered starts false, so only the first field the configuration sets gets
    // "-wrong". For example, with only a key given, that key becomes "<key>-wrong". If no field is
    // set, nothing is altered.
    bool altered = !behave.apply_wrong;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (!wifi[i])
            continue;
        texts[i] = *wifi[i];
        if (!altered) {
            texts[i] += "-wrong";
            altered = true;
        }
    }
    BuildAnswers(texts);
    // Silent from now until the restart is over; the report itself goes out before the restart.
    const uint64_t report_ms = uint64_t(behave.ack_delay_ms) + behave.report_delay_ms;
    // now_us is the time of the frame that completed the payload. For example, ack 100 ms, report
    // 200 ms and restart 3000 ms keep discovery silent for 3.3 s from then.
    silent_until_us = now_us + (report_ms + behave.restart_ms) * 1000u;
    // Once gone, the device stays gone; a later apply never clears it.
    gone = gone || behave.gone_after_apply;
    applied = true;
}

bool SimDevice::PluggedIn(uint64_t now) const {
    // The device is plugged in from plug_at_ms on. Once unplug_at_us is set, it is out strictly
    // after that instant; at exactly that time it still counts as plugged in.
    return now >= uint64_t(behave.plug_at_ms) * 1000u && !(unplug_at_us && now > *unplug_at_us);
}

bool SimDevice::Drop() {
    // The 0 and 1 cases return without drawing, so the random sequence advances only for
    // probabilities strictly between them.
    if (behave.drop <= 0.0)
        return false;
    if (behave.drop >= 1.0)
        return true;
    // The top 53 bits scaled by 2^-53 give a uniform double in [0, 1).
    const double r = static_cast<double>(SplitMix(rng_state) >> 11) * (1.0 / 9007199254740992.0);
    return r < behave.drop;
}

void SimDevice::Violation(std::string text) {
    // Every violation is counted, but only the first kMaxViolations texts are kept, so memory
    // stays bounded.
    ++violations_total;
    if (violation_list.size() < kMaxViolations)
        violation_list.push_back(std::move(text));
}

std::string SimDevice::Expand(const std::string& text) const {
    std::string out = text;
    const std::string hex = MacHex(mac_addr);
    ReplaceAll(out, "{mac}", hex);
    // {tail} takes the MAC hex from its seventh character on.
    ReplaceAll(out, "{tail}", hex.substr(6));
    ReplaceAll(out, "{n}", std::to_string(device_index));
    return out;
}

void SimDevice::OnFrame(const uint8_t* frame, size_t wire_len, std::vector<Reply>& out, uint64_t now) {
    if (!PluggedIn(now))
        return;
    // now_us is stored before the drop draw, so handlers and later calls see the time of the
    // latest frame, dropped frames included.
    now_us = now;
    ++counts.frames;
    if (Drop()) {
        ++counts.dropped;
        return;
    }
    // A wrong length is only recorded; the frame is still parsed as usual.
    if (wire_len != kFrameSize) {
        Violation("frame of " + std::to_string(wire_len) + " bytes, expected " + std::to_string(kFrameSize));
    }
    const uint16_t module = GetU16(frame, kOffModule);
    const uint16_t msg = GetU16(frame, kOffMsg);
    if (module == kModuleDiscover && msg == kMsgDiscover) {
        OnDiscover(frame, out);
    } else if ((module == kModulePara && msg == kMsgParaData) ||
               (module == kModuleLogo && msg == kMsgLogoData)) {
        OnSegment(module, frame, out);
    } else if (module == kModuleJson && msg == kMsgJsonCmd) {
        OnCommand(frame, out);
    } else {
        ++counts.ignored;
        Violation("unexpected module " + std::to_string(module) + " msg " + std::to_string(msg));
    }
}

void SimDevice::OnDiscover(const uint8_t* frame, std::vector<Reply>& out) {
    ++counts.discover_requests;
    // A request carries nothing but the addresses, the type and the code.
    for (size_t i = kOffModule; i < kFrameSize; ++i) {
        if (frame[i] != 0 && i != kOffMsg + 1) {
            Violation("discovery request has a non-zero byte at offset " + std::to_string(i));
            break;
        }
    }
    // Silent, gone and restarting devices still count and check requests but send no answer.
    if (behave.silent || gone || now_us < silent_until_us)
        return;
    Reply reply;
    reply.kind = Reply::kAnswer;
    reply.module = kModuleDiscover;
    reply.msg = kMsgReply;
    reply.dst = GetMac(frame, kOffSrc);
    reply.delay_ms = behave.discover_delay_ms;
    out.push_back(reply);
    // Counted from the answer going out, the first that a verification could take as done.
    if (applied && behave.unplug_after_ms && !unplug_at_us)
        unplug_at_us = now_us + (uint64_t(behave.discover_delay_ms) + *behave.unplug_after_ms) * 1000u;
    // The second answer copies the first record, destination and delay included; only the kind
    // differs, and that selects the "#2" info block at build time.
    if (behave.discover_twice) {
        reply.kind = Reply::kSecondAnswer;
        out.push_back(reply);
    }
}

void SimDevice::Ack(const uint8_t* frame, uint16_t module, uint16_t seq, std::vector<Reply>& out) {
    if (behave.silent || behave.no_ack)
        return;
    Reply reply;
    reply.kind = Reply::kAck;
    reply.module = module;
    reply.msg = kMsgReply;
    // With ack_ffff every acknowledgement carries 0xFFFF instead of echoing the segment's seq.
    reply.seq = behave.ack_ffff ? 0xffff : seq;
    reply.dst = GetMac(frame, kOffSrc);
    reply.delay_ms = behave.ack_delay_ms;
    out.push_back(reply);
}

// The message code comes from the caller, which passes the stored result of the transfer or
// command.
void SimDevice::Report(const uint8_t* frame, uint16_t module, uint16_t msg, std::vector<Reply>& out) {
    if (behave.silent || behave.no_report)
        return;
    Reply reply;
    reply.kind = Reply::kReport;
    reply.module = module;
    reply.msg = msg;
    reply.dst = GetMac(frame, kOffSrc);
    // After the acknowledgement, never before it.
    reply.delay_ms = behave.ack_delay_ms + behave.report_delay_ms;
    out.push_back(reply);
}

// The forged success is queued at the plain ack delay, so it is due before the real report even
// when the device fails the payload.
void SimDevice::ForgedSuccess(const uint8_t* frame, uint16_t module, std::vector<Reply>& out) {
    if (!behave.forge_success)
        return;
    Reply reply;
    reply.kind = Reply::kReport;
    reply.module = module;
    reply.msg = module == kModulePara   ? kMsgParaSuccess
                : module == kModuleLogo ? kMsgLogoSuccess
                                        : kMsgJsonSuccess;
    reply.dst = GetMac(frame, kOffSrc);
    reply.delay_ms = behave.ack_delay_ms;
    out.push_back(reply);
}

void SimDevice::OnSegment(uint16_t module, const uint8_t* frame, std::vector<Reply>& out) {
    // Para and logo each map to their own Transfer slot through module - 1.
    Transfer& t = transfers[module - 1];
    const uint16_t seq = GetU16(frame, kOffSeq);
    const uint16_t flag = GetU16(frame, kOffSegFlag);
    const uint16_t total = GetU16(frame, kOffTotal);
    const uint16_t len = GetU16(frame, kOffDataLen);
    // Built only when something is wrong: the common path allocates nothing.
    const auto where = [&] { return std::string(ModuleFileLabel(module)) + " seq " + std::to_string(seq); };
    // Checked before hashing so that the signature never reads past the segment's data area.
    if (len > kSegmentSize) {
        ++counts.ignored;
        Violation(where() + ": data_len " + std::to_string(len) + " exceeds " + std::to_string(kSegmentSize));
        return;
    }
    const uint64_t sig = SegmentSignature(frame, len);

    // Segments 65535 and 65536 of a payload both carry 0xFFFF, so at that point only the data tells a
    // retransmission from the next segment.
    const bool next_has_same_seq = t.count > 0 && seq == SeqForSegment(t.count + 1) && seq == t.last_seq;
    if (next_has_same_seq && sig == t.last_sig) {
        Violation(where() +
                  ": the next segment repeats the last one's seq and data; taken as a retransmission");
    }
    // The tool resends the segment it is waiting on when an acknowledgement is late or lost.
    if (t.has_last && seq == t.last_seq && (t.count > 0 || (t.last_final && sig == t.last_sig)) &&
        !(next_has_same_seq && sig != t.last_sig)) {
        ++counts.retransmissions;
        if (sig != t.last_sig)
            Violation(where() + ": retransmission differs from the first sending");
        Ack(frame, module, seq, out);
        // After completion count is 0, so the stored result is reported again because the original
        // report may have been lost.
        if (t.count == 0)
            Report(frame, module, t.last_result, out);
        return;
    }

    uint16_t expected = SeqForSegment(t.count + 1);
    // Seq 1 flagged first or last in the middle of a transfer is taken as a new payload, and the
    // partial one is discarded.
    if (seq != expected && t.count > 0 && seq == 1 && (flag == kSegFirst || flag == kSegLast)) {
        Violation(where() + ": new payload started after " + std::to_string(t.count) +
                  " segments of an unfinished one");
        t.count = 0;
        t.bytes.clear();
        expected = 1;
    }
    if (seq != expected) {
        // Once more than 0xFFFF segments are taken, seq no longer identifies a position, so any
        // mismatch counts as older. Otherwise, with count 5 and 6 expected, seq 3 is an older
        // segment and is acknowledged, while seq 9 is ignored without an acknowledgement.
        const bool older = t.count > 0 && (t.count > 0xffff || (seq != 0 && seq < t.count));
        if (older) {
            ++counts.duplicates;
            Violation(where() + ": repeats an older segment (expected " + std::to_string(expected) + ")");
            Ack(frame, module, seq, out);
        } else {
            ++counts.ignored;
            Violation(where() + ": out of order (expected " + std::to_string(expected) + ")");
        }
        return;
    }

    // The first segment fixes the payload's total, and every later segment is checked against it.
    if (t.count == 0) {
        if (flag == kSegMiddle)
            Violation(where() + ": first segment flagged as middle");
        if (total != 1 && total != 2)
            Violation(where() + ": total " + std::to_string(total));
        t.total = total;
    } else {
        if (flag == kSegFirst)
            Violation(where() + ": flagged first after " + std::to_string(t.count) + " segments");
        if (total != t.total) {
            Violation(where() + ": total changed from " + std::to_string(t.total) + " to " +
                      std::to_string(total));
        }
    }
    if (flag > kSegLast)
        Violation(where() + ": unknown seg_flag " + std::to_string(flag));
    // Every segment but the last must carry a full kSegmentSize of data.
    if (flag != kSegLast && len != kSegmentSize) {
        Violation(where() + ": " + std::to_string(len) + " bytes in a segment that is not the last");
    }
    // An oversized payload is discarded and its memory released. This segment gets no
    // acknowledgement.
    if (t.bytes.size() + len > kMaxPayload) {
        Violation(where() + ": payload exceeds " + std::to_string(kMaxPayload) + " bytes, dropped");
        t.count = 0;
        t.bytes.clear();
        t.bytes.shrink_to_fit();
        return;
    }

    ++counts.segments;
    t.bytes.insert(t.bytes.end(), frame + kOffData, frame + kOffData + len);
    ++t.count;
    // Seq, signature and the final flag are kept for the retransmission tests above.
    t.last_seq = seq;
    t.last_sig = sig;
    t.has_last = true;
    t.last_final = flag == kSegLast;
    // The acknowledgement is queued before any report. A forged success is queued before the real
    // report, and both reports wait at least as long as the acknowledgement.
    Ack(frame, module, seq, out);
    if (flag == kSegLast) {
        Complete(module, t);
        ForgedSuccess(frame, module, out);
        Report(frame, module, t.last_result, out);
    } else if (behave.early_report && t.count == 1) {
        // A forged verdict: the payload is far from whole.
        Report(frame, module, module == kModulePara ? kMsgParaSuccess : kMsgLogoSuccess, out);
    }
}

void SimDevice::Complete(uint16_t module, Transfer& t) {
    // The hash covers every payload, but the hex copy is kept only for payloads of at most
    // kSmallPayload bytes.
    ReceivedFile file;
    file.module = module;
    file.total = t.total;
    file.segments = t.count;
    file.size = t.bytes.size();
    file.sha256 = Sha256::HexOf(t.bytes.data(), t.bytes.size());
    if (t.bytes.size() <= kSmallPayload)
        file.hex = ToHex(t.bytes.data(), t.bytes.size());
    if (module == kModulePara) {
        file.result = behave.fail ? kMsgParaFail : kMsgParaSuccess;
        // Only a successful para payload is applied, which rebuilds the answers and starts the
        // silent restart window.
        if (!behave.fail)
            ApplyConfiguration(t.bytes);
    } else {
        file.result = behave.fail ? kMsgLogoFail : kMsgLogoSuccess;
    }
    if (!out_dir.empty()) {
        // The running count of received files numbers the names, so para and logo files of one
        // device never collide.
        const std::string path = out_dir + "/" + MacHex(mac_addr) + "-" +
                                 std::to_string(received_files.size() + 1) + "-" + ModuleFileLabel(module) +
                                 ".bin";
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(t.bytes.data()),
                     static_cast<std::streamsize>(t.bytes.size()));
        if (stream.good()) {
            file.path = path;
        } else {
            // On a write failure path stays empty and the failure is kept as a violation.
            Violation("cannot save payload to " + path);
        }
    }
    // Kept so that a resent final segment gets the same report again.
    t.last_result = file.result;
    received_files.push_back(std::move(file));
    t.count = 0;
    // Large payloads would otherwise stay resident for every device until exit.
    if (t.bytes.capacity() > (1u << 20)) {
        std::vector<uint8_t>().swap(t.bytes);
    } else {
        t.bytes.clear();
    }
}

void SimDevice::OnCommand(const uint8_t* frame, std::vector<Reply>& out) {
    const uint16_t seq = GetU16(frame, kOffSeq);
    const uint16_t flag = GetU16(frame, kOffSegFlag);
    const uint16_t total = GetU16(frame, kOffTotal);
    const uint16_t len = GetU16(frame, kOffDataLen);
    if (len > kSegmentSize) {
        ++counts.ignored;
        Violation("command: data_len " + std::to_string(len) + " exceeds " + std::to_string(kSegmentSize));
        return;
    }
    const uint64_t sig = SegmentSignature(frame, len);
    // Only the last command's signature is kept, so a frame identical to it is answered from the
    // stored result and not recorded again.
    if (has_command && sig == last_command_sig) {
        // Applying a command twice changes nothing; the tool only resends when it missed the ack.
        ++counts.retransmissions;
        Ack(frame, kModuleJson, seq, out);
        Report(frame, kModuleJson, last_command_result, out);
        return;
    }
    if (seq != 1)
        Violation("command: seq " + std::to_string(seq) + ", expected 1");
    if (flag != kSegLast)
        Violation("command: seg_flag " + std::to_string(flag) + ", expected 2");
    if (total != 1)
        Violation("command: total " + std::to_string(total) + ", expected 1");
    if (len > 511)
        Violation("command: " + std::to_string(len) + " bytes, longer than 511");
    // len at or above kSegmentSize leaves no room for a terminator. The short-circuit then keeps
    // the lookup inside the data area.
    if (len >= kSegmentSize || frame[kOffData + len] != 0)
        Violation("command: text not followed by a NUL");

    const char* text = reinterpret_cast<const char*>(frame + kOffData);
    const void* nul = std::memchr(text, 0, len);
    if (nul)
        Violation("command: NUL inside the text");
    ReceivedCommand command;
    // Text after an embedded NUL is dropped.
    command.text.assign(text, nul ? static_cast<const char*>(nul) - text : len);
    std::string lockcode;
    const bool has_lockcode = ExtractLockcode(command.text, lockcode);
    if (!has_lockcode)
        Violation("command: no Lockcode");
    // With no configured lockcode, any command is accepted unless fail is set. Otherwise a missing
    // or different lockcode is refused.
    const bool refused =
        behave.fail || (!behave.lockcode.empty() && (!has_lockcode || lockcode != behave.lockcode));
    command.result = refused ? kMsgLockcodeMismatch : kMsgJsonSuccess;

    ++counts.segments;
    has_command = true;
    last_command_sig = sig;
    last_command_result = command.result;
    received_commands.push_back(std::move(command));
    Ack(frame, kModuleJson, seq, out);
    ForgedSuccess(frame, kModuleJson, out);
    Report(frame, kModuleJson, last_command_result, out);
}

// Counters and reports_sent are updated when a reply is built, not when it is queued. A reply
// still waiting is not yet counted.
void SimDevice::BuildReply(const Reply& reply, uint8_t* frame) {
    BuildHeader(frame, reply.dst, mac_addr, reply.module, reply.msg, reply.seq, 0);
    switch (reply.kind) {
        case Reply::kAnswer:
        case Reply::kSecondAnswer: {
            const auto& info = reply.kind == Reply::kAnswer ? answer_info : second_answer_info;
            std::memcpy(frame + kOffInfo, info.data(), info.size());
            ++counts.answers_sent;
            break;
        }
        case Reply::kAck:
            ++counts.acks_sent;
            break;
        case Reply::kReport:
            ++counts.reports_sent;
            reports_sent.push_back({reply.module, reply.msg});
            break;
    }
}

// Lists transfers still in progress, with segment and byte counts.
std::vector<PartialPayload> SimDevice::Partial() const {
    std::vector<PartialPayload> partial;
    for (uint16_t module : {kModulePara, kModuleLogo}) {
        const Transfer& t = transfers[module - 1];
        if (t.count > 0)
            partial.push_back({module, t.count, t.bytes.size()});
    }
    return partial;
}

namespace {

// The value of a `<Value Name="NAME" Value="VALUE"/>` line whose name is exactly `name`, with the
// five predefined entities and decimal or hex character references resolved.
std::optional<std::string> SettingValue(std::string_view line, std::string_view name) {
    // The key includes the opening quote, so "SSID" does not match "WLAN1_SSID". A value without a
    // closing "/> gives an empty string, not nullopt.
    const std::string key = "<Value Name=\"" + std::string(name) + "\" Value=\"";
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t start = at + key.size();
    const size_t end = line.find("\"/>", start);
    const std::string_view raw =
        end == std::string_view::npos ? std::string_view() : line.substr(start, end - start);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An '&' with no later ';' is kept literally, as is an unknown entity: its '&' is copied
        // and decoding resumes at the next character.
        const size_t semi = raw[i] == '&' ? raw.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            value += raw[i];
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, semi - i - 1);
        static const std::pair<std::string_view, char> kNamed[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (const auto& [text, c] : kNamed) {
            if (entity == text) {
                value += c;
                done = true;
            }
        }
        // A numeric reference is encoded as UTF-8. For example, &#233; gives code 233, emitted as
        // 0xC0|3 = 0xC3 and then 0x80|41 = 0xA9; &#x41; gives 'A'. A lone "#" is not treated as a
        // reference.
        if (!done && entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            uint32_t code = static_cast<uint32_t>(
                std::strtoul(std::string(entity.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10));
            if (code < 0x80) {
                value += static_cast<char>(code);
            } else if (code < 0x800) {
                value += static_cast<char>(0xC0 | (code >> 6));
                value += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                value += static_cast<char>(0xE0 | (code >> 12));
                value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                value += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                value += static_cast<char>(0xF0 | (code >> 18));
                value += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                value += static_cast<char>(0x80 | (code & 0x3F));
            }
            done = true;
        }
        if (!done) {
            value += raw[i];
            continue;
        }
        // Decoding jumps past the ';' of the resolved entity.
        i = semi;
    }
    return value;
}

}  // namespace

std::array<std::optional<std::string>, 4> ConfigWifi(const std::string& text) {
    // Payloads of the benchmarks are random bytes: no setting, nothing to read line by line.
    if (text.find("<Value Name=\"") == std::string::npos)
        return {};
    // Dual layout needs both the "WLAN1_" and "WLAN_" prefixes in the text.
    const bool dual = text.find("WLAN1_") != std::string::npos && text.find("WLAN_") != std::string::npos;
    // Per field, the setting names it is read from, the first line of any of them counting.
    const std::array<std::string_view, 4> names =
        dual ? std::array<std::string_view, 4>{"WLAN1_SSID", "SSID", "WLAN1_WPA_PSK", "WLAN_WPA_PSK"}
             : std::array<std::string_view, 4>{"ssid", "", "WLAN_WPA_PSK", ""};
    std::array<std::optional<std::string>, 4> wifi;
    size_t start = 0;
    while (start < text.size()) {
        // Lines are split on '\n' only. A trailing '\r' stays in the line, which is harmless
        // because SettingValue searches within it.
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        for (size_t i = 0; i < names.size(); ++i) {
            // Once a field is found, later lines cannot overwrite it, so the first occurrence
            // wins.
            if (!wifi[i] && !names[i].empty())
                wifi[i] = SettingValue(line, names[i]);
        }
        start = end + 1;
    }
    return wifi;
}

bool ExtractLockcode(const std::string& json, std::string& lockcode) {
    const std::string key = "\"Lockcode\"";
    // Only the first "Lockcode" key is examined. Spaces and tabs may surround the colon, and the
    // value must be a string.
    size_t pos = json.find(key);
    if (pos == std::string::npos)
        return false;
    pos += key.size();
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\t'))
        ++pos;
    if (pos >= json.size() || json[pos] != ':')
        return false;
    ++pos;
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\t'))
        ++pos;
    if (pos >= json.size() || json[pos] != '"')
        return false;
    lockcode.clear();
    for (++pos; pos < json.size(); ++pos) {
        if (json[pos] == '"')
            return true;
        // A backslash makes the next character literal: "a\"b" yields a"b, and \n yields 'n'. An
        // unterminated string returns false and leaves the partial text in lockcode.
        if (json[pos] == '\\' && pos + 1 < json.size())
            ++pos;
        lockcode += json[pos];
    }
    return false;
}

}  // namespace provix::devsim
