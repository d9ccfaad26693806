/*
 * Keeps two optional file paths taken from the environment, and a path being set is what switches
 * its hook on, so loading must come before the queries.
 */
#include "test_hooks.h"

#include <glib.h>

#include <fstream>
#include <sstream>

namespace kestrune {

void TestHooks::load_from_environment() {
  if (const char* f = g_getenv("KESTRUNE_TEST_DIALOGS"); f && *f) dialogs_file_ = f;
  if (const char* f = g_getenv("KESTRUNE_TEST_OPENER_LOG"); f && *f) opener_log_ = f;
}

// Requires canned_dialogs() to be true, because the optional path is dereferenced unchecked.
nlohmann::json TestHooks::next_dialog_answer(const std::string& kind, const nlohmann::json& request) {
  std::ofstream(*dialogs_file_ + ".log", std::ios::app)
      << nlohmann::json{{"kind", kind}, {"request", request}}.dump() << "\n";
  // Read afresh each time so a test can change the answers while the program runs.
  std::ifstream in(*dialogs_file_);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json answers = nlohmann::json::parse(text.str(), nullptr, false);
  // Unparsable text gives a discarded value rather than an exception, so it also ends here as
  // null, and the index stays put.
  if (!answers.is_array() || next_answer_ >= answers.size()) return nullptr;
  // The index outlives each reread: after two answers, the third call needs a third array element.
  return answers[next_answer_++];
}

bool TestHooks::log_opener(const std::string& uri) const {
  if (!opener_log_) return false;
  std::ofstream(*opener_log_, std::ios::app) << uri << "\n";
  return true;
}

}  // namespace kestrune
