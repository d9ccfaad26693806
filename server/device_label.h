// How a device is named to people (the confirmation mail, the operator's lists): the request
// chooses its id and type, so neither is ever shown as given.
#pragma once

#include <string>

namespace kestrune::server {

// A Russian name from a fixed list of device types; "устройство неизвестного типа" for others.
std::string device_type_label(const std::string& device_type);

// The id cut to a short code: its last eight hex digits, upper case, as "XXXX-XXXX" (an
// installation's id ends in a UUID); "—" when it has none.
std::string device_code(const std::string& device_id);

}  // namespace kestrune::server
