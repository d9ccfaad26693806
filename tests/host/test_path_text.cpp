#include <gtest/gtest.h>
#include <glib.h>

#include <nlohmann/json.hpp>

#include "path_text.h"

using namespace kestrune;

TEST(PathText, EveryPathRoundTripsThroughJsonExactly) {
  const std::string cases[] = {
      "/home/u/Документы/Поход.gpx",
      "/tmp/\xD2\xF0\xE5\xEA.plt",  // "Трек" in CP1251
      "/tmp/\x92\xE0\xA5\xAA/\x8A\x8F"
      "1.wpt",                              // "Трек/КП1" in CP866
      "/tmp/a\xC3",                         // a sequence cut short at the end
      "/tmp/\xEE\xBE\x80 already escaped",  // a real U+EF80 in a name
      "/tmp/\xF0\x9F\xA7\xAD compass",      // four-byte UTF-8
      "/tmp/mixed Трек-\xFF\xFE.gpx",
  };
  for (const std::string& bytes : cases) {
    std::string text = path_to_text(bytes);
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << bytes;
    std::string dumped = nlohmann::json(text).dump();  // throws on invalid UTF-8
    EXPECT_EQ(path_from_text(nlohmann::json::parse(dumped).get<std::string>()), bytes);
  }
}

TEST(PathText, Utf8PathsTravelUnchangedAndFoldersJoinWithNames) {
  EXPECT_EQ(path_to_text("/home/u/Поход 2024/трек.gpx"), "/home/u/Поход 2024/трек.gpx");
  // The page joins a remembered folder with "/" and a typed name: the bytes stay right.
  std::string folder = path_to_text("/tmp/\xD2\xF0\xE5\xEA");
  EXPECT_EQ(path_from_text(folder + "/новый.gpx"), "/tmp/\xD2\xF0\xE5\xEA/новый.gpx");
  // The page splits a path at its last "/": the name keeps its extension.
  std::string text = path_to_text("/tmp/\xD2\xF0\xE5\xEA.gpx");
  EXPECT_EQ(text.substr(text.size() - 4), ".gpx");
}

TEST(PathText, DisplayFormIsValidUtf8) {
  std::string shown = path_for_display("/tmp/\xD2\xF0\xE5\xEA.plt");
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_NE(shown.find(".plt"), std::string::npos);
}
