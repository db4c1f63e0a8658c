/*
 * Turns command results into text for standard output, either tab-separated lines or one JSON
 * document ended by a newline. TsvField and JsonString escape every text that came off the wire or
 * out of a file, so fields keep their columns and no control sequence reaches a terminal. TsvLine
 * joins escaped fields, and each Format function builds one command's listing from its rows. The
 * verification members and the verified count are shared by the operation listing and the verify
 * listing.
 */
#include "cli/CtlOutput.h"

#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace provix {
namespace {

// Falls back to "Unknown" when the lookup gives null or an empty name, so a JSON member never
// holds an empty string.
const char* StatusName(int status) {
    const char* name = OperateStatusName(status);
    return name && *name ? name : "Unknown";
}

// Same fallback as StatusName, for device results.
const char* ResultName(DeviceResult result) {
    const char* name = DeviceResultName(result);
    return name && *name ? name : "Unknown";
}

// What a payload's final status means to the operator; the enum names read as "still waiting" for a
// payload that was never sent.
const char* StatusWord(int status) {
    switch (status) {
        case WaitOperate:
            return "-";
        case Operating:
            return "in progress";
        case OperateSuccess:
            return "applied";
        case OperateFail:
            return "failed";
        // A payload left at TransmitFinish ended its transfer without a device report, so it reads
        // the same as a timeout.
        case TransmitFinish:
        case DeviceRespondTimeout:
            return "no answer";
        case TransmitFail:
            return "not delivered";
        case LockcodeMismatch:
            return "lock code mismatch";
        default:
            return "unknown";
    }
}

const char* ResultWord(DeviceResult result) {
    switch (result) {
        case ResultSuccess:
            return "ok";
        case ResultFailed:
            return "failed";
        case ResultInProgress:
            return "in progress";
        case ResultNone:
            return "-";
    }
    // A value not named in the switch ends up here.
    return "unknown";
}

// U+202A..U+202E and U+2066..U+2069 reorder what follows them on the screen, so a line could show
// another MAC or key than the one it holds.
bool IsBidiControl(char32_t cp) {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string TsvField(std::string_view text) {
    std::string out;
    // Escaping only ever lengthens the text, so the input size is a lower bound.
    out.reserve(text.size());
    const auto hex = [&out](unsigned char byte) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A length of 0 means the byte at i does not start a valid sequence, so only that one byte
        // is escaped and the walk goes on at the next.
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // A lone 0x9B is CSI on a terminal that is not UTF-8; a GBK SSID reads as escapes too.
            hex(c);
            ++i;
            continue;
        }
        if (length > 1) {
            // One sequence holds one code point, so cp[0] is the whole character.
            const std::u32string cp = Utf8CodePoints(text.substr(i, length));
            // U+009B is stored as C2 9B and comes out as \xc2\x9b, each byte escaped.
            if (cp[0] >= 0x80 && cp[0] <= 0x9F) {
                // U+0080..U+009F: the 8-bit controls, CSI among them, act on a terminal as ESC does.
                for (std::size_t k = 0; k < length; ++k)
                    hex(static_cast<unsigned char>(text[i + k]));
            } else if (IsBidiControl(cp[0])) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(cp[0]));
                out += escaped;
            } else {
                out.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        // Only single bytes below 0x80 reach this switch.
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // ESC (0x1B) becomes \x1b and DEL becomes \x7f; printable ASCII is kept.
                if (c < 0x20 || c == 0x7F)
                    hex(c);
                else
                    out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// For the fields {"a", "b<TAB>c"} the line is a<TAB>b\tc followed by a newline. An empty vector
// gives just a newline.
std::string TsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            line += '\t';
        }
        line += TsvField(fields[i]);
    }
    line += '\n';
    return line;
}

// Unlike TsvField, invalid bytes are replaced rather than escaped, and multi-byte characters other
// than U+0080..U+009F, bidirectional controls included, are copied as they are.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // This literal is the UTF-8 encoding of U+FFFD, so the document stays valid UTF-8.
            out += "\uFFFD";
            ++i;
            continue;
        }
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += escaped;
            i += length;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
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
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string FormatAdapters(const std::vector<AdapterRow>& rows, bool json) {
    std::string out;
    // The TSV listing has no header: index, display name, name.
    if (!json) {
        for (const AdapterRow& row : rows) {
            out += TsvLine({std::to_string(row.index), row.display, row.name});
        }
        return out;
    }
    out = "{\"adapters\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AdapterRow& row = rows[i];
        // A comma goes before every element after the first.
        out += i ? "," : "";
        out += "{\"index\":" + std::to_string(row.index) + ",\"display\":" + JsonString(row.display) +
               ",\"name\":" + JsonString(row.name) + "}";
    }
    out += "]}\n";
    return out;
}

