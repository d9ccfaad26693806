/*
 * Tests documents kept as top-level parts, each a key with the raw text of its value. Splitting
 * and joining are tried alone first, then through a store on each backend, where a push replaces
 * the parts it brings and a whole document replaces them all. The last test writes a database in
 * the older layout with plain SQLite calls and lets SqliteStore convert it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "document_parts.h"
#include "sqlite_store.h"
#include "store_backends.h"

using namespace kestrune::server;

// Keys come out unescaped, values as the exact text between the separators: the space inside "[1,
// {" stays, those around the value go. Brackets and quotes inside strings must not end a value.
TEST(DocumentParts, TopLevelKeysSplitAndJoinAgain) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> parts;
  } cases[] = {
      {"{}", {}},
      {" { } ", {}},
      {R"({"version":1})", {{"version", "1"}}},
      {"{ \"a\" : [1, {\"b\": \"}]\"}] ,\n\"c\":null}", {{"a", "[1, {\"b\": \"}]\"}]"}, {"c", "null"}}},
      {R"({"k\"\u0444":"x\"y","n":-1.5e3,"t":true})", {{"k\"ф", R"("x\"y")"}, {"n", "-1.5e3"}, {"t", "true"}}},
      {R"({"s":"\\","o":{}})", {{"s", R"("\\")"}, {"o", "{}"}}},
  };
  for (const auto& c : cases) {
    auto parts = split_top_level(c.text);
    ASSERT_EQ(parts.size(), c.parts.size()) << c.text;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].key, c.parts[i].first) << c.text;
      EXPECT_EQ(parts[i].value, c.parts[i].second) << c.text;
    }
    // Compared as parsed JSON because joining does not restore the spaces between parts.
    EXPECT_EQ(nlohmann::json::parse(join_parts(parts)), nlohmann::json::parse(c.text)) << c.text;
  }
  // Text that is not an object, or lacks a colon, must throw and not give an empty list.
  for (const char* bad : {"", "[1]", "\"x\"", "{\"a\" 1}"})
    EXPECT_THROW(split_top_level(bad), std::invalid_argument) << bad;
}

// The document's own parts follow the two added ones, with no comma left over when it is "{}". The
// source is escaped like any JSON string.
TEST(DocumentParts, PullAnswerPutsSourceAndRevisionFirst) {
  EXPECT_EQ(pull_answer_text("{}", "desktop", 3), R"({"_source":"desktop","revision":3})");
  EXPECT_EQ(pull_answer_text(R"({"version":1})", "a\"b", 12), R"({"_source":"a\"b","revision":12,"version":1})");
}

class DocumentPartsOn : public kestrune::server::testing::OnEachBackend {};
ON_EACH_BACKEND(DocumentPartsOn);

TEST_P(DocumentPartsOn, StoreKeepsKindsPerPushAndRefusesAStaleBase) {
  auto store = open();
  Store& s = *store;
  auto parts = [](const std::string& text) { return split_top_level(text); };
  EXPECT_FALSE(s.document("a@b.ru"));
  // Base 0 stands for no document yet and matches the empty store, so the push becomes revision 1.
  auto first = s.push_parts("a@b.ru", parts(R"({"version":1,"waypoints":[1],"tracks":[2]})"), 0, "desktop", 1);
  EXPECT_TRUE(first.stored);
  EXPECT_EQ(first.revision, 1);
  // Without a base there is no staleness check. The push brings no waypoints, so those of revision
  // 1 stay.
  auto second = s.push_parts("a@b.ru", parts(R"({"tracks":[3],"version":1})"), std::nullopt, "android", 2);
  EXPECT_EQ(second.revision, 2);
  // Base 1 is behind revision 2: nothing is stored, and the answer carries the current revision.
  auto stale = s.push_parts("a@b.ru", parts(R"({"waypoints":[]})"), 1, "desktop", 3);
  EXPECT_FALSE(stale.stored);
  EXPECT_EQ(stale.revision, 2);
  auto doc = s.document("a@b.ru");
  ASSERT_TRUE(doc);
  // Parts keep the places they first had, although the second push named tracks before version.
  EXPECT_EQ(doc->body, R"({"version":1,"waypoints":[1],"tracks":[3]})");
  EXPECT_EQ(doc->revision, 2);
  EXPECT_EQ(doc->source, "android");
  s.put_document("a@b.ru", R"({"version":1})", "desktop", 4);  // whole: the kinds not in it go
  EXPECT_EQ(s.document("a@b.ru")->body, R"({"version":1})");
  // 3 and not 4, as the refused push used up no revision.
  EXPECT_EQ(s.document("a@b.ru")->revision, 3);
}

TEST(DocumentParts, AWholeDocumentOfAnEarlierVersionBecomesRevisionOne) {
  char dir[] = "/tmp/kestrune-parts-XXXXXX";
  // mkdtemp writes the final name over the X's, so dir has to be a writable array.
  std::string path = std::string(mkdtemp(dir)) + "/db.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "CREATE TABLE documents(email TEXT PRIMARY KEY, body TEXT NOT NULL, source TEXT NOT NULL, "
                   "updated_ms INTEGER NOT NULL);"
                   "INSERT INTO documents VALUES('a@b.ru', '{\"version\":1, \"tracks\":[{\"id\":1}]}', 'android', 7);"
                   "INSERT INTO documents VALUES('bad@b.ru', 'not json', 'desktop', 8);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  // Each pass builds its own SqliteStore and destroys it at the end, so the second one opens a
  // file already converted.
  for (int open = 0; open < 2; ++open) {  // opening again migrates nothing twice
    SqliteStore s(path);
    auto doc = s.document("a@b.ru");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->body, R"({"version":1,"tracks":[{"id":1}]})");
    EXPECT_EQ(doc->revision, 1);
    EXPECT_EQ(doc->source, "android");
    // A body that is not JSON reads as no document and does not stop the store from opening.
    EXPECT_FALSE(s.document("bad@b.ru"));
  }
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM documents", -1, &st, nullptr);
  sqlite3_step(st);
  // The converted row has left the old table.
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);  // the row that could not be split is still there
  sqlite3_finalize(st);
  sqlite3_close(db);
}
