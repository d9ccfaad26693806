// Test-only settings, off unless their environment variable is set:
//   KESTRUNE_TEST_DIALOGS=FILE   the dialog service answers from FILE, a JSON array of
//                                answers taken in order (a path text, {"path": ...}, null for
//                                cancel, true/false for questions), instead of showing GTK
//                                dialogs; each request is appended to FILE.log as one JSON line.
//   KESTRUNE_TEST_OPENER_LOG=FILE  the opener appends each URI to FILE instead of launching.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrune {

class TestHooks {
 public:
  void load_from_environment();
  bool canned_dialogs() const { return dialogs_file_.has_value(); }
  // Next canned answer for a dialog request (logged); null when the list is used up.
  nlohmann::json next_dialog_answer(const std::string& kind, const nlohmann::json& request);
  bool log_opener(const std::string& uri) const;  // false when the hook is off

 private:
  std::optional<std::string> dialogs_file_;
  std::optional<std::string> opener_log_;
  std::size_t next_answer_ = 0;
};

}  // namespace kestrune
