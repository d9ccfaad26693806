/*
 * Takes request bodies in piece by piece and stops at the first piece that breaks a limit.
 * read_body() collects a body for handlers that want it whole; depth_checked() wraps the reader
 * for a handler that consumes the stream itself, and its caller looks at the shared fault
 * afterwards. Both keep one NestingCheck for the whole body, because a string or an escape may be
 * split between pieces.
 */
#include "request_body.h"

#include "connection_server.h"
#include "http_util.h"

namespace kestrune::server {

// The 64th open bracket passes, the 65th fails. This is no validator: either closing bracket
// lowers the depth, and surplus ones are ignored.
bool NestingCheck::feed(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (in_string_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_string_ = false;
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '[' || c == '{') {
      if (++depth_ > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth_ > 0) {
      --depth_;
    }
  }
  return true;
}

void reply_body_fault(httplib::Response& res, BodyFault fault) {
  close_after_this_request();
  switch (fault) {
    case BodyFault::TooLarge: return reply_error(res, 413, "Запрос слишком велик");
    case BodyFault::TooDeep:
      return reply_error(res, 400, "Слишком глубокая вложенность JSON (больше " + std::to_string(kMaxJsonDepth) + ")");
    default:
      // A body that stopped arriving in time also ends up as Unreadable; only this check tells it
      // from a broken one.
      if (request_read_timed_out()) return reply_error(res, 408, "Запрос не пришёл целиком за отведённое время");
      return reply_error(res, 400, "Тело запроса не прочитано");
  }
}

bool read_body(httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read, size_t limit) {
  // Multipart bodies have no use here, and httplib's reading of them would need handlers.
  if (req.is_multipart_form_data()) {
    close_after_this_request();
    reply_error(res, 400, "Тело запроса в виде multipart не принимается");
    return false;
  }
  NestingCheck nesting;
  BodyFault fault = BodyFault::None;
  std::string body;
  bool complete = read([&](const char* data, size_t n) {
    // Tested before appending, so the collected body never outgrows the limit; one of exactly
    // `limit` bytes passes.
    if (body.size() + n > limit) fault = BodyFault::TooLarge;
    else if (!nesting.feed(data, n)) fault = BodyFault::TooDeep;
    else body.append(data, n);
    return fault == BodyFault::None;
  });
  // Stopping the reader from the callback makes it incomplete too, so a fault already found is
  // kept.
  if (fault == BodyFault::None && !complete) fault = BodyFault::Unreadable;
  if (fault != BodyFault::None) {
    reply_body_fault(res, fault);
    return false;
  }
  req.body = std::move(body);
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    httplib::detail::parse_query_text(req.body, req.params);
  return true;
}

httplib::ContentReader depth_checked(const httplib::ContentReader& read, std::shared_ptr<BodyFault> fault) {
  auto nesting = std::make_shared<NestingCheck>();
  return httplib::ContentReader(
      [read, nesting, fault](httplib::ContentReceiver receiver) {
        return read([&](const char* data, size_t n) {
          if (!nesting->feed(data, n)) {
            *fault = BodyFault::TooDeep;
            return false;
          }
          return receiver(data, n);
        });
      },
      [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
}

}  // namespace kestrune::server
