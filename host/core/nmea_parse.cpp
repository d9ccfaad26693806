/*
 * Turns serial lines into fixes in three steps: the checksum test, the split into fields, and a
 * handler chosen by the sentence's kind. GGA, GSA and GSV gather what they know in pending_, which
 * lives on between sentences; RMC copies it and adds its own position, time, speed and course, so
 * what arrives after an RMC goes out with the next one. The field helpers answer bad text with
 * NaN, a fallback or an empty string instead of throwing.
 */
#include "nmea_parse.h"

#include <cstdio>
#include <cstdlib>

namespace kestrune::gnss {
namespace {

constexpr double kMetresPerSecondPerKnot = 0.514444;
constexpr std::size_t kMaxSentence = 120;  // 82 by the standard; some receivers send longer ones

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole field as a number; NaN when empty or not a number through to its end.
double number(const std::string& field) {
  if (field.empty()) return NAN;
  char* end = nullptr;
  double v = std::strtod(field.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v) ? v : NAN;
}

int whole(const std::string& field, int fallback) {
  double v = number(field);
  // A fraction or a negative number gives the fallback: "08" is 8, "7.5" is not accepted.
  return std::isfinite(v) && v >= 0 && v == static_cast<int>(v) ? static_cast<int>(v) : fallback;
}

// "ddmm.mmmm" / "dddmm.mmmm" with its hemisphere letter; NaN when anything is off.
double angle(const std::string& value, const std::string& hemisphere, int degree_digits, double limit) {
  if (value.size() < static_cast<std::size_t>(degree_digits) + 2) return NAN;
  for (int i = 0; i < degree_digits; ++i) {
    if (value[i] < '0' || value[i] > '9') return NAN;
  }
  double minutes = number(value.substr(degree_digits));
  if (!std::isfinite(minutes) || minutes < 0 || minutes >= 60) return NAN;
  // "4807.038" with two degree digits is 48 + 7.038 / 60, about 48.1173.
  double deg = std::atoi(value.substr(0, degree_digits).c_str()) + minutes / 60.0;
  if (deg > limit) return NAN;
  if (hemisphere == "S" || hemisphere == "W") return -deg;
  if (hemisphere == "N" || hemisphere == "E") return deg;
  return NAN;
}

bool digits(const std::string& s, std::size_t from, std::size_t count) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "hhmmss[.sss]" and "ddmmyy" as ISO 8601 UTC; empty when either is malformed.
std::string iso_time(const std::string& hms, const std::string& dmy) {
  if (!digits(hms, 0, 6) || !digits(dmy, 0, 6) || dmy.size() != 6) return {};
  std::string fraction = hms.size() > 6 ? hms.substr(6) : "";
  // A lone dot passes as an empty fraction and is dropped at the end.
  if (!fraction.empty() && (fraction[0] != '.' || !digits(fraction, 1, fraction.size() - 1))) return {};
  int h = std::atoi(hms.substr(0, 2).c_str()), mi = std::atoi(hms.substr(2, 2).c_str());
  int s = std::atoi(hms.substr(4, 2).c_str());
  int d = std::atoi(dmy.substr(0, 2).c_str()), mo = std::atoi(dmy.substr(2, 2).c_str());
  int y = std::atoi(dmy.substr(4, 2).c_str());
  // Second 60 is let through for leap seconds.
  if (h > 23 || mi > 59 || s > 60 || d < 1 || d > 31 || mo < 1 || mo > 12) return {};
  // 79 becomes 2079 and 80 becomes 1980.
  y += y < 80 ? 2000 : 1900;  // two-digit years: receivers of the 1980s on
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  std::string out = buf;
  // The dot and at most three digits are kept: ".12345" becomes ".123".
  if (fraction.size() > 1) out += fraction.substr(0, 4);
  return out + "Z";
}

}  // namespace

bool nmea_checksum_ok(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 4 || line.size() > kMaxSentence || (line[0] != '$' && line[0] != '!')) return false;
  std::size_t star = line.size() - 3;
  if (line[star] != '*') return false;
  int hi = hex_value(line[star + 1]), lo = hex_value(line[star + 2]);
  if (hi < 0 || lo < 0) return false;
  unsigned sum = 0;
  for (std::size_t i = 1; i < star; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    // A second '$' inside means another sentence ran into this one.
    if (c < 0x20 || c > 0x7e || c == '$' || c == '*') return false;
    // The checksum is the XOR of the characters between the start sign and the star, both left
    // out.
    sum ^= c;
  }
  return sum == static_cast<unsigned>(hi * 16 + lo);
}

