#include <gtest/gtest.h>

#include "binding.h"
#include "state_check.h"
#include "support.h"
#include "sync_handlers.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;
using nlohmann::json;

namespace {

// Registers a fresh address and gives its key.
std::string bind_new(Fixture& f, const std::string& email, const std::string& type = "desktop") {
  httplib::Response res;
  handle_register(f.ctx,
                  request("POST", "/api/email/register",
                          json{{"email", email}, {"deviceId", "dev-" + type}, {"deviceType", type}}.dump()),
                  res);
  return body_of(res).at("syncKey");
}

httplib::Response call(Fixture& f, void (*h)(Context&, const httplib::Request&, httplib::Response&),
                       const std::string& email, const std::string& key, const std::string& body = "") {
  httplib::Response res;
  // An empty body makes the request a GET. The path is a bare slash because the handler is called
  // without routing.
  h(f.ctx, request(body.empty() ? "GET" : "POST", "/", body, {{"X-Sync-Email", email}, {"X-Sync-Key", key}}), res);
  return res;
}

}  // namespace

TEST(Sync, PushedDocumentComesBackWithTheSourceOfThePusher) {
  Fixture f;
  std::string key = bind_new(f, "Nav@Example.ru", "android");
  json doc = {{"version", 1},
              {"counters", {{"waypoint", 3}}},
              {"waypoints", json::array({{{"id", 1}}})},
              {"map", json::object()},
              {"settings", json::object()}};
  auto pushed = call(f, handle_push, "nav@example.ru", key, doc.dump());
  ASSERT_EQ(pushed.status, 200);
  EXPECT_EQ(body_of(pushed), json({{"ok", true}, {"revision", 1}}));
  auto pulled = call(f, handle_pull, " NAV@example.ru ", key);  // addresses compare trimmed, case-blind
  ASSERT_EQ(pulled.status, 200);
  json back = body_of(pulled);
  EXPECT_EQ(back["_source"], "android");
  EXPECT_EQ(back["revision"], 1);
  back.erase("_source");
  back.erase("revision");
  EXPECT_EQ(back, doc);
}

TEST(Sync, WrongOrMissingCredentialsAreRefused) {
  Fixture f;
  std::string key = bind_new(f, "a@b.ru");
  std::string other = bind_new(f, "c@d.ru");
  struct Case {
    std::string email, key;
  } cases[] = {{"a@b.ru", other}, {"a@b.ru", ""}, {"", key}, {"c@d.ru", key}, {"a@b.ru", key + "x"}, {"zz", key}};
  for (const auto& c : cases) {
    for (auto h : {handle_pull, handle_push}) {
      auto res = call(f, h, c.email, c.key, h == handle_push ? R"({"version":1})" : "");
      EXPECT_EQ(res.status, 401) << c.email;
      EXPECT_TRUE(body_of(res)["error"].is_string());
    }
  }
  EXPECT_FALSE(f.store->document("a@b.ru"));
}

TEST(Sync, PullBeforeAnyPushIsAnErrorAnswerNotAnEmptyDocument) {
  Fixture f;
  std::string key = bind_new(f, "a@b.ru");
  auto res = call(f, handle_pull, "a@b.ru", key);
  // The status is 200 even here, so a client has to look for error. Without waypoints the answer
  // cannot be mistaken for an empty document.
  EXPECT_EQ(res.status, 200);
  json body = body_of(res);
  EXPECT_TRUE(body["error"].is_string());
  EXPECT_FALSE(body.contains("waypoints"));
}

