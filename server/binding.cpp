#include "binding.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "client_address.h"
#include "clock.h"
#include "device_label.h"
#include "http_util.h"
#include "keys.h"
#include "server_log.h"
#include "sync_handlers.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

// The limit counts bytes, not letters: 128 holds 64 Cyrillic letters in UTF-8. Empty text fails.
bool printable_text(const std::string& s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  // Read as unsigned, since with a signed char the bytes of non-ASCII UTF-8 would be negative and
  // fail the test for control characters.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Accepts 1 to 64 characters that need no escaping in a URL. Both confirmation handlers test the
// token with it before using it.
bool token_text(const std::string& s) {
  return !s.empty() && s.size() <= 64 &&
         s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

void issue_key(Context& ctx, httplib::Response& res, const std::string& email, const std::string& device_id,
               const std::string& device_type, bool from_pending, const std::string& client) {
  std::string key = random_secret();
  if (from_pending) ctx.store.complete_pending(email, device_id, hash_secret(key), ctx.clock());
  else ctx.store.set_device_key(email, device_id, device_type, hash_secret(key), ctx.clock(), client);
  reply_json(res, 200, json{{"ok", true}, {"syncKey", key}, {"devices", ctx.store.device_count(email)}});
}

// Names the device only by the fixed forms: the request chose its id and type, and the mail
// must not carry the asker's text.
std::string confirm_mail_text(const std::string& email, const std::string& device_id, const std::string& device_type,
                              const std::string& client, int64_t now, const std::string& link) {
  return "Кто-то, возможно вы, просит привязать новое устройство к адресу " + email + ".\n" +
         "Устройство: " + device_type_label(device_type) + ", код " + device_code(device_id) + ".\n" +
         "Запрос пришёл с адреса " + client + " в " + iso_utc(now - now % 1000) + " (UTC).\n\n" +
         "Чтобы подтвердить, откройте ссылку и нажмите «Подтвердить»:\n" + link + "\n\n" +
         "Затем снова нажмите «Привязать» в программе. Ссылка действует 24 часа.\n" +
         "Если вы ничего не просили или не узнаёте устройство, просто удалите это письмо: ключ никто не получит.\n";
}

// Leaves the single quote as it is, so the result belongs in element text or in a double-quoted
// attribute.
std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes the title but inserts `inner` as ready HTML, so the caller must escape whatever it puts
// there.
void reply_page(httplib::Response& res, int status, const std::string& title, const std::string& inner) {
  res.status = status;
  // form-action does not fall back to default-src, so it is named separately; 'self' lets the
  // confirmation form post to this server.
  res.set_header("Content-Security-Policy", "default-src 'none'; form-action 'self'");
  res.set_content("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
                      "</title></head><body><h1>" + html_escape(title) + "</h1>" + inner + "</body></html>",
                  "text/html; charset=utf-8");
}

}  // namespace

void handle_register(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  int64_t now = ctx.clock();
  std::string client = client_address(ctx.settings.trusted_proxies, req);
  int wait = 0;
  if (!ctx.client_register_limit.allow(client, now, &wait)) return reply_too_many(res, wait);
  auto body = json_object_body(req, res);
  if (!body) return;
  auto email_v = body->find("email");
  auto id_v = body->find("deviceId");
  auto type_v = body->find("deviceType");
  auto pickup_v = body->find("pickupToken");
  std::optional<std::string> email;
  if (email_v != body->end() && email_v->is_string()) email = normalize_email(email_v->get<std::string>());
  if (!email) return reply_error(res, 400, "Введите корректный email");
  if (id_v == body->end() || !id_v->is_string() || !printable_text(id_v->get<std::string>(), 128))
    return reply_error(res, 400, "Поле «deviceId» должно быть непустым текстом до 128 знаков");
  std::string device_type = "unknown";
  if (type_v != body->end() && !type_v->is_null()) {
    if (!type_v->is_string() || !printable_text(type_v->get<std::string>(), 32))
      return reply_error(res, 400, "Поле «deviceType» должно быть текстом до 32 знаков");
    device_type = type_v->get<std::string>();
  }
  std::string pickup;
  if (pickup_v != body->end() && !pickup_v->is_null()) {
    if (!pickup_v->is_string() || !token_text(pickup_v->get<std::string>()))
      return reply_error(res, 400, "Поле «pickupToken» должно быть текстом, который выдал сервер");
    pickup = pickup_v->get<std::string>();
  }
  std::string device_id = id_v->get<std::string>();

  bool bound = ctx.store.has_account(*email);
  if (ctx.settings.open_binding || (!bound && !ctx.settings.first_device_confirmed())) {
    if (!ctx.register_limit.allow(*email, now, &wait)) return reply_too_many(res, wait);
    return issue_key(ctx, res, *email, device_id, device_type, false, client);
  }

  // A waiting request belongs to whoever made it: the key, a second mail or a fresh request
  // go only to the holder of the secret handed out with its first answer.
  auto pending = ctx.store.pending(*email, device_id);
  bool holds =
      pending && !pickup.empty() && !pending->pickup_hash.empty() && secret_matches(pending->pickup_hash, pickup);
  bool live = pending && (pending->confirmed_ms ? now - *pending->confirmed_ms <= kPickupWindowMs
                                                : now - pending->created_ms <= kConfirmWindowMs);
  if (live && pending->confirmed_ms) {
    if (holds) return issue_key(ctx, res, *email, device_id, device_type, true, client);
    return reply_json(res, 200,
                      json{{"ok", false},
                           {"error",
                            "Привязка подтверждена для программы, которая её запросила: ключ "
                            "получит только она. Нажмите «Привязать» в ней."}});
  }
  if (live && !holds)
    return reply_json(res, 200,
                      json{{"ok", false},
                           {"error",
                            "Привязка этого устройства уже ждёт подтверждения по запросу другой "
                            "программы. Если это не вы, сообщите администратору сервера."}});

  const std::string again = " и снова нажмите «Привязать».";
  const std::string why = bound ? "Этот email уже привязан к другому устройству. " : "Привязку нужно подтвердить. ";
  const std::string by_operator = why +
                                  "Новое устройство подтверждает администратор сервера: попросите его об "
                                  "этом, затем снова нажмите «Привязать».";
  if (!ctx.mailer) {
    if (live) return reply_json(res, 200, json{{"ok", false}, {"error", by_operator}});
    std::string fresh = random_secret();
    ctx.store.put_pending(*email, device_id, device_type, hash_secret(random_secret()), now, hash_secret(fresh),
                          client);
    return reply_json(res, 200, json{{"ok", false}, {"error", by_operator}, {"pickupToken", fresh}});
  }
  if (live && now - pending->created_ms < kResendAfterMs)
    return reply_json(res, 200,
                      json{{"ok", false},
                           {"error", "Письмо для подтверждения уже отправлено на " + *email +
                                         ". Откройте его, перейдите по ссылке" + again}});
  // A mail is charged to the address too, so nobody floods an inbox from many clients.
  if (!ctx.register_limit.allow(*email, now, &wait)) return reply_too_many(res, wait);
  std::string fresh = live ? std::string() : random_secret();
  std::string pickup_hash = live ? pending->pickup_hash : hash_secret(fresh);
  std::string token = random_secret();
  ctx.store.put_pending(*email, device_id, device_type, hash_secret(token), now, pickup_hash, client);
  std::string link = ctx.settings.public_url + "/api/email/confirm?token=" + token;
  std::string error;
  if (!ctx.mailer->send(*email, "Kestrune: подтвердите привязку устройства",
                        confirm_mail_text(*email, device_id, device_type, client, now, link), &error)) {
    ctx.store.drop_pending(*email, device_id);
    log_message("mail to " + *email + " failed: " + error);
    return reply_json(
        res, 200, json{{"ok", false}, {"error", "Не удалось отправить письмо для подтверждения. Попробуйте позже."}});
  }
  json answer = {{"ok", false},
                 {"error", why + "На " + *email + " отправлено письмо: откройте его, перейдите по ссылке" + again}};
  if (!fresh.empty()) answer["pickupToken"] = fresh;
  reply_json(res, 200, answer);
}

// Checks just the form of the token, not the store: an expired one still shows the button and is
// refused on the POST. The relative action "confirm" resolves to the path of the mailed link, also
// when public_url has a path of its own.
void handle_confirm_page(Context&, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");
  if (!token_text(token)) return reply_page(res, 400, "Ссылка недействительна", "<p>Проверьте ссылку из письма.</p>");
  // A form, not an action: mail scanners that open links must not confirm by themselves.
  reply_page(res, 200, "Привязка устройства",
             "<form method=\"post\" action=\"confirm\"><input type=\"hidden\" name=\"token\" value=\"" +
                 html_escape(token) + "\"><button type=\"submit\">Подтвердить</button></form>");
}

void handle_confirm(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");  // the form's field (httplib reads form bodies)
  std::optional<std::string> email;
  // The token is hashed first because the store was given the hash. Malformed tokens and those the
  // store does not accept end in the same 404.
  if (token_text(token)) email = ctx.store.confirm_pending_token(hash_secret(token), ctx.clock(), kConfirmWindowMs);
  if (!email)
    return reply_page(res, 404, "Ссылка недействительна или устарела",
                      "<p>Нажмите «Привязать» в программе ещё раз, чтобы получить новое письмо.</p>");
  // The hour named here is kPickupWindowMs.
  reply_page(res, 200, "Устройство подтверждено",
             "<p>Вернитесь в программу и снова нажмите «Привязать» в течение часа.</p>");
}

}  // namespace kestrune::server
