// NMEA 0183 from a receiver on a serial line: sentences are checked (framing, checksum, field
// syntax) and merged into fixes. A fix is given at each RMC, the sentence every receiver sends
// once per epoch; GGA, GSA and GSV of the same epoch fill in altitude, accuracy and satellites.
// A receiver that sends no RMC at all gets a fix at each GGA from its second on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gnss_fix.h"

namespace kestrune::gnss {

// Horizontal error per unit of HDOP: a typical user range error of a consumer receiver.
inline constexpr double kMetresPerHdop = 5.0;

// True for "$..*HH" (optionally followed by CR/LF) whose checksum matches.
bool nmea_checksum_ok(std::string_view line);

// The fields of a checked sentence, its address first ("GPRMC"); empty when the line is not one.
std::vector<std::string> nmea_fields(std::string_view line);

class NmeaReader {
 public:
  // One line as read; junk, bad checksums and sentences of other kinds give nothing.
  std::optional<Fix> feed(std::string_view line);
  // Sentences refused since the start (for the status line: a wrong baud rate shows as junk).
  int refused() const { return refused_; }
  int accepted() const { return accepted_; }

 private:
  std::optional<Fix> on_rmc(const std::vector<std::string>& f);
  std::optional<Fix> on_gga(const std::vector<std::string>& f);
  void on_gsa(const std::vector<std::string>& f);
  void on_gsv(const std::vector<std::string>& f);

  Fix pending_;
  bool rmc_seen_ = false;
  int gga_alone_ = 0;  // GGAs before any RMC
  int gsa_mode_ = 0;
  std::map<std::string, int> seen_;  // satellites in view by talker
  int refused_ = 0, accepted_ = 0;
};

}  // namespace kestrune::gnss
