/*
 * Hashes a byte range with SHA-256 through Windows CNG and returns the digest as 64 lowercase hex
 * characters. A failing CNG call yields an empty string instead. The algorithm provider and the
 * hash object are opened, fed, finished and released within one call.
 */
#include <windows.h>
#include <bcrypt.h>

#include "upload/payload_hash.h"

namespace {

constexpr ULONG SHA256_SIZE = 32;

std::string hex_of(const unsigned char* digest, ULONG length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (ULONG i = 0; i < length; ++i) {
        // High nibble first: a byte 0xA7 becomes "a7".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string sha256_hex(const std::uint8_t* bytes, std::size_t count)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[SHA256_SIZE];
    bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // CNG takes at most a ULONG at a time.
    const std::size_t most = 0x40000000;
    for (std::size_t at = 0; done && at < count; at += most) {
        const std::size_t piece = count - at < most ? count - at : most;
        done = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes + at), static_cast<ULONG>(piece), 0));
    }
    if (done)
        done = BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, SHA256_SIZE, 0));
    // The hash handle stays null when BCryptCreateHash failed, so only a created one is destroyed;
    // the provider, opened by this point, is closed either way.
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return done ? hex_of(digest, SHA256_SIZE) : std::string();
}