TEST(Sync, PushOfWrongShapeIsRefusedAndKeepsTheStoredDocument) {
  Fixture f;
  std::string key = bind_new(f, "a@b.ru");
  ASSERT_EQ(call(f, handle_push, "a@b.ru", key, R"({"version":1,"tracks":[1]})").status, 200);
  const char* bad[] = {"not json",
                       "[1,2]",
                       "\"text\"",
                       "{}",
                       R"({"version":"1"})",
                       R"({"version":2})",
                       R"({"version":1,"counters":[]})",
                       R"({"version":1,"waypoints":{}})",
                       R"({"version":1,"tracks":"x"})",
                       R"({"version":1,"routes":5})",
                       R"({"version":1,"gpxFiles":null})",
                       R"({"version":1,"waypointSets":true})",
                       R"({"version":1,"map":[]})",
                       R"({"version":1,"settings":"s"})",
                       R"({"version":1,"activeSetId":{}})",
                       "{\"version\":1,\"x\":\"\xff\"}",
                       R"({"version":1} trailing)",
                       R"({"version":1.0})",
                       R"({"tracks":[],"version":1)"};
  for (const char* body : bad) {
    auto res = call(f, handle_push, "a@b.ru", key, body);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_TRUE(body_of(res)["error"].is_string()) << body;
  }
  EXPECT_EQ(json::parse(f.store->document("a@b.ru")->body), json::parse(R"({"version":1,"tracks":[1]})"));
}

TEST(Sync, PushOverTheSizeLimitIsRefused) {
  Settings s;
  s.max_document_bytes = 2048;
  Fixture f(s);
  std::string key = bind_new(f, "a@b.ru");
  std::string big = R"({"version":1,"tracks":[")" + std::string(3000, 'x') + "\"]}";
  auto res = call(f, handle_push, "a@b.ru", key, big);
  EXPECT_EQ(res.status, 413);
  EXPECT_TRUE(body_of(res)["error"].is_string());
  EXPECT_FALSE(f.store->document("a@b.ru"));
}

TEST(Sync, AServerKeyInAPushedDocumentIsNotStored) {
  Fixture f;
  std::string key = bind_new(f, "a@b.ru");
  // Both names have a meaning in a pull answer: a stored error would make a good document look
  // like a failure.
  call(f, handle_push, "a@b.ru", key, R"({"version":1,"error":"boom","_source":"fake"})");
  json back = body_of(call(f, handle_pull, "a@b.ru", key));
  EXPECT_FALSE(back.contains("error"));
  EXPECT_EQ(back["_source"], "desktop");
}

TEST(Sync, RequestsPerAddressAreLimited) {
  Settings s;
  s.sync_per_minute = 3;
  Fixture f(s);
  std::string key = bind_new(f, "a@b.ru");
  // Registration has not used up any of the three requests.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call(f, handle_pull, "a@b.ru", key).status, 200);
  auto res = call(f, handle_pull, "a@b.ru", key);
  EXPECT_EQ(res.status, 429);
  EXPECT_FALSE(res.get_header_value("Retry-After").empty());
  // Moving the clock by a full minute lets the address in again.
  f.now += 60 * 1000;
  EXPECT_EQ(call(f, handle_pull, "a@b.ru", key).status, 200);
}

TEST(Sync, SourceIsPutFirstInWhateverObjectTextWasStored) {
  EXPECT_EQ(with_source("{}", "desktop"), R"({"_source":"desktop"})");
  // Space before the brace and inside the empty object goes, the space after it stays, and no
  // comma follows a lone member.
  EXPECT_EQ(with_source(" { } ", "a"), R"({"_source":"a"} )");
  EXPECT_EQ(with_source("\n{\"version\":1}", "a\"b"), R"({"_source":"a\"b","version":1})");
  EXPECT_EQ(json::parse(with_source("{\n  \"version\": 1\n}", "x")), json::parse(R"({"_source":"x","version":1})"));
}

TEST(Sync, EmailFormIsTheOneThePageAccepts) {
  EXPECT_EQ(normalize_email(" A.B@Mail.RU "), "a.b@mail.ru");
  EXPECT_EQ(normalize_email("Штурман@Почта.рф"), "Штурман@Почта.рф");  // beyond ASCII only its letters stay
  for (const char* bad :
       {"", "a b@c.ru", "ab.ru", "a@b", "a@.ru", "@b.ru", "a@b.", "a@@b.ru", "a@b.ru\n1", "a\xff@b.ru", "a@b.r\xd1"})
    EXPECT_FALSE(normalize_email(bad)) << bad;
}
