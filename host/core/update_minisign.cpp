/*
 * Parses minisign keys and signatures and checks a package against them. Both parsers first undo
 * an optional base64 wrapping of the whole file, then split it into lines and check line count,
 * prefixes and decoded sizes before copying bytes into fixed arrays. verify_minisign compares key
 * ids, checks the signature of the data and then the one over the trusted comment. Its return
 * value is that comment, which check_signed_version in update_version.cpp can read for the
 * version.
 */
#include "update_minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base64.h"

namespace kestrune {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The lines are views into text, which must outlive them. A trailing '\r' is cut from each line
// and blank lines at the end are dropped, but a blank line in the middle still counts towards the
// number the parsers expect.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Turns the decoder's std::invalid_argument into an UpdateError, so callers have one error type to
// handle.
std::string decode_or_throw(std::string_view text, const char* what) {
  try {
    return base64_decode(trim(text));
  } catch (const std::invalid_argument&) {
    throw UpdateError(what);
  }
}

// The file's text, whether given as it is or wrapped in one base64 text.
std::string unwrap_file_text(std::string_view text) {
  // The comment prefix tells the forms apart. A bare key line is base64 too, but it decodes to
  // bytes without that prefix, so the text is returned undecoded for the parser to handle.
  text = trim(text);
  if (starts_with(text, kUntrusted)) return std::string(text);
  try {
    std::string decoded = base64_decode(text);
    if (starts_with(decoded, kUntrusted)) return decoded;
  } catch (const std::invalid_argument&) {}
  return std::string(text);
}

void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialized, so calling this before each
  // check is fine; only a negative value is a failure.
  if (sodium_init() < 0) throw UpdateError("Не удалось запустить проверку подписи (libsodium)");
}

}  // namespace

std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // An id of 34 12 followed by six zero bytes is built as "0000000000001234" and returned as
  // "1234"; an id of zeros gives "0".
  for (int i = 7; i >= 0; --i) {  // minisign prints the little-endian number
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  std::size_t first = out.find_first_not_of('0');  // printed as a number, without leading zeros
  return first == std::string::npos ? "0" : out.substr(first);
}

MinisignKey parse_minisign_key(std::string_view text) {
  const char* bad = "Открытый ключ обновлений не в форме minisign";
  // Must stay alive until the key is decoded, because lines and key_line point into it.
  std::string file = unwrap_file_text(text);
  std::vector<std::string_view> lines = split_lines(file);
  std::string_view key_line;
  if (lines.size() == 2 && starts_with(lines[0], kUntrusted)) key_line = lines[1];
  else if (lines.size() == 1) key_line = lines[0];
  else throw UpdateError(bad);
  std::string raw = decode_or_throw(key_line, bad);
  // The 42 bytes are the 2-byte algorithm mark "Ed", the 8-byte key id and the 32-byte public key,
  // which explains the offsets 2 and 10 below.
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') throw UpdateError(bad);
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.public_key.data(), raw.data() + 10, 32);
  return key;
}

MinisignSignature parse_minisign_signature(std::string_view text) {
  const char* bad = "Подпись пакета обновления повреждена";
  std::string file = unwrap_file_text(text);
  std::vector<std::string_view> lines = split_lines(file);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    throw UpdateError(bad);
  std::string sig = decode_or_throw(lines[1], bad);
  std::string global = decode_or_throw(lines[3], bad);
  // The 74 bytes are a 2-byte mark, the 8-byte key id and the 64-byte signature; the global
  // signature is 64 bare bytes.
  if (sig.size() != 74 || global.size() != 64 || sig[0] != 'E') throw UpdateError(bad);
  MinisignSignature out;
  // The mark's second letter selects what was signed: "ED" the hash of the file, "Ed" the file
  // itself.
  if (sig[1] == 'D') out.prehashed = true;
  else if (sig[1] != 'd') throw UpdateError(bad);
  std::memcpy(out.key_id.data(), sig.data() + 2, 8);
  std::memcpy(out.signature.data(), sig.data() + 10, 64);
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(out.global_signature.data(), global.data(), 64);
  return out;
}

std::string verify_minisign(const MinisignKey& key, std::string_view data, std::string_view signature) {
  ensure_sodium();
  MinisignSignature sig = parse_minisign_signature(signature);
  // The id is only a label, but comparing it first lets the message name both keys instead of
  // reporting a plain mismatch.
  if (sig.key_id != key.key_id) {
    throw UpdateError("Пакет обновления подписан другим ключом (" + key_id_hex(sig.key_id) + "), ожидался ключ " +
                      key_id_hex(key.key_id));
  }
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long message_len = data.size();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  if (sig.prehashed) {
    // The hash has to be the full 64 bytes, BLAKE2b-512, because that exact length is what was
    // signed.
    crypto_generichash(hash, sizeof hash, message, message_len, nullptr, 0);
    message = hash;
    message_len = sizeof hash;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_len, key.public_key.data()) != 0) {
    throw UpdateError("Подпись пакета обновления не совпадает: пакет изменён или подписан не издателем");
  }
  // The trusted comment is signed together with the file's signature.
  std::string global(sig.signature.begin(), sig.signature.end());
  // The signed message is the 64 signature bytes followed directly by the comment text, without
  // its "trusted comment: " prefix.
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0) {
    throw UpdateError("Доверенный комментарий подписи пакета обновления изменён");
  }
  return sig.trusted_comment;
}

}  // namespace kestrune
