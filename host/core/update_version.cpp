/*
 * Compares dotted version numbers and checks that the version named in a package's signature is
 * the one offered and is newer than the installed one. Every comparison goes through
 * normalize_version, so spaces around a version or a leading "v" make no difference.
 */
#include "update_version.h"

#include <cstdint>
#include <vector>

#include "update_error.h"

namespace kestrune {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A part reads as a number only when it is all decimal digits; huge ones saturate.
std::uint64_t part_value(std::string_view part) {
  // An empty part counts as 0, so "1..2" reads as 1, 0, 2.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    // The limit leaves room for one more digit: any v up to (UINT64_MAX - 9) / 10 can be
    // multiplied by 10 and gain 9 without wrapping. Once saturated, v stays at UINT64_MAX.
    v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::vector<std::uint64_t> parts(std::string_view version) {
  std::string v = normalize_version(version);
  std::string_view s = v;
  // Everything from the first '-' is ignored, so "v1.2.0-rc.1" gives 1, 2, 0 and compares equal to
  // "1.2.0".
  s = s.substr(0, s.find('-'));
  std::vector<std::uint64_t> out;
  while (true) {
    std::size_t dot = s.find('.');
    out.push_back(part_value(s.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// Trims, drops a single leading "v", then cuts at the next space: " v0.9.0 beta" gives "0.9.0".
// The result may be empty, which callers must check.
std::string normalize_version(std::string_view value) {
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
  if (!value.empty() && (value.front() == 'v' || value.front() == 'V')) value.remove_prefix(1);
  std::size_t end = 0;
  while (end < value.size() && !is_space(value[end])) ++end;
  return std::string(value.substr(0, end));
}

// Parts compare as numbers and missing ones count as 0: "1.10" is newer than "1.9", and "1.2"
// equals "1.2.0".
int compare_versions(std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> pa = parts(a), pb = parts(b);
  std::size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    std::string_view field = rest.substr(0, end);
    // Skips the separator as well; at the end of the text there is none. Two spaces in a row only
    // give an empty field, which does not match.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (field.substr(0, kField.size()) != kField) continue;
    if (found) return std::nullopt;  // two versions: which one was meant is unknown
    found = normalize_version(field.substr(kField.size()));
  }
  // A bare "version:" is treated like a missing one.
  if (found && found->empty()) return std::nullopt;
  return found;
}

void check_signed_version(std::string_view trusted_comment, std::string_view offered, std::string_view current) {
  std::optional<std::string> version = signed_version(trusted_comment);
  std::string wanted = normalize_version(offered);
  if (!version) {
    throw UpdateError(
        "Подпись пакета обновления не называет его версию (нет «version:» в доверенном комментарии); "
        "пакет не установлен");
  }
  // A text comparison after normalizing, stricter than compare_versions: "0.9" and "0.9.0" do not
  // match here.
  if (*version != wanted) {
    throw UpdateError("Пакет обновления подписан как версия " + *version + ", а предложен как " + wanted +
                      "; пакет не установлен");
  }
  // Applies the newer-than-installed rule to the signed version, so the result does not rest on
  // the manifest alone.
  if (compare_versions(*version, current) <= 0) {
    throw UpdateError("Пакет обновления (версия " + *version + ") не новее установленной версии " +
                      normalize_version(current) + "; пакет не установлен");
  }
}

}  // namespace kestrune
