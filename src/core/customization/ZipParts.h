#pragma once

#include "core/util/Problem.h"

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

// Unpacks every part of the archive in bytes, in archive order. The problem (in English) for anything
// that is no readable zip archive within the limits (a part whose checksum fails included); cause
// Limit when the limits refused it rather than the archive being broken.
Result<std::vector<ZipPart>> ReadZipParts(std::string_view bytes, const ZipLimits& limits);

// Packs the parts, in the given order, into a new deflated archive: its bytes, or the problem (in
// English).
Result<std::string> WriteZipParts(const std::vector<ZipPart>& parts);

}  // namespace provix