std::vector<std::string> nmea_fields(std::string_view line) {
  if (!nmea_checksum_ok(line)) return {};
  line = trimmed(line);
  // Four characters go: the start sign and "*HH".
  std::string_view body = line.substr(1, line.size() - 4);
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (true) {
    std::size_t comma = body.find(',', at);
    // Empty fields are kept, since the handlers find values by position: "A,,3" gives three
    // fields.
    fields.emplace_back(body.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (fields[0].size() < 5) return {};
  return fields;
}

std::optional<Fix> NmeaReader::feed(std::string_view line) {
  std::vector<std::string> f = nmea_fields(line);
  if (f.empty()) {
    // Blank lines are not counted as refused.
    if (!trimmed(line).empty()) ++refused_;
    return std::nullopt;
  }
  // The last three letters name the kind, so GPRMC and GNRMC are handled alike.
  const std::string kind = f[0].substr(f[0].size() - 3);
  std::optional<Fix> out;
  // The size tests cover the highest index each handler reads unchecked: 9 for RMC and GGA, 16 for
  // GSA, 3 for GSV. A new field read needs its test raised.
  if (kind == "RMC" && f.size() >= 10) out = on_rmc(f);
  else if (kind == "GGA" && f.size() >= 10) out = on_gga(f);
  else if (kind == "GSA" && f.size() >= 18) on_gsa(f);
  else if (kind == "GSV" && f.size() >= 4) on_gsv(f);
  else if (kind == "RMC" || kind == "GGA" || kind == "GSA" || kind == "GSV") {
    ++refused_;  // a known sentence cut short
    return std::nullopt;
  }
  // Valid sentences of kinds not handled here count as accepted too.
  ++accepted_;
  return out;
}

std::optional<Fix> NmeaReader::on_rmc(const std::vector<std::string>& f) {
  rmc_seen_ = true;
  Fix fix = pending_;
  fix.time = iso_time(f[1], f[9]);
  // Shorter sentences lack field 12, so its "N" (not valid) is looked at only when present.
  const bool valid = f[2] == "A" && !(f.size() > 12 && f[12] == "N");
  fix.lat = valid ? angle(f[3], f[4], 2, 90) : NAN;
  fix.lon = valid ? angle(f[5], f[6], 3, 180) : NAN;
  if (!std::isfinite(fix.lat) || !std::isfinite(fix.lon)) {
    fix.mode = 1;
    // The copy may hold values of an earlier fix; without a position none of them may go out.
    fix.lat = fix.lon = fix.alt = fix.speed = fix.course = fix.accuracy = NAN;
    return fix;
  }
  // A valid RMC proves at least a 2D fix, even when pending_ has no better mode yet.
  if (fix.mode < 2) fix.mode = gsa_mode_ >= 2 ? gsa_mode_ : 2;
  double knots = number(f[7]);
  fix.speed = std::isfinite(knots) && knots >= 0 ? knots * kMetresPerSecondPerKnot : NAN;
  double course = number(f[8]);
  // 360 becomes 0, so north has one value.
  fix.course = std::isfinite(course) && course >= 0 && course <= 360 ? std::fmod(course, 360.0) : NAN;
  return fix;
}

std::optional<Fix> NmeaReader::on_gga(const std::vector<std::string>& f) {
  int quality = whole(f[6], 0);
  double lat = angle(f[2], f[3], 2, 90), lon = angle(f[4], f[5], 3, 180);
  if (quality == 0 || !std::isfinite(lat) || !std::isfinite(lon)) {
    pending_.mode = 1;
    pending_.alt = pending_.accuracy = NAN;
  } else {
    pending_.lat = lat;
    pending_.lon = lon;
    pending_.alt = number(f[9]);
    // GSA's mode wins; without one, a known altitude is taken as a sign of 3D.
    pending_.mode = gsa_mode_ >= 2 ? gsa_mode_ : (std::isfinite(pending_.alt) ? 3 : 2);
    double hdop = number(f[8]);
    // An HDOP of 0.9 gives 4.5 metres.
    if (std::isfinite(hdop) && hdop > 0) pending_.accuracy = hdop * kMetresPerHdop;
  }
  pending_.sats_used = whole(f[7], pending_.sats_used);
  // Until a second GGA comes without an RMC between, an RMC may still be on its way.
  if (rmc_seen_ || ++gga_alone_ < 2) return std::nullopt;
  Fix fix = pending_;
  // pending_ still holds the last good position after a GGA without a fix.
  if (fix.mode < 2) fix.lat = fix.lon = NAN;
  return fix;
}

void NmeaReader::on_gsa(const std::vector<std::string>& f) {
  // Kept apart from pending_.mode, which a GGA without a fix sets to 1.
  gsa_mode_ = whole(f[2], 0);
  int used = 0;
  // Fields 3 to 14 are the twelve satellite slots; an empty one is unused.
  for (std::size_t i = 3; i <= 14; ++i) used += f[i].empty() ? 0 : 1;
  pending_.sats_used = used;
  double hdop = number(f[16]);
  if (std::isfinite(hdop) && hdop > 0) pending_.accuracy = hdop * kMetresPerHdop;
  if (gsa_mode_ >= 1 && gsa_mode_ <= 3) pending_.mode = gsa_mode_;
}

void NmeaReader::on_gsv(const std::vector<std::string>& f) {
  int in_view = whole(f[3], -1);
  if (in_view < 0) return;
  seen_[f[0].substr(0, 2)] = in_view;  // GP, GL, GA... each count their own
  int total = 0;
  // Each talker's newest count replaces its old one before summing: GP 9 and GL 6 give 15.
  for (const auto& [talker, count] : seen_) total += count;
  pending_.sats_seen = total;
}

}  // namespace kestrune::gnss
