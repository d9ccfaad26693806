// The page's font, "Segoe UI", where it is installed, else the system sans-serif. Where it is
// missing the engine looks it up again for every text size and weight before it falls through,
// about 15 ms of the first frame; the host, which can tell at once, lets the page ask for the
// sans-serif alone then.
#pragma once

#include <string>

namespace kestrune {

// The family the page's style sheet names first (page/frame/base.css).
inline constexpr const char* kPageFontFamily = "Segoe UI";

// True when fontconfig lists at least one font of that family (case and spaces as fontconfig
// compares them).
bool font_family_installed(const std::string& family);

}  // namespace kestrune
