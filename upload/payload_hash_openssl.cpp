/*
 * Computes SHA-256 with OpenSSL's one-shot EVP_Digest and renders the digest as lowercase hex. The
 * result is an empty string if the call fails.
 */
#include <openssl/evp.h>

#include "upload/payload_hash.h"

namespace {

std::string hex_of(const unsigned char* digest, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(std::size_t{length} * 2);
    for (unsigned i = 0; i < length; ++i) {
        // The high nibble comes first, so byte 0xA5 becomes "a5".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string sha256_hex(const std::uint8_t* bytes, std::size_t count)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // EVP_Digest takes no null pointer, even for no bytes.
    static const std::uint8_t nothing = 0;
    if (EVP_Digest(count == 0 ? &nothing : bytes, count, digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hex_of(digest, length);
}
