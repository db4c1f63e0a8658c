#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace provix {

// One file inside a zip archive.
struct ZipPart {
    std::string name;
    std::string bytes;
};

// How much of an archive is inflated at most: a small archive that would unpack to gigabytes is
// refused as soon as it passes a limit, whatever sizes its directory claims.
struct ZipLimits {
    std::size_t max_part_bytes = 32u << 20;
    std::size_t max_total_bytes = 128u << 20;
    std::size_t max_parts = 4096;
};

struct ZipRead {
    bool ok = true;
    bool over_limit = false;  // refused by the limits rather than broken
    explicit operator bool() const { return ok; }
};

// Unpacks every part of the archive in bytes, in archive order. Fails, with why, for anything that
// is no readable zip archive within the limits (a part whose checksum fails included).
ZipRead ReadZipParts(std::string_view bytes, const ZipLimits& limits, std::vector<ZipPart>& parts,
                     std::string& why);

// Packs the parts, in the given order, into a new deflated archive.
bool WriteZipParts(const std::vector<ZipPart>& parts, std::string& bytes, std::string& why);

}  // namespace provix
