/*
 * Checks how configuration files are found, merged and refused. Most tests write small files into
 * a temporary folder and pass load_config() a list of paths, each with a flag saying whether the
 * file must exist. The list runs from the weakest source to the strongest, and config_sources()
 * builds it in that order. The last test loads the configuration kept in the source tree.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <fstream>

#include "config.h"

using namespace kestrune;
using nlohmann::json;

namespace {

struct Files : ::testing::Test {
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-cfg-XXXXXX", nullptr);
    dir = d;
    g_free(d);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(p) << text;
    return p;
  }
  std::string dir;
};

}  // namespace

TEST_F(Files, LaterFilesOverrideEarlierOnesKeyByKey) {
  std::string base = write("default.json",
                           R"({"osrm":"https://osrm.example","tileHosts":{"osm":"https://osm","bing":"https://bing"},
                               "tileKeys":{"thunderforest1":""}})");
  std::string user =
      write("user.json", R"({"tileHosts":{"osm":"http://127.0.0.1:9"},"tileKeys":{"thunderforest1":"k1"}})");
  std::vector<std::string> used;
  // Objects are merged and not replaced whole: the user's tileHosts names only osm, so osm changes
  // while bing stays from the base file.
  json cfg = load_config({{base, false}, {dir + "/absent.json", false}, {user, true}}, &used);
  EXPECT_EQ(cfg["osrm"], "https://osrm.example");
  EXPECT_EQ(cfg["tileHosts"]["osm"], "http://127.0.0.1:9");
  EXPECT_EQ(cfg["tileHosts"]["bing"], "https://bing");
  EXPECT_EQ(cfg["tileKeys"]["thunderforest1"], "k1");
  EXPECT_EQ(used, (std::vector<std::string>{base, user})) << "a missing optional file is skipped";
}

TEST_F(Files, BrokenFilesStopWithTheFileAndTheFault) {
  struct Case {
    const char* name;
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"syntax.json", "{\"osrm\": ", "not valid JSON"},
      {"array.json", "[1,2]", "must be a JSON object"},
      {"endpoint.json", R"({"syncServer": 5})", "\"syncServer\" must be a string"},
      {"hosts.json", R"({"tileHosts": ["a"]})", "\"tileHosts\" must be an object"},
      {"key.json", R"({"tileKeys": {"thunderforest2": null}})", "\"tileKeys.thunderforest2\" must be a string"},
  };
  for (const Case& c : cases) {
    std::string p = write(c.name, c.text);
    try {
      load_config({{p, false}});
      // Reached only when load_config() returns without throwing.
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(e.file, p);
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST_F(Files, ANamedFileMustExist) {
  EXPECT_THROW(load_config({{dir + "/named-by-user.json", true}}), ConfigError);
  // With no file at all the result is an empty object, not null, so callers can look up keys in
  // it.
  EXPECT_EQ(load_config({{dir + "/optional.json", false}}), json::object());
}

TEST(ConfigSources, LookupOrderEndsWithTheEnvironmentAndTheCommandLine) {
  g_setenv("KESTRUNE_CONFIG", "/tmp/from-env.json", TRUE);
  auto sources = config_sources("/nonexistent/bin", std::string("/tmp/from-cli.json"));
  // The variable belongs to the whole process, so it is removed before the first assertion that
  // could leave the test early.
  g_unsetenv("KESTRUNE_CONFIG");
  // The indexes below count back from the end and would wrap around on a shorter list.
  ASSERT_GE(sources.size(), 3u);
  EXPECT_EQ(sources[sources.size() - 1].path, "/tmp/from-cli.json");
  EXPECT_TRUE(sources[sources.size() - 1].required);
  EXPECT_EQ(sources[sources.size() - 2].path, "/tmp/from-env.json");
  EXPECT_NE(sources[sources.size() - 3].path.find("kestrune/config.json"), std::string::npos);
  EXPECT_FALSE(sources[sources.size() - 3].required) << "the user's own file is optional";
}

TEST(DefaultConfig, RepositoryDefaultIsValidAndLeavesTheMakersEndpointsEmpty) {
  json cfg = load_config({{KESTRUNE_SOURCE_DIR "/config/kestrune.json", true}});
  for (const char* maker : {"makerSite", "makerTileServer", "syncServer", "monitoringServer"}) {
    // The fallback "?" makes a missing key fail here: each endpoint has to be present in the file.
    EXPECT_EQ(cfg.value(maker, "?"), "") << maker;
  }
  for (auto& [name, key] : cfg["tileKeys"].items()) EXPECT_EQ(key, "") << "no key is shipped: " << name;
  EXPECT_FALSE(cfg["tileHosts"].empty());
}
