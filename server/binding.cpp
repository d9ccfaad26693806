#include "binding.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "http_util.h"
#include "keys.h"
#include "server_log.h"
#include "sync_handlers.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

bool printable_text(const std::string& s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool token_text(const std::string& s) {
  return !s.empty() && s.size() <= 64 &&
         s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

void issue_key(Context& ctx, httplib::Response& res, const std::string& email, const std::string& device_id,
               const std::string& device_type, bool from_pending) {
  std::string key = random_secret();
  if (from_pending) ctx.store.complete_pending(email, device_id, hash_secret(key), ctx.clock());
  else ctx.store.set_device_key(email, device_id, device_type, hash_secret(key), ctx.clock());
  reply_json(res, 200, json{{"ok", true}, {"syncKey", key}, {"devices", ctx.store.device_count(email)}});
}

std::string confirm_mail_text(const std::string& email, const std::string& device_id, const std::string& device_type,
                              const std::string& link) {
  return "Кто-то, возможно вы, просит привязать новое устройство к адресу " + email + ".\n" +
         "Устройство: " + device_type + ", идентификатор " + device_id + ".\n\n" +
         "Чтобы подтвердить, откройте ссылку и нажмите «Подтвердить»:\n" + link + "\n\n" +
         "Затем снова нажмите «Привязать» в программе. Ссылка действует 24 часа.\n" +
         "Если вы ничего не просили, просто удалите это письмо: ключ никто не получит.\n";
}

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

void reply_page(httplib::Response& res, int status, const std::string& title, const std::string& inner) {
  res.status = status;
  res.set_header("Content-Security-Policy", "default-src 'none'; form-action 'self'");
  res.set_content("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
                      "</title></head><body><h1>" + html_escape(title) + "</h1>" + inner + "</body></html>",
                  "text/html; charset=utf-8");
}

}  // namespace

void handle_register(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  int wait = 0;
  if (!ctx.client_register_limit.allow(req.remote_addr, ctx.clock(), &wait)) return reply_too_many(res, wait);
  auto body = json_object_body(req, res);
  if (!body) return;
  auto email_v = body->find("email");
  auto id_v = body->find("deviceId");
  auto type_v = body->find("deviceType");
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
  if (!ctx.register_limit.allow(*email, ctx.clock(), &wait)) return reply_too_many(res, wait);
  std::string device_id = id_v->get<std::string>();
  int64_t now = ctx.clock();

  bool bound = ctx.store.has_account(*email);
  if (ctx.settings.open_binding || (!bound && !ctx.settings.confirm_first_device))
    return issue_key(ctx, res, *email, device_id, device_type, false);

  auto pending = ctx.store.pending(*email, device_id);
  if (pending && pending->confirmed_ms && now - *pending->confirmed_ms <= kPickupWindowMs)
    return issue_key(ctx, res, *email, device_id, device_type, true);

  const std::string again = " и снова нажмите «Привязать».";
  const std::string why = bound ? "Этот email уже привязан к другому устройству. " : "Привязку нужно подтвердить. ";
  if (!ctx.mailer) {
    if (!pending || pending->confirmed_ms || now - pending->created_ms > kConfirmWindowMs)
      ctx.store.put_pending(*email, device_id, device_type, hash_secret(random_secret()), now);
    return reply_json(res, 200, json{{"ok", false},
                                     {"error", why + "Новое устройство подтверждает администратор сервера: "
                                                     "попросите его об этом, затем снова нажмите «Привязать»."}});
  }
  if (pending && !pending->confirmed_ms && now - pending->created_ms < kResendAfterMs)
    return reply_json(res, 200, json{{"ok", false},
                                     {"error", "Письмо для подтверждения уже отправлено на " + *email +
                                                   ". Откройте его, перейдите по ссылке" + again}});
  std::string token = random_secret();
  ctx.store.put_pending(*email, device_id, device_type, hash_secret(token), now);
  std::string link = ctx.settings.public_url + "/api/email/confirm?token=" + token;
  std::string error;
  if (!ctx.mailer->send(*email, "Kestrune: подтвердите привязку устройства",
                        confirm_mail_text(*email, device_id, device_type, link), &error)) {
    ctx.store.drop_pending(*email, device_id);
    log_message("mail to " + *email + " failed: " + error);
    return reply_json(res, 200, json{{"ok", false},
                                     {"error", "Не удалось отправить письмо для подтверждения. Попробуйте позже."}});
  }
  reply_json(res, 200, json{{"ok", false},
                            {"error", why + "На " + *email + " отправлено письмо: откройте его, перейдите по ссылке" +
                                          again}});
}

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
  if (token_text(token)) email = ctx.store.confirm_pending_token(hash_secret(token), ctx.clock(), kConfirmWindowMs);
  if (!email)
    return reply_page(res, 404, "Ссылка недействительна или устарела",
                      "<p>Нажмите «Привязать» в программе ещё раз, чтобы получить новое письмо.</p>");
  reply_page(res, 200, "Устройство подтверждено",
             "<p>Вернитесь в программу и снова нажмите «Привязать» в течение часа.</p>");
}

}  // namespace kestrune::server
