// How file paths travel between the host and the page. A path on Linux is a string of bytes,
// not always UTF-8 (names unpacked from Windows archives in CP1251 or CP866), while the page and
// JSON hold Unicode text. A path that is valid UTF-8 travels unchanged; each byte that is not
// part of a valid UTF-8 sequence travels as the private-use character U+EF80 + (byte - 0x80),
// so the host turns the text back into the exact bytes. The mapping works byte by byte, so a
// folder text joined with "/" and a name still decodes to the right path. A real U+EF80..U+EFFF
// in a name (it never comes from a keyboard) travels as its three bytes escaped, which keeps the
// mapping exact both ways.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Bytes of a path (as the file system gives them) to text that is always valid UTF-8.
std::string path_to_text(std::string_view bytes);
// Text from the page back to the exact bytes of the path. Text that is not valid UTF-8
// (it cannot come through JSON) is taken byte for byte.
std::string path_from_text(std::string_view text);
// A readable form for messages to the user (never used to reach the file again): bytes that
// are not UTF-8 are shown as GLib shows file names, with replacement characters.
std::string path_for_display(std::string_view bytes);

}  // namespace kestrune
