#pragma once
// The few digests and signatures the program checks, through the system's crypto library.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

// Lower-case hex SHA-256 of the file, read in blocks of 1 MiB so that a large file never sits
// in memory whole; throws std::system_error when it cannot be opened or read.
std::string sha256Hex(const std::string& path);

// Whether 32 bytes are an Ed25519 public key worth trusting: the canonical encoding of a point
// of the curve whose order is not small. A small-order key (the identity, for one) accepts
// signatures anyone can make, and a non-canonical one (y of p or more) is a second spelling of
// such a key.
bool validEd25519PublicKey(std::span<const std::uint8_t> publicKey);

// Ed25519 (pure, as RFC 8032 defines it) over `message`. False for a key that
// `validEd25519PublicKey` refuses, and for a signature that is not 64 bytes or does not verify.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                   std::span<const std::uint8_t> signature);

}  // namespace base
