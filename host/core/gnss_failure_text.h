// Why a GPS source did not answer, in the user's words: the common system and network
// failures named in Russian (a serial port without access, taken by another program, gpsd
// not running), the system's own text for the rest.
#pragma once

#include <string>

namespace kestrune::gnss {

// errno of open() or read() on a serial device.
std::string serial_failure_text(int error_number, const std::string& system_text);

// A GIO error code (GIOErrorEnum) of connecting to gpsd, or of its connection.
std::string gpsd_failure_text(int gio_error_code, const std::string& system_text);

}  // namespace kestrune::gnss
