/*
 * Drives the registration and confirmation handlers by direct calls, with an in-memory store and a
 * clock the test moves. do_register plays the page: it keeps the pickup token an answer gives and
 * sends it with the next request for the same e-mail and device, so a test calls it again after an
 * approval to collect the key. Approval comes from the store, as an operator gives it, or from a
 * token cut out of the mail that FakeMailer recorded. A key is then proved by pulling with it.
 */
#include <gtest/gtest.h>

#include "binding.h"
#include "support.h"
#include "sync_handlers.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;
using nlohmann::json;

namespace {

// A successful send is recorded; with fail set, error is filled and nothing is recorded, so
// sent.size() counts accepted mails and not attempts. The subject has no name because the tests
// look at the recipient and the text alone.
struct FakeMailer : Mailer {
  std::vector<std::pair<std::string, std::string>> sent;  // to, text
  bool fail = false;
  bool send(const std::string& to, const std::string&, const std::string& text, std::string* error) override {
    if (fail) {
      *error = "refused";
      return false;
    }
    sent.emplace_back(to, text);
    return true;
  }
};

// public_url becomes the start of the mailed link, which the link test searches for literally.
Settings mail_settings() {
  Settings s;
  s.public_url = "https://sync.example.test";
  return s;
}

// A server with SMTP configured; the mailer keeps what it was given.
struct MailFixture : Fixture {
  // The base is built first, so ctx exists when the body runs. reset() hands the mailer to the
  // context; the raw pointer is for looking and stays good until ctx.mailer is replaced.
  MailFixture() : Fixture(mail_settings()), mailer(new FakeMailer) { ctx.mailer.reset(mailer); }
  FakeMailer* mailer;
};

// Registers as the page does: with the pickup token an earlier answer for this device gave.
json do_register(Fixture& f, const std::string& email, const std::string& device,
                 const std::string& addr = "10.0.0.1") {
  httplib::Response res;
  json body = {{"email", email}, {"deviceId", device}, {"deviceType", "desktop"}};
  std::string kept = email + "|" + device;
  if (f.pickups.count(kept)) body["pickupToken"] = f.pickups[kept];
  auto req = request("POST", "/api/email/register", body.dump());
  req.remote_addr = addr;
  handle_register(f.ctx, req, res);
  // rfind from position 0 finds the text at the very start or not at all, so a charset after the
  // type is accepted.
  EXPECT_EQ(res.get_header_value("Content-Type").rfind("application/json", 0), 0u);
  json answer = body_of(res);
  // An answer without a token leaves the earlier one in the map. The HTTP status is not passed on,
  // so tests that need it call handle_register themselves.
  if (answer.contains("pickupToken")) f.pickups[kept] = answer["pickupToken"];
  return answer;
}

// Asks for a pull with the given key and returns the bare status, which shows whether the key is
// accepted.
int pull_status(Fixture& f, const std::string& email, const std::string& key) {
  httplib::Response res;
  handle_pull(f.ctx, request("GET", "/api/sync/pull", "", {{"X-Sync-Email", email}, {"X-Sync-Key", key}}), res);
  return res.status;
}

std::string token_in(const std::string& mail) {
  // at + 6 skips the six characters of "token="; the token then runs to the line break, or to the
  // end of the text if none follows.
  auto at = mail.find("token=");
  return mail.substr(at + 6, mail.find('\n', at) - at - 6);
}

// The token goes into params by hand because no server parses a query or a form here. GET reaches
// the page handler and any other method the one that confirms.
httplib::Response confirm(Fixture& f, const std::string& method, const std::string& token) {
  httplib::Response res;
  auto req = request(method, "/api/email/confirm");
  req.params.emplace("token", token);
  if (method == "GET") handle_confirm_page(f.ctx, req, res);
  else handle_confirm(f.ctx, req, res);
  return res;
}

}  // namespace

// With default settings the first device of an unknown address needs no approval. Nothing has been
// pushed yet, so the 200 also shows that an account without a document can be pulled.
TEST(Binding, NewAddressGetsItsKeyAtOnce) {
  Fixture f;
  json r = do_register(f, "a@b.ru", "d1");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["devices"], 1);
  EXPECT_EQ(pull_status(f, "a@b.ru", r["syncKey"]), 200);
}

