/*
 * Tests live positions from the report text to the list of devices. The parsers are tried alone:
 * each gives a LivePosition or a string with the error, and converts the units of its form to
 * km/h, percent and milliseconds. The handler tests then send reports through report(), which
 * first registers the device in the store, and read the result back with devices(). Age and status
 * follow the clock of the fixture.
 */
#include <gtest/gtest.h>

#include "clock.h"
#include "live_handlers.h"
#include "live_report.h"
#include "support.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;
using nlohmann::json;

namespace {

// The same moment the fixture starts at, 2027-01-15 08:00:00 UTC.
const int64_t kNow = 1'800'000'000'000;

// For reports that must parse. On a refusal the error text is recorded first; std::get then throws
// and ends the test.
LivePosition osmand_ok(std::multimap<std::string, std::string> params) {
  auto r = parse_osmand_report(params, kNow);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
  return std::get<LivePosition>(r);
}

// Reports as a registered device: its token ("t-" and the id) is made on first use.
httplib::Response report(Fixture& f, const std::string& method, httplib::Params params,
                         const std::string& json_body = "") {
  httplib::Response res;
  auto req = request(method, "/api/live2/report", json_body,
                     json_body.empty() ? httplib::Headers{} : httplib::Headers{{"Content-Type", "application/json"}});
  std::string id = params.count("id") ? params.find("id")->second : "";
  // With exceptions off, broken JSON gives a discarded value that is no object, so text like
  // "{broken" still reaches the handler.
  json body = json::parse(json_body, nullptr, false);
  // An id in the body wins over one in the parameters. A number is passed over here, and such a
  // report would go out without a token.
  if (body.is_object() && body.contains("deviceId") && body["deviceId"].is_string()) id = body["deviceId"];
  if (!id.empty()) {
    // The very high device limit keeps this step from refusing anyone, so a 503 in a test comes
    // from the handler's own limit.
    if (!f.store->live_token_hash(id))
      f.store->add_live_device(id, hash_secret("t-" + id), "", f.now, int64_t(1) << 40);
    params.emplace("token", "t-" + id);
  }
  req.params = std::move(params);
  handle_report(f.ctx, req, res);
  return res;
}

// The key is left out when empty, so a test can ask without one. A refusal shows as "ok": false in
// the body, since the status is not returned.
json devices(Fixture& f, const std::string& key = "") {
  httplib::Response res;
  auto req = request("GET", "/api/live2/devices");
  if (!key.empty()) req.params.emplace("key", key);
  handle_devices(f.ctx, req, res);
  return body_of(res);
}

}  // namespace

