// gpsd's JSON reports, one object per line after ?WATCH={"enable":true,"json":true}: TPV
// (position, speed, course, errors), SKY (satellites), DEVICES and DEVICE (receivers coming
// and going). Everything is checked by type; a line that is not such an object is counted as
// refused and changes nothing.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "gnss_fix.h"

namespace kestrune::gnss {

// What gpsd is asked for once connected.
inline constexpr const char* kGpsdWatch = "?WATCH={\"enable\":true,\"json\":true};\n";

enum class GpsdReport { Nothing, Position, Satellites, Receivers, Refused };

class GpsdReader {
 public:
  GpsdReport feed(std::string_view line);
  // The latest position report with the latest satellite counts.
  const Fix& fix() const { return fix_; }
  // Receivers gpsd has open; -1 until gpsd said.
  int receivers() const { return known_ ? static_cast<int>(devices_.size()) : -1; }

 private:
  Fix fix_;
  std::set<std::string> devices_;
  bool known_ = false;
};

}  // namespace kestrune::gnss
