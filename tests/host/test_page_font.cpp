/*
 * Checks font_family_installed against the fontconfig setup of the running machine, with a made-up
 * family as the negative case and fontconfig's own choice for "sans-serif" as the positive one.
 */
#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>

#include <string>

#include "page_font.h"

using namespace kestrune;

TEST(PageFont, AFamilyNoFontHasIsNotInstalled) {
  EXPECT_FALSE(font_family_installed("Kestrune No Such Family 7f3a"));
  EXPECT_FALSE(font_family_installed(""));
}

// The family fontconfig gives for "sans-serif" is one it has fonts of, whatever the machine.
TEST(PageFont, TheSystemSansSerifIsInstalled) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* family = nullptr;
  ASSERT_TRUE(match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) << "no fonts on this machine";
  // The string belongs to match, so it is copied before FcPatternDestroy frees it.
  std::string name = reinterpret_cast<const char*>(family);
  EXPECT_TRUE(font_family_installed(name)) << name;
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
}
