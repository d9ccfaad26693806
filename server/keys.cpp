/*
 * Wraps libsodium for making, hashing and checking secrets, plus plain base64. init_crypto has to
 * succeed before the others are used; secret_matches hashes the offered secret with hash_secret,
 * so both sides of its comparison come from the same unkeyed hash.
 */
#include "keys.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace kestrune::server {

void init_crypto() {
  // sodium_init returns 1 when it has already run, so a repeated call is fine and just a negative
  // result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium не запустился");
}

std::string random_secret() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char text[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return text;
}

std::string hash_secret(const std::string& secret) {
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

bool secret_matches(const std::string& stored_hash, const std::string& secret) {
  std::string candidate = hash_secret(secret);
  // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths must be
  // turned away first.
  if (stored_hash.size() != candidate.size()) return false;
  return sodium_memcmp(stored_hash.data(), candidate.data(), candidate.size()) == 0;
}

std::string base64_encode(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL: 3 bytes reserve 5 characters, and the string is
  // cut to 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace kestrune::server
