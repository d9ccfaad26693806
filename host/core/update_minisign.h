// minisign's Ed25519 signatures, checked with libsodium. A public key is given in the
// key-file form (a comment line and a key line) as one base64 text, or as that file's text,
// or as the bare key line. A signature is the .minisig file's text (four lines), or that text
// as one base64 text (as an update manifest carries it). Both the legacy form ("Ed", the file
// itself signed) and the pre-hashed form ("ED", its BLAKE2b-512 hash signed) are taken; the
// key id must match and the trusted comment's own signature must hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "update_error.h"

namespace kestrune {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Throw UpdateError when the text is not of the forms above.
MinisignKey parse_minisign_key(std::string_view text);
MinisignSignature parse_minisign_signature(std::string_view text);

// Throws UpdateError unless `signature` is a valid signature of `data` by `key`; returns the
// trusted comment.
std::string verify_minisign(const MinisignKey& key, std::string_view data, std::string_view signature);

// The key id as minisign prints it (hex, upper case, no leading zeros).
std::string key_id_hex(const std::array<std::uint8_t, 8>& id);

}  // namespace kestrune