TEST(LiveReport, OsmandFormReadsUnitsAndTimes) {
  LivePosition p = osmand_ok({{"id", "42"},
                              {"lat", "55.75"},
                              {"lon", "37.61"},
                              {"speed", "10"},
                              {"altitude", "150.5"},
                              {"batt", "77"},
                              {"timestamp", "1799999990"}});
  EXPECT_EQ(p.id, "42");
  EXPECT_DOUBLE_EQ(p.lat, 55.75);
  // 10 knots at 1.852 km/h each make 18.52.
  EXPECT_DOUBLE_EQ(*p.speed_kmh, 18.52);  // knots
  EXPECT_DOUBLE_EQ(*p.altitude, 150.5);
  EXPECT_DOUBLE_EQ(*p.battery, 77);
  // 1799999990 is in seconds, ten before kNow.
  EXPECT_EQ(p.fix_ms, kNow - 10'000);
  // Thirteen digits are read as milliseconds: 1799999990123 lies 9877 ms before kNow. A date with
  // a space and no zone is taken as UTC, and an empty timestamp as now. 1800003600 is an hour
  // ahead and is pulled back to now.
  struct Case {
    const char* timestamp;
    int64_t fix;
  } times[] = {{"1799999990123", kNow - 9'877},
               {"2027-01-15T08:00:00Z", *parse_iso_utc("2027-01-15T08:00:00Z")},
               {"2027-01-15 08:00:00", *parse_iso_utc("2027-01-15T08:00:00Z")},
               {"", kNow},
               {"1800003600", kNow}};  // a clock ahead (by up to a day) counts as now
  for (const auto& c : times)
    EXPECT_EQ(osmand_ok({{"deviceid", "x"}, {"lat", "1"}, {"lon", "2"}, {"timestamp", c.timestamp}}).fix_ms, c.fix)
        << c.timestamp;
  // One "location" parameter may replace lat and lon, latitude first.
  LivePosition loc = osmand_ok({{"id", "x"}, {"location", "-33.5,151.25"}});
  EXPECT_DOUBLE_EQ(loc.lat, -33.5);
  EXPECT_DOUBLE_EQ(loc.lon, 151.25);
  // A value that was not sent stays empty, so it cannot be taken for a speed of zero.
  EXPECT_FALSE(loc.speed_kmh);
}

TEST(LiveReport, OsmandFormRefusesWhatItCannotRead) {
  // Among the refused: no id, half a position, coordinates beyond 90 and 180 degrees, "nan", which
  // C number parsing would accept, a battery above 100, an id of 65 characters and one with a line
  // break. A bad optional field refuses the whole report.
  std::multimap<std::string, std::string> bad[] = {
      {{"lat", "1"}, {"lon", "2"}},
      {{"id", "x"}, {"lat", "1"}},
      {{"id", "x"}, {"lat", "abc"}, {"lon", "2"}},
      {{"id", "x"}, {"lat", "91"}, {"lon", "2"}},
      {{"id", "x"}, {"lat", "1"}, {"lon", "-180.5"}},
      {{"id", "x"}, {"lat", "nan"}, {"lon", "2"}},
      {{"id", "x"}, {"lat", "1"}, {"lon", "2"}, {"speed", "fast"}},
      {{"id", "x"}, {"lat", "1"}, {"lon", "2"}, {"batt", "140"}},
      {{"id", "x"}, {"lat", "1"}, {"lon", "2"}, {"timestamp", "yesterday"}},
      {{"id", std::string(65, 'x')}, {"lat", "1"}, {"lon", "2"}},
      {{"id", "a\nb"}, {"lat", "1"}, {"lon", "2"}},
      {{"id", "car\xff"}, {"lat", "1"}, {"lon", "2"}},  // not UTF-8
      {{"id", "car\xd0"}, {"lat", "1"}, {"lon", "2"}},  // a sequence cut short
  };
  for (const auto& params : bad) EXPECT_TRUE(std::holds_alternative<std::string>(parse_osmand_report(params, kNow)));
}

TEST(LiveReport, DeviceIdsAreUtf8Texts) {
  EXPECT_TRUE(valid_device_id("Экипаж-7 🚙"));
  // In order: a lead byte alone, a continuation byte with no lead, a four-byte character without
  // its last byte, and a byte that UTF-8 does not use.
  for (const char* bad : {"\xc0", "ab\x80", "\xf0\x9f\x9a", "\xfe\x80"}) EXPECT_FALSE(valid_device_id(bad)) << bad;
}

TEST(LiveReport, JsonFormsReadTheirOwnUnits) {
  auto small =
      parse_json_report(json{{"deviceId", 7}, {"lat", 55.1}, {"lon", 37.2}, {"speed", 42.0}, {"battery", 50}}, kNow);
  ASSERT_TRUE(std::holds_alternative<LivePosition>(small));
  // A whole number is accepted as an id and kept as its decimal text.
  EXPECT_EQ(std::get<LivePosition>(small).id, "7");
  EXPECT_DOUBLE_EQ(*std::get<LivePosition>(small).speed_kmh, 42.0);  // km/h as given
  auto sdk =
      parse_json_report(json::parse(R"({"device_id":"48241179","location":{"timestamp":"2027-01-15T08:00:00.000Z",
      "coords":{"latitude":55.5,"longitude":37.5,"speed":10,"altitude":120},"battery":{"level":0.5}}})"),
                        kNow);
  ASSERT_TRUE(std::holds_alternative<LivePosition>(sdk));
  const auto& p = std::get<LivePosition>(sdk);
  EXPECT_EQ(p.id, "48241179");
  // 10 m/s times 3.6 gives 36 km/h.
  EXPECT_DOUBLE_EQ(*p.speed_kmh, 36.0);  // m/s
  EXPECT_DOUBLE_EQ(*p.battery, 50.0);    // level 0..1
  EXPECT_EQ(p.fix_ms, *parse_iso_utc("2027-01-15T08:00:00Z"));
  // JSON values must have the right type: "1" is refused as a latitude here, although the
  // parameter form reads its numbers from text.
  const char* bad[] = {"[]",
                       "5",
                       R"({"lat":1,"lon":2})",
                       R"({"deviceId":"x","lat":"1","lon":2})",
                       R"({"deviceId":{},"lat":1,"lon":2})",
                       R"({"deviceId":"x","lat":1,"lon":2,"speed":"9"})",
                       R"({"deviceId":"x","lat":1,"lon":2,"timestamp":[]})",
                       R"({"device_id":"x","location":5})",
                       R"({"device_id":"x","location":{"coords":{"latitude":"1","longitude":2}}})"};
  for (const char* b : bad)
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_json_report(json::parse(b), kNow))) << b;
}