// No mailer is set here, so the waiting request is approved through the store. The refusal must
// point the user to the administrator.
TEST(Binding, SecondDeviceWaitsForTheOperatorWithoutMail) {
  Fixture f;
  std::string first = do_register(f, "a@b.ru", "d1")["syncKey"];
  json r = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(r["ok"], false);
  EXPECT_FALSE(r.contains("syncKey"));
  EXPECT_NE(r["error"].get<std::string>().find("администратор"), std::string::npos);
  EXPECT_EQ(do_register(f, "a@b.ru", "d1")["ok"], false);  // even the first device's id: ids are not secrets
  // d1 waits too, because its repeated registration above opened a request of its own. d2 asked
  // first, yet the list names d1 first.
  EXPECT_EQ(f.store->approve_pending("a@b.ru", f.now), (std::vector<std::string>{"d1", "d2"}));
  json second = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(second["ok"], true);
  // Still two: the extra request from d1 does not make it another device.
  EXPECT_EQ(second["devices"], 2);
  EXPECT_EQ(pull_status(f, "a@b.ru", second["syncKey"]), 200);
  // The key of the first device goes on working; binding a second one does not replace it.
  EXPECT_EQ(pull_status(f, "a@b.ru", first), 200);
  EXPECT_EQ(do_register(f, "a@b.ru", "d2")["ok"], false);  // a confirmation is used once
}

TEST(Binding, SecondDeviceIsConfirmedByTheMailedLinkThroughAForm) {
  MailFixture f;
  FakeMailer* mailer = f.mailer;
  do_register(f, "a@b.ru", "d1");
  json r = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("Привязать"), std::string::npos);
  ASSERT_EQ(mailer->sent.size(), 1u);
  EXPECT_EQ(mailer->sent[0].first, "a@b.ru");
  EXPECT_NE(mailer->sent[0].second.find("https://sync.example.test/api/email/confirm?token="), std::string::npos);
  std::string token = token_in(mailer->sent[0].second);

  do_register(f, "a@b.ru", "d2");  // pressed again before confirming: no second mail
  // The first device got its key without mail, so this one message belongs to the first request of
  // d2.
  EXPECT_EQ(mailer->sent.size(), 1u);

  auto page = confirm(f, "GET", token);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("method=\"post\""), std::string::npos);
  EXPECT_EQ(do_register(f, "a@b.ru", "d2")["ok"], false);  // opening the link alone confirms nothing
  // A wrong token is answered 404 and does not spoil the waiting request: the right one is
  // accepted straight after.
  EXPECT_EQ(confirm(f, "POST", "wrong-token").status, 404);
  EXPECT_EQ(confirm(f, "POST", token).status, 200);
  json done = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["devices"], 2);
}

// Two separate windows are tried: kConfirmWindowMs from the request to the confirmation, then
// kPickupWindowMs from the confirmation to the collection of the key.
TEST(Binding, LinksAndConfirmationsExpire) {
  MailFixture f;
  FakeMailer* mailer = f.mailer;
  do_register(f, "a@b.ru", "d1");
  do_register(f, "a@b.ru", "d2");
  // The context reads f.now through a lambda, so the change takes effect at the next call. The
  // extra millisecond steps just past the window.
  f.now += kConfirmWindowMs + 1;
  EXPECT_EQ(confirm(f, "POST", token_in(mailer->sent[0].second)).status, 404);
  do_register(f, "a@b.ru", "d2");  // a new request gets a new mail
  ASSERT_EQ(mailer->sent.size(), 2u);
  EXPECT_EQ(confirm(f, "POST", token_in(mailer->sent[1].second)).status, 200);
  f.now += kPickupWindowMs + 1;
  // The link was confirmed in time but the key was not collected in time, so the device has to
  // start over.
  EXPECT_EQ(do_register(f, "a@b.ru", "d2")["ok"], false);
}

TEST(Binding, FailedMailLeavesNothingWaiting) {
  MailFixture f;
  // Set before d1 registers and harmless to it: a first device needs no mail here, so d2 is the
  // first to run into the refusal.
  f.mailer->fail = true;
  do_register(f, "a@b.ru", "d1");
  json r = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("письмо"), std::string::npos);
  // If the request stayed, a later attempt would count as already mailed and the user would wait
  // for a letter that never left.
  EXPECT_FALSE(f.store->pending("a@b.ru", "d2"));
}

