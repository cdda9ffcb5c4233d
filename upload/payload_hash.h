#pragma once
// The SHA-256 of a payload, as scripts and records name what a board holds.
// One backend per platform: OpenSSL's libcrypto, or Windows' CNG.

#include <cstddef>
#include <cstdint>
#include <string>

// 64 lowercase hexadecimal digits; empty when the platform's hash failed.
std::string sha256_hex(const std::uint8_t* bytes, std::size_t count);
