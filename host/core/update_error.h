// A failure of the updater; its text reaches the page as the command's error.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

struct UpdateError : std::runtime_error {
  explicit UpdateError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace kestrune
