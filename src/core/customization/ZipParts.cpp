/*
 * Unpacks and packs zip archives in memory with libzip. ReadZipParts wraps the caller's bytes in a
 * buffer source and opens it read-only. It then reads each entry in index order in 64 KiB chunks,
 * counting inflated bytes per part and overall, so a limit stops the read as soon as it is passed.
 * WriteZipParts builds a new archive into an empty in-memory source, closes the archive to write
 * it, then reads the finished bytes back out of that source. The deleters release every handle on
 * each early return, and the value is cleared whenever a problem is set.
 */
#include "core/customization/ZipParts.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <zip.h>

namespace provix {
namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string ErrorText(zip_error_t& error) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

Result<std::vector<ZipPart>> ReadZipParts(std::string_view bytes, const ZipLimits& limits) {
    Result<std::vector<ZipPart>> result;
    const auto broken = [&result](std::string why) {
        result.problem = {std::move(why)};
        result.value.clear();
        return std::move(result);
    };
    const auto over_limit = [&result](std::string why) {
        result.problem = {std::move(why), {}, {}, {}, ProblemCause::Limit};
        result.value.clear();
        return std::move(result);
    };
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> source(
        zip_source_buffer_create(bytes.empty() ? "" : bytes.data(), bytes.size(), 0, &error));
    if (!source)
        return broken(ErrorText(error));
    // If the open fails, the source still belongs to the unique_ptr and is freed on return.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
    if (!archive)
        return broken("not a zip archive (" + ErrorText(error) + ")");
    source.release();  // the archive owns it now
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A negative entry count is reported with the same limit message.
    if (count < 0 || static_cast<std::size_t>(count) > limits.max_parts)
        return over_limit("the archive holds more than " + std::to_string(limits.max_parts) + " parts");
    std::size_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        ZipPart part{name ? name : "", {}};
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, 0));
        if (!file)
            return broken(part.name + ": " + zip_strerror(archive.get()));
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                return broken(part.name + ": " + zip_file_strerror(file.get()));
            if (got == 0)
                break;
            total += static_cast<std::size_t>(got);
            // Checked before appending, so no part ever grows past max_part_bytes. For example,
            // with the defaults, a part 10 bytes short of 32 MiB that receives a 64 KiB chunk is
            // refused. The message names the smaller limit in MiB: 32u << 20 shifted right by 20
            // gives 32.
            if (part.bytes.size() + static_cast<std::size_t>(got) > limits.max_part_bytes ||
                total > limits.max_total_bytes)
                return over_limit(
                    part.name + ": inflates past the limit of " +
                    std::to_string(std::min(limits.max_part_bytes, limits.max_total_bytes) >> 20) + " MiB");
            part.bytes.append(buffer, static_cast<std::size_t>(got));
        }
        result.value.push_back(std::move(part));
    }
    return result;
}

Result<std::string> WriteZipParts(const std::vector<ZipPart>& parts) {
    Result<std::string> result;
    const auto failed = [&result](std::string why) {
        result.problem = {std::move(why)};
        result.value.clear();
        return std::move(result);
    };
    zip_error_t error;
    zip_error_init(&error);
    // The empty buffer source receives whatever the archive writes when it is closed.
    std::unique_ptr<zip_source_t, SourceFree> target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target)
        return failed(ErrorText(error));
    zip_source_keep(target.get());  // the archive's close would free it; its bytes are read after
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(target.get());  // the reference the failed open did not take
        return failed(ErrorText(error));
    }
    zip_error_fini(&error);
    for (const ZipPart& part : parts) {
        // The part's bytes are not copied but referenced, and libzip reads them at zip_close, so
        // parts must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive.get(), part.bytes.data(), part.bytes.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source the archive did not accept is still the caller's to free.
            zip_source_free(source);
            return failed(part.name + ": " + zip_strerror(archive.get()));
        }
    }
    // A successful zip_close writes the archive into target and frees the archive handle, hence
    // the release; after a failure, ZipCloser discards it.
    if (zip_close(archive.get()) != 0)
        return failed(zip_strerror(archive.get()));
    archive.release();

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stat size tells how many bytes the closed archive produced, and reopening the source
    // reads them from the start.
    if (zip_source_stat(target.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(target.get()) != 0)
        return failed("cannot read the packed archive back");
    std::string& bytes = result.value;
    bytes.resize(stat.size);
    const zip_int64_t got = zip_source_read(target.get(), bytes.data(), stat.size);
    zip_source_close(target.get());
    if (got != static_cast<zip_int64_t>(stat.size))
        return failed("cannot read the packed archive back");
    return result;
}

}  // namespace provix
