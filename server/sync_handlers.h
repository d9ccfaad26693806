// The sync account's two authenticated requests: pull and push. Registration is in binding.h.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "context.h"

namespace kestrune::server {

// Lower-cased, trimmed address when it has the form the page accepts; else nullopt.
std::optional<std::string> normalize_email(const std::string& text);

// The address of the headers X-Sync-Email / X-Sync-Key when the key is one of its devices';
// otherwise answers 401 (or 429) and gives nullopt.
std::optional<std::string> authenticate(Context& ctx, const httplib::Request& req, httplib::Response& res,
                                        std::string* device_type = nullptr);

void handle_pull(Context& ctx, const httplib::Request& req, httplib::Response& res);

// Push with the body already read into req.body.
void handle_push(Context& ctx, const httplib::Request& req, httplib::Response& res);

// Push that checks the key before reading the body, so that nobody without a key can make the
// server hold a large body.
void handle_push_streamed(Context& ctx, const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& read);

}  // namespace kestrune::server
