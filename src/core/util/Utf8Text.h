#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace provix {

// True when bytes is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Length of the well-formed sequence at text[pos], or 0 where the bytes are not one (overlong
// forms, surrogates and values above U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

// True when text holds a control character (below 0x20, or DEL), NUL included: such a byte would
// reach a device's command or configuration as it is, where nobody can type it back.
bool HasControlCharacter(std::string_view text);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// The code points of UTF-8 text; each byte that is not part of a well-formed sequence is U+FFFD.
std::u32string Utf8CodePoints(std::string_view text);

// Windows-1252 bytes (the usual "ANSI" text of older files) as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-16 code units read from a file as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// The first max_chars code points of valid UTF-8 text; never splits a character.
std::string Utf8Left(std::string_view text, std::size_t max_chars);

// Unicode lower case of UTF-8 text, independent of the process locale. Invalid sequences are
// kept byte for byte. Thread-safe.
std::string Utf8ToLower(std::string_view text);

}  // namespace provix
