// Secrets handed out by the server (sync keys, confirmation tokens): random, kept only as
// hashes, compared in constant time.
#pragma once

#include <string>

namespace kestrune::server {

// Throws when libsodium cannot start (no entropy source).
void init_crypto();

// 32 random bytes as URL-safe base64 without padding (43 characters).
std::string random_secret();

// BLAKE2b-256 of the text, as 32 raw bytes. Secrets are random, so no salt is needed.
std::string hash_secret(const std::string& secret);

// Whether the secret hashes to the stored hash; constant time in the hash comparison.
bool secret_matches(const std::string& stored_hash, const std::string& secret);

// Standard base64 with padding.
std::string base64_encode(const std::string& bytes);

}  // namespace kestrune::server
