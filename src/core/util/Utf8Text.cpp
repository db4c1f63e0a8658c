/*
 * UTF-8 helpers built around DecodeOne, which checks one sequence strictly and gives its length
 * and code point, or 0. Validation, code point listing and truncation all walk text with it;
 * Cp1252ToUtf8 and Utf16ToUtf8 build their output through AppendUtf8. Lower-casing uses a UTF-8
 * ctype locale created once on first use, so it does not depend on the process locale.
 */
#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <locale.h>
#include <wctype.h>

namespace provix {
namespace {

// Length of the well-formed sequence starting at text[pos] and its code point, or 0 when invalid.
std::size_t DecodeOne(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // The lead byte's high bits give the length (110xxxxx two, 1110xxxx three, 11110xxx four); a
    // stray continuation byte or a lead of 0xF8 and above falls to the last branch.
    if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (pos + len > text.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below 0x80, so it is rejected. F4 90 80 80
    // decodes to 0x110000 and is rejected too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// 0x80..0x9F of Windows-1252; the rest of the upper half equals Latin-1. Unassigned bytes map to
// the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The case tables of C.UTF-8 hold all of Unicode, unlike the "C" locale a process starts in.
locale_t CaseLocale() {
    // The static is set up once, even with several threads calling. Names are tried in order; if
    // none exists the locale is null, and Utf8ToLower then lowers ASCII only.
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0)))
                return l;
        }
        return static_cast<locale_t>(0);
    }();
    return locale;
}

}  // namespace

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only single bytes are tested, and every byte of a multi-byte sequence is 0x80 or above,
        // so none of them counts.
        return u < 0x20 || u == 0x7F;
    });
}

void AppendUtf8(std::string& out, char32_t cp) {
    // The ranges choose the shortest form: U+20AC lies between 0x800 and 0x10000 and becomes E2 82
    // AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string Utf8CodePoints(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t length = DecodeOne(text, pos, cp);
        // An invalid byte becomes one U+FFFD and decoding goes on at the next byte, so one bad
        // byte costs one replacement.
        points.push_back(length ? cp : char32_t{0xFFFD});
        pos += length ? length : 1;
    }
    return points;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
    char32_t cp = 0;
    // A position at or past the end gives 0, like an invalid sequence.
    return pos < text.size() ? DecodeOne(text, pos, cp) : 0;
}

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = DecodeOne(bytes, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Only 0x80..0x9F go through the table; 0x80 becomes U+20AC, while 0xE9 stays U+00E9 as in
        // Latin-1.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // An odd last byte is not part of any unit and is dropped.
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate left without its partner becomes U+FFFD.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

std::string Utf8Left(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    char32_t cp = 0;
    for (std::size_t chars = 0; chars < max_chars && pos < text.size(); ++chars) {
        const std::size_t len = DecodeOne(text, pos, cp);
        // An invalid byte counts as one character of one byte.
        pos += len == 0 ? 1 : len;
    }
    return std::string(text.substr(0, pos));
}

std::string Utf8ToLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const locale_t locale = CaseLocale();
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {
            // ASCII is lowered without the locale, so it works even when CaseLocale found none.
            out += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead);
            ++pos;
            continue;
        }
        const std::size_t len = DecodeOne(text, pos, cp);
        if (len == 0) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        if (locale) {
            const wint_t lower = towlower_l(static_cast<wint_t>(cp), locale);
            // A mapping is used only when it is a code point AppendUtf8 can encode; otherwise the
            // character stays as it was.
            if (lower > 0 && lower <= 0x10FFFF && !(lower >= 0xD800 && lower <= 0xDFFF))
                cp = static_cast<char32_t>(lower);
        }
        AppendUtf8(out, cp);
        pos += len;
    }
    return out;
}

}  // namespace provix
