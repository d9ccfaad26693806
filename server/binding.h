// Binding an e-mail address to a device: registration and its confirmation.
// A new address gets its account and key at once. An address that already has an account gets
// a key for another device only once the binding is confirmed: by the link of a mail (SMTP
// configured) or by the operator's `approve`; the device then presses "Привязать" again.
// With open binding (a closed team) keys are handed out at once.
#pragma once

#include <httplib.h>

#include "context.h"

namespace kestrune::server {

constexpr int64_t kConfirmWindowMs = 24 * 3600 * 1000;  // a request waits this long for confirmation
constexpr int64_t kPickupWindowMs = 3600 * 1000;        // a confirmed request waits this long for its device
constexpr int64_t kResendAfterMs = 10 * 60 * 1000;      // no second mail before this

void handle_register(Context& ctx, const httplib::Request& req, httplib::Response& res);
void handle_confirm_page(Context& ctx, const httplib::Request& req, httplib::Response& res);  // GET: a form
void handle_confirm(Context& ctx, const httplib::Request& req, httplib::Response& res);       // POST: confirms

}  // namespace kestrune::server
