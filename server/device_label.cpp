/*
 * Maps a device type to a fixed Russian label by exact match, and reduces a device id to a short
 * upper-case hex code.
 */
#include "device_label.h"

#include <utility>

namespace kestrune::server {

std::string device_type_label(const std::string& device_type) {
  static const std::pair<const char*, const char*> known[] = {{"desktop", "Kestrune Desktop (компьютер)"},
                                                              {"android", "телефон или планшет Android"},
                                                              {"ios", "iPhone или iPad"},
                                                              {"web", "браузер"}};
  for (const auto& [type, label] : known)
    if (device_type == type) return label;
  return "устройство неизвестного типа";
}

std::string device_code(const std::string& device_id) {
  // Hex digits only: no words can be spelt into the mail through the id.
  std::string alnum;
  for (char c : device_id) {
    if (c >= 'a' && c <= 'f') alnum += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'F') || (c >= '0' && c <= '9')) alnum += c;
  }
  if (alnum.empty()) return "—";
  // Keeps the tail: "desktop-5f3c9" collects DE5F3C9, since hex letters inside ordinary words
  // count too, and comes out as DE5F-3C9. Four digits or fewer get no dash.
  if (alnum.size() > 8) alnum = alnum.substr(alnum.size() - 8);
  return alnum.size() > 4 ? alnum.substr(0, 4) + "-" + alnum.substr(4) : alnum;
}

}  // namespace kestrune::server