std::string FormatScan(const std::string& adapter_display, const std::vector<ap_info_stu>& rows, bool json) {
    std::string out;
    if (!json) {
        for (const ap_info_stu& row : rows) {
            // The TSV column order is MAC, date, both SSIDs and both keys; JSON names the keys
            // key2 and key5.
            out += TsvLine({row.mac, row.date, row.ssid2, row.ssid5, row.wpakey2, row.wpakey5});
        }
        return out;
    }
    out = "{\"adapter\":" + JsonString(adapter_display) + ",\"devices\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ap_info_stu& row = rows[i];
        out += i ? "," : "";
        out += "{\"mac\":" + JsonString(row.mac) + ",\"date\":" + JsonString(row.date) +
               ",\"ssid2\":" + JsonString(row.ssid2) + ",\"ssid5\":" + JsonString(row.ssid5) +
               ",\"key2\":" + JsonString(row.wpakey2) + ",\"key5\":" + JsonString(row.wpakey5) + "}";
    }
    out += "]}\n";
    return out;
}

namespace {

// The JSON members of one device's verification, each after a comma.
std::string VerificationMembers(const DeviceVerification& verification) {
    // Starts with a comma, so it can follow the "mac" member directly.
    std::string out =
        ",\"verification\":" + JsonString(VerifyOutcomeText(verification.outcome)) + ",\"differing\":[";
    for (std::size_t i = 0; i < verification.differing.size(); ++i) {
        out += (i ? "," : "") + JsonString(WifiFieldName(verification.differing[i]));
    }
    return out + "]";
}

// Null entries are skipped; only the outcome Verified is counted.
std::size_t CountVerified(const std::vector<const DeviceVerification*>& verifications) {
    return static_cast<std::size_t>(
        std::count_if(verifications.begin(), verifications.end(),
                      [](const auto* v) { return v && v->outcome == VerifyOutcome::Verified; }));
}

}  // namespace

std::string FormatVerification(const std::string& adapter_display,
                               const std::vector<DeviceVerification>& rows, bool json) {
    std::string out;
    if (!json) {
        for (const DeviceVerification& row : rows) {
            out += TsvLine({row.mac, VerifyOutcomeText(row.outcome), FieldList(row.differing)});
        }
        return out;
    }
    // A vector of pointers lets CountVerified also serve FormatOperation, where only some rows
    // carry a verification.
    std::vector<const DeviceVerification*> all;
    out = "{\"adapter\":" + JsonString(adapter_display) + ",\"devices\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += (i ? "," : "") + std::string("{\"mac\":") + JsonString(rows[i].mac) +
               VerificationMembers(rows[i]) + "}";
        all.push_back(&rows[i]);
    }
    // Here "verified" is always present; with no rows it is 0.
    out += "],\"verified\":" + std::to_string(CountVerified(all)) + "}\n";
    return out;
}

std::string FormatOperation(const std::string& adapter_display, const std::vector<OperationRow>& rows,
                            bool json) {
    std::string out;
    if (!json) {
        std::vector<std::string> header = {"MAC", "LOGO", "CONFIG", "ANTITHEFT", "RESULT"};
        // The two verification columns are added only when at least one row has a verification. A
        // row without one then has five fields under a seven-field header.
        if (std::any_of(rows.begin(), rows.end(), [](const OperationRow& row) { return row.verification; })) {
            header.insert(header.end(), {"VERIFICATION", "FIELDS"});
        }
        out = TsvLine(header);
        for (const OperationRow& row : rows) {
            std::vector<std::string> fields = {row.mac, StatusWord(row.logo), StatusWord(row.para),
                                               StatusWord(row.antitheft), ResultWord(row.result)};
            if (row.verification) {
                fields.push_back(VerifyOutcomeText(row.verification->outcome));
                fields.push_back(FieldList(row.verification->differing));
            }
            out += TsvLine(fields);
        }
        return out;
    }
    // The JSON document counts results. ResultInProgress and ResultNone count in neither total, so
    // results Success, Failed and None give success 1 and failed 1.
    std::vector<const DeviceVerification*> verifications;
    int successes = 0;
    int failures = 0;
    out = "{\"adapter\":" + JsonString(adapter_display) + ",\"devices\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OperationRow& row = rows[i];
        // The comparison adds 1 when true and 0 when false.
        successes += row.result == ResultSuccess;
        failures += row.result == ResultFailed;
        out += i ? "," : "";
        // Each status appears twice: as its enum name for scripts, and as the operator's word in
        // the *_word members.
        out += "{\"mac\":" + JsonString(row.mac) + ",\"para\":" + JsonString(StatusName(row.para)) +
               ",\"logo\":" + JsonString(StatusName(row.logo)) +
               ",\"antitheft\":" + JsonString(StatusName(row.antitheft)) +
               ",\"result\":" + JsonString(ResultName(row.result)) +
               ",\"para_word\":" + JsonString(StatusWord(row.para)) +
               ",\"logo_word\":" + JsonString(StatusWord(row.logo)) +
               ",\"antitheft_word\":" + JsonString(StatusWord(row.antitheft)) +
               ",\"result_word\":" + JsonString(ResultWord(row.result)) +
               (row.verification ? VerificationMembers(*row.verification) : std::string()) + "}";
        if (row.verification) {
            verifications.push_back(&*row.verification);
        }
    }
    out += "],\"success\":" + std::to_string(successes) + ",\"failed\":" + std::to_string(failures);
    // "verified" is written only when some row carried a verification, so a run without --verify
    // has no such member.
    if (!verifications.empty()) {
        out += ",\"verified\":" + std::to_string(CountVerified(verifications));
    }
    out += "}\n";
    return out;
}

}  // namespace provix