// open_binding drops the approval step: the second device is bound by its first request, with no
// mailer and no operator.
TEST(Binding, OpenBindingHandsOutKeysAtOnce) {
  Settings s;
  s.open_binding = true;
  Fixture f(s);
  do_register(f, "a@b.ru", "d1");
  json r = do_register(f, "a@b.ru", "d2");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["devices"], 2);
}

TEST(Binding, FirstDeviceCanBeMadeToWaitForConfirmationToo) {
  Settings s = mail_settings();
  s.confirm_first_device = true;
  // A plain Fixture with the mailer put in by hand, since MailFixture takes no settings of its
  // own.
  Fixture f(s);
  auto* mailer = new FakeMailer;
  f.ctx.mailer.reset(mailer);
  json r = do_register(f, "owner@b.ru", "d1");
  EXPECT_EQ(r["ok"], false);
  ASSERT_EQ(mailer->sent.size(), 1u);
  // While the request waits there is no account yet, so an unconfirmed address leaves none behind.
  EXPECT_FALSE(f.store->has_account("owner@b.ru"));
  EXPECT_EQ(confirm(f, "POST", token_in(mailer->sent[0].second)).status, 200);
  json done = do_register(f, "owner@b.ru", "d1");
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["devices"], 1);
  EXPECT_EQ(pull_status(f, "owner@b.ru", done["syncKey"]), 200);
}

TEST(Binding, MalformedRegistrationsAreRefusedWithAnError) {
  Settings s;
  // The twelve requests below come from one client address; the high limit keeps a 429 from taking
  // the place of the expected 400.
  s.register_per_client_hour = 1000;
  Fixture f(s);
  const char* bad[] = {"",
                       "nope",
                       "[]",
                       "{}",
                       R"({"email":5,"deviceId":"d"})",
                       R"({"email":"a@b.ru"})",
                       R"({"email":"a@b.ru","deviceId":7})",
                       R"({"email":"a b@c.ru","deviceId":"d"})",
                       R"({"email":"a@b.ru","deviceId":""})",
                       R"({"email":"a@b.ru","deviceId":"d","deviceType":[]})",
                       R"({"email":["a@b.ru"],"deviceId":"d"})"};
  for (const char* body : bad) {
    httplib::Response res;
    handle_register(f.ctx, request("POST", "/api/email/register", body), res);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(body_of(res)["ok"], false) << body;
    EXPECT_TRUE(body_of(res)["error"].is_string()) << body;
  }
  // 129 characters are too many for a device id; the rest of this request is valid, so the 400 is
  // due to the length.
  std::string long_id(129, 'x');
  httplib::Response res;
  handle_register(f.ctx, request("POST", "/", json{{"email", "a@b.ru"}, {"deviceId", long_id}}.dump()), res);
  EXPECT_EQ(res.status, 400);
  // Several of the bodies carry this valid address with a fault elsewhere; none of them may create
  // the account.
  EXPECT_FALSE(f.store->has_account("a@b.ru"));
}

// Registrations are counted in two buckets, one for the e-mail address and one for the client
// address. Each half of the test fills one to its limit of 2 and leaves the other fresh, so the
// 429 can be traced to a single bucket.
TEST(Binding, RegistrationsPerAddressAreLimited) {
  Settings s = mail_settings();
  s.register_per_hour = 2;
  s.confirm_first_device = false;
  Fixture f(s);
  f.ctx.mailer.reset(new FakeMailer);
  do_register(f, "a@b.ru", "d1", "10.0.0.1");
  do_register(f, "a@b.ru", "d2", "10.0.0.2");
  httplib::Response res;
  auto req = request("POST", "/", json{{"email", "a@b.ru"}, {"deviceId", "d3"}}.dump());
  req.remote_addr = "10.0.0.3";
  handle_register(f.ctx, req, res);
  EXPECT_EQ(res.status, 429);  // the e-mail address's bucket, although the client address is new

  Settings t;
  t.register_per_client_hour = 2;
  Fixture g(t);
  do_register(g, "a@b.ru", "d1");
  do_register(g, "c@d.ru", "d1");
  httplib::Response other;
  auto third = request("POST", "/", json{{"email", "e@f.ru"}, {"deviceId", "d1"}}.dump());
  third.remote_addr = "10.0.0.1";
  handle_register(g.ctx, third, other);
  EXPECT_EQ(other.status, 429);  // the client address's bucket, although the e-mail address is new
}