TEST(LiveHandlers, ReportsInBothFormsShowInTheListWithNamesAndStatus) {
  Fixture f;
  EXPECT_EQ(report(f, "GET", {{"id", "p1"}, {"lat", "55.7"}, {"lon", "37.6"}, {"speed", "5"}, {"batt", "80"}}).status,
            200);
  EXPECT_EQ(report(f, "POST", {}, R"({"deviceId":"p2","lat":56.0,"lon":38.0,"altitude":200})").status, 200);
  f.store->set_device_name("p1", "Экипаж 7");
  // Only p2 reports again after the pause, so the two devices end up on different sides of the
  // online limit.
  f.now += 31'000;
  EXPECT_EQ(report(f, "POST", {{"id", "p2"}, {"lat", "56.1"}, {"lon", "38.1"}}).status, 200);
  json list = devices(f);
  EXPECT_EQ(list["ok"], true);
  ASSERT_EQ(list["devices"].size(), 2u);
  json p1 = list["devices"][0], p2 = list["devices"][1];
  EXPECT_EQ(p1["deviceId"], "p1");
  EXPECT_EQ(p1["name"], "Экипаж 7");
  // 5 knots times 1.852.
  EXPECT_DOUBLE_EQ(p1["speed"].get<double>(), 9.26);
  EXPECT_EQ(p1["battery"], 80.0);
  EXPECT_EQ(p1["status"], "offline");  // 31 s since its report
  EXPECT_EQ(p1["lastUpdate"], iso_utc(f.now - 31'000));
  EXPECT_EQ(p2["name"], "p2");  // no name set: the id
  EXPECT_EQ(p2["status"], "online");
  EXPECT_DOUBLE_EQ(p2["lat"].get<double>(), 56.1);
  EXPECT_FALSE(p2.contains("speed"));
}

// report() registers p1 and p before the handler runs, so the 400s are about the reports and not
// the tokens. The list stays empty because a registered device without a position is not shown.
TEST(LiveHandlers, BadReportsAnswer400AndStoreNothing) {
  Fixture f;
  EXPECT_EQ(report(f, "GET", {{"id", "p1"}}).status, 400);
  EXPECT_EQ(report(f, "POST", {}, "{broken").status, 400);
  EXPECT_EQ(report(f, "POST", {}, R"({"deviceId":"p","lat":true,"lon":1})").status, 400);
  EXPECT_TRUE(devices(f)["devices"].empty());
}

TEST(LiveHandlers, KeysGuardTheListAndTheReportsWhenSet) {
  Settings s;
  s.live_read_key = "secret-read";
  s.live_report_key = "secret-report";
  Fixture f(s);
  // The device token is sent here as well; the 401 is for the missing report key, which is asked
  // for on top of it.
  EXPECT_EQ(report(f, "GET", {{"id", "p1"}, {"lat", "1"}, {"lon", "2"}}).status, 401);
  EXPECT_EQ(report(f, "GET", {{"id", "p1"}, {"lat", "1"}, {"lon", "2"}, {"key", "secret-report"}}).status, 200);
  EXPECT_EQ(devices(f)["ok"], false);
  EXPECT_EQ(devices(f, "wrong")["ok"], false);
  EXPECT_EQ(devices(f, "secret-read")["devices"].size(), 1u);
}

TEST(LiveHandlers, TenThousandDevicesAreListedAndTheLimitHolds) {
  Settings s;
  s.max_devices = 10000;
  Fixture f(s);
  // Positions are put straight into the store, without ten thousand trips through the handler.
  // Latitudes run from 50 to 50.9999.
  for (int i = 0; i < 10000; ++i)
    f.store->put_position({"dev" + std::to_string(i), 50 + i * 1e-4, 30, 10.0, 100.0, 50.0, f.now}, s.max_devices);
  EXPECT_EQ(devices(f)["devices"].size(), 10000u);
  auto res = report(f, "GET", {{"id", "one-too-many"}, {"lat", "1"}, {"lon", "2"}});
  EXPECT_EQ(res.status, 503);
  // The limit stops new ids; a device already in the list can still report when it is full.
  EXPECT_EQ(report(f, "GET", {{"id", "dev5"}, {"lat", "1"}, {"lon", "2"}}).status, 200);
}
