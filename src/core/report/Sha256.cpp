/*
 * Computes lower-case hex SHA-256 digests through OpenSSL's EVP interface, either of bytes already
 * in memory or of a regular file read in 64 KiB pieces. Both paths get a context from NewContext,
 * whose unique_ptr frees it on every return, feed it bytes, and let Finish turn the raw digest
 * into hex. For bytes, a library failure shows only as an empty string; for files, open and read
 * failures come back as the Result's problem.
 */
#include "core/report/Sha256.h"

#include "core/util/RegularFile.h"

#include <array>
#include <cerrno>
#include <memory>
#include <openssl/evp.h>
#include <system_error>
#include <unistd.h>

namespace provix {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Null when allocation or SHA-256 initialisation fails, so callers need only one check.
DigestContext NewContext() {
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        context.reset();
    return context;
}

// Each byte becomes two digits, high nibble first: 0x3f gives "3f", so a 32-byte SHA-256 digest
// gives 64 characters.
std::string HexOf(const unsigned char* digest, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (unsigned int i = 0; i < size; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0f];
    }
    return hex;
}

// The buffer is EVP_MAX_MD_SIZE long, enough for any digest; size receives the real length.
std::string Finish(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1)
        return {};
    return HexOf(digest.data(), size);
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    const DigestContext context = NewContext();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        return {};
    return Finish(context.get());
}

Result<std::string> FileSha256Hex(const std::string& path) {
    Result<std::string> result;
    Result<FileDescriptor> file = OpenRegularFile(path);
    if (!file.Passed()) {
        result.problem = file.problem;
        return result;
    }
    const DigestContext context = NewContext();
    if (!context) {
        result.problem = {"cannot compute the SHA-256 of " + path, {}, path};
        return result;
    }
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        // A read of 0 bytes is end of file; EINTR means a signal came before any data and the read
        // is retried.
        const ssize_t got = ::read(file.value.Get(), buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.problem = {"cannot read " + path + ": " + std::generic_category().message(errno),
                              {},
                              path,
                              {},
                              ProblemCause::Unreadable};
            return result;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    result.value = Finish(context.get());
    return result;
}

}  // namespace provix
