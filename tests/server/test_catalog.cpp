/*
 * Checks the tile catalogue from its rules to its delivery. validate_catalog takes a parsed
 * document and throws SettingsError with a message that names the faulty entry; load_catalog reads
 * a file and gives the value that handle_catalog serves from the context.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "catalog.h"
#include "support.h"

using namespace kestrune::server;
using namespace kestrune::server::testing;
using nlohmann::json;

// The valid document mixes url and proxy entries, key, label and name, and an unknown "extra"
// field; a throw would fail the test.
TEST(Catalog, ValidDocumentsPassAndFaultsNameTheEntry) {
  validate_catalog(json::parse(R"({"base":[{"key":"k","label":"L","url":"https://t/{z}/{x}/{y}.png","maxZoom":17,
      "tms":false,"subdomains":"abc"}],"overlays":[{"name":"W","proxy":"/tiles/wikimapia_hybrid/{z}/{x}/{y}",
      "opacity":0.8,"url_type":"tms","extra":{"kept":true}}]})"),
                   "c.json");
  // Both lists may be absent.
  validate_catalog(json::object(), "c.json");
  struct Case {
    const char* doc;
    // Text the error message must contain. Entries are counted from zero: in the case with labels
    // "a" and "b" the first entry is fine, so the second is named overlays[1].
    const char* where;
  } bad[] = {
      {"[]", "c.json"},
      {R"({"base":{}})", "base"},
      {R"({"base":[5]})", "base[0]"},
      {R"({"base":[{"url":"https://t/{z}/{x}/{y}"}]})", "base[0]"},
      {R"({"overlays":[{"label":"a","url":"https://x"},{"label":"b"}]})", "overlays[1]"},
      {R"({"base":[{"label":7,"url":"https://x"}]})", "base[0]"},
      {R"({"base":[{"label":"a","url":"javascript:void"}]})", "base[0]"},
      {R"({"base":[{"label":"a","proxy":"tiles/x"}]})", "base[0]"},
      {R"({"overlays":[{"label":"a","url":"https://x","opacity":2}]})", "overlays[0]"},
      {R"({"overlays":[{"label":"a","url":"https://x","maxZoom":"18"}]})", "overlays[0]"},
      {R"({"overlays":[{"label":"a","url":"https://x","tms":"yes"}]})", "overlays[0]"},
  };
  for (const auto& c : bad) {
    try {
      validate_catalog(json::parse(c.doc), "c.json");
      // Reached when nothing was thrown; ADD_FAILURE notes the document and lets the remaining
      // cases run.
      ADD_FAILURE() << c.doc;
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
}

TEST(Catalog, FileIsServedAsWrittenOr404WithoutOne) {
  Fixture f;
  httplib::Response none;
  handle_catalog(f.ctx, request("GET", "/api/tiles-catalog.json"), none);
  EXPECT_EQ(none.status, 404);
  EXPECT_TRUE(body_of(none)["error"].is_string());

  std::string path = "/tmp/kestrune-catalog-test.json";
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before load_catalog opens it.
  std::ofstream(path)
      << R"({"base":[],"overlays":[{"label":"Wikimapia","proxy":"/tiles/wikimapia_hybrid/{z}/{x}/{y}"}]})";
  f.ctx.catalog = load_catalog(path);
  httplib::Response res;
  handle_catalog(f.ctx, request("GET", "/api/tiles-catalog.json"), res);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(body_of(res)["overlays"][0]["proxy"], "/tiles/wikimapia_hybrid/{z}/{x}/{y}");
  // Opening the stream empties the file first, so just the broken text is left in it.
  std::ofstream(path) << "{broken";
  EXPECT_THROW(load_catalog(path), SettingsError);
  EXPECT_THROW(load_catalog("/tmp/no-such-kestrune-catalog.json"), SettingsError);
}
