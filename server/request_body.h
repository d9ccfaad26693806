// Request bodies read by the server itself rather than by httplib, whose own reading bounds only
// a Content-Length: a chunked body would grow without end. Every body is held to its route's
// byte limit and to a JSON nesting depth while it arrives, before any parser sees it (a parsed or
// printed tree is walked recursively, and 100,000 levels overflow the stack).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>

namespace kestrune::server {

constexpr int kMaxJsonDepth = 64;

// Counts the nesting of the JSON text fed to it (brackets inside strings do not count).
class NestingCheck {
 public:
  // False once the text has gone deeper than kMaxJsonDepth.
  bool feed(const char* data, size_t n);

 private:
  int depth_ = 0;
  bool in_string_ = false, escaped_ = false;
};

enum class BodyFault { None, TooLarge, TooDeep, Unreadable };

// Reads the whole body into req.body (and a form body into req.params); otherwise answers 413,
// 400 or 408 and gives false.
bool read_body(httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read, size_t limit);

// A reader for a handler that reads the body itself: it stops at a nesting deeper than allowed
// and leaves BodyFault::TooDeep in `fault`.
httplib::ContentReader depth_checked(const httplib::ContentReader& read, std::shared_ptr<BodyFault> fault);

// The answer for a fault; the connection ends after it (the rest of the body is left unread).
void reply_body_fault(httplib::Response& res, BodyFault fault);

}  // namespace kestrune::server
