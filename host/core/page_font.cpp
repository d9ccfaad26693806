/*
 * Asks fontconfig for the fonts of one family and answers whether there are any.
 */
#include "page_font.h"

#include <fontconfig/fontconfig.h>

namespace kestrune {

bool font_family_installed(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Listing gives only fonts that fit the pattern; FcFontMatch would offer a substitute for a
  // missing family.
  FcFontSet* fonts = fields ? FcFontList(nullptr, pattern, fields) : nullptr;
  bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  if (fields) FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace kestrune
