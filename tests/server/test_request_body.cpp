#include <gtest/gtest.h>

#include <string>

#include "request_body.h"

using namespace kestrune::server;

namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Fed in pieces of `step` bytes, so that escapes and strings cross the boundaries.
bool passes(const std::string& text, size_t step) {
  NestingCheck check;
  for (size_t at = 0; at < text.size(); at += step)
    if (!check.feed(text.data() + at, std::min(step, text.size() - at))) return false;
  return true;
}

}  // namespace

TEST(NestingCheck, CountsBracketsOutsideTextsOnly) {
  struct Case {
    std::string text;
    bool passes;
  } cases[] = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      {"[\"" + std::string(500, '[') + "\"]", true},        // brackets in a text
      {"[\"\\\"" + std::string(500, '{') + "\"]", true},    // an escaped quote does not end it
      {"[\"\\\\\"," + nested(kMaxJsonDepth) + "]", false},  // an escaped backslash does
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + nested(kMaxJsonDepth), true},  // siblings
  };
  for (const auto& c : cases)
    for (size_t step : {size_t(1), size_t(3), c.text.size()})
      EXPECT_EQ(passes(c.text, step), c.passes) << c.text.substr(0, 80) << " step " << step;
}
