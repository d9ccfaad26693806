/*
 * Sends messages to a Bridge as JSON text and checks the one answer each must get. The fixture
 * installs the file service and the update commands, both with run_inline, and gives every test a
 * temporary folder. send() turns a JSON value into text, send_text() dispatches it, and capture()
 * stores the outcome in an Answer. A successful result arrives as JSON text, so string results are
 * parsed before they are compared, while an error arrives as plain text.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include "bridge.h"
#include "fs_service.h"
#include "update_commands.h"
#include "path_text.h"

using namespace kestrune;
using nlohmann::json;

namespace {

struct Answer {
  bool called = false, ok = false;
  std::string text;
};

// The reply keeps a reference to the Answer, which must therefore outlive it. A second call is
// reported as a failure, because a message may be answered once only.
Reply capture(Answer& a) {
  return Reply([&a](bool ok, const std::string& text) {
    EXPECT_FALSE(a.called) << "answered twice";
    a.called = true;
    a.ok = ok;
    a.text = text;
  });
}

struct BridgeTest : ::testing::Test {
  void SetUp() override {
    install_fs_service(bridge, run_inline);
    install_update_commands(commands, UpdateSettings{}, UpdateHost{run_inline, {}, {}, {}, {}});
    commands.install_into(bridge);
    gchar* d = g_dir_make_tmp("kestrune-bridge-XXXXXX", nullptr);
    dir = d;
    g_free(d);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  Answer send(const json& message) { return send_text(message.dump()); }
  Answer send_text(const std::string& text) {
    Answer a;
    // The answer must come before dispatch() returns: the Answer is a local here, and a later
    // reply would write to a variable that is gone. This is why the fixture runs the work inline.
    bridge.dispatch(text, capture(a));
    EXPECT_TRUE(a.called);
    return a;
  }
  Bridge bridge;
  Commands commands;
  std::string dir;
};

}  // namespace

TEST_F(BridgeTest, CommandsOtherThanTheTwoUpdateCommandsAreRejected) {
  // Near misses of a real name, one with a character too many and one in capitals, show that names
  // are compared whole and by case.
  for (const char* name : {"", "exit", "check_app_update2", "CHECK_APP_UPDATE", "plugin:fs|read"}) {
    Answer a = send({{"service", "core"}, {"op", "invoke"}, {"args", {{"cmd", name}}}});
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text, std::string("Неизвестная команда: ") + name);
  }
  for (const char* name : {"check_app_update", "install_app_update"}) {
    Answer a = send({{"service", "core"}, {"op", "invoke"}, {"args", {{"cmd", name}, {"args", json::object()}}}});
    EXPECT_FALSE(a.ok);
    // The first letter is left out of the searched word, so it matches whether the message writes
    // it as a capital or not.
    EXPECT_NE(a.text.find("бновлени"), std::string::npos) << "registered; without a server or a handle, a clear error";
  }
}

TEST_F(BridgeTest, MalformedMessagesAreRejectedWithAText) {
  // The cases go from the outside in: text that does not parse, JSON that is not an object, a
  // message with no service, operations that must be refused, and last a path of the wrong type
  // and a write with no text.
  const std::string cases[] = {
      "not json",
      "[]",
      R"({"op":"exists"})",
      R"({"service":"fs","op":"remove","args":{}})",
      R"({"service":"process","op":"exit"})",
      R"({"service":"fs","op":"exists","args":{"path":42}})",
      R"({"service":"fs","op":"writeTextFile","args":{"path":"/tmp/x"}})",
  };
  for (const std::string& text : cases) {
    Answer a = send_text(text);
    EXPECT_FALSE(a.ok) << text;
    EXPECT_FALSE(a.text.empty()) << text;
  }
}

TEST_F(BridgeTest, FileServiceRoundTrip) {
  std::string folder = dir + "/Kestrune/gpx";
  // A negative result is still a successful call: the answer is the JSON text false, not an error.
  EXPECT_EQ(send({{"service", "fs"}, {"op", "exists"}, {"args", {{"path", folder}}}}).text, "false");
  EXPECT_TRUE(send({{"service", "fs"}, {"op", "mkdir"}, {"args", {{"path", folder}, {"recursive", true}}}}).ok);
  EXPECT_EQ(send({{"service", "fs"}, {"op", "exists"}, {"args", {{"path", folder}}}}).text, "true");
  std::string file = folder + "/a.gpx";
  EXPECT_TRUE(send({{"service", "fs"}, {"op", "writeTextFile"}, {"args", {{"path", file}, {"text", "КП1 \"q\""}}}}).ok);
  Answer read = send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", file}}}});
  EXPECT_EQ(json::parse(read.text), "КП1 \"q\"");
  EXPECT_TRUE(send({{"service", "fs"}, {"op", "writeFile"}, {"args", {{"path", file}, {"base64", "AAH/"}}}}).ok);
  EXPECT_EQ(json::parse(send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", file}}}}).text),
            "\xef\xbf\xbd\x01\xef\xbf\xbd")
      << "bytes arrive unchanged; read back as text, what is not UTF-8 becomes U+FFFD";
  // Bytes read back as bytes, for every length that base64 pads differently.
  for (const char* b64 : {"AAH/", "AAH/0A==", "AAH/0PE=", ""}) {
    // An assertion, since after a failed write the read below would be judged against the bytes of
    // the round before.
    ASSERT_TRUE(send({{"service", "fs"}, {"op", "writeFile"}, {"args", {{"path", file}, {"base64", b64}}}}).ok);
    EXPECT_EQ(json::parse(send({{"service", "fs"}, {"op", "readBinaryFile"}, {"args", {{"path", file}}}}).text), b64);
  }
  Answer folder_read = send({{"service", "fs"}, {"op", "readBinaryFile"}, {"args", {{"path", folder}}}});
  EXPECT_FALSE(folder_read.ok) << "regular files only, as for text";
  EXPECT_NE(folder_read.text.find("папка"), std::string::npos) << folder_read.text;
  // The same file is accepted as gpx and refused as plt, so the extension list is applied to
  // binary reads too.
  EXPECT_TRUE(
      send({{"service", "fs"}, {"op", "readBinaryFile"}, {"args", {{"path", file}, {"extensions", {"gpx"}}}}}).ok);
  EXPECT_FALSE(
      send({{"service", "fs"}, {"op", "readBinaryFile"}, {"args", {{"path", file}, {"extensions", {"plt"}}}}}).ok);
  // Asterisks are outside the base64 alphabet, so the write must fail instead of storing something
  // else.
  Answer bad = send({{"service", "fs"}, {"op", "writeFile"}, {"args", {{"path", file}, {"base64", "**"}}}});
  EXPECT_FALSE(bad.ok);
  Answer missing = send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", dir + "/none.gpx"}}}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("none.gpx"), std::string::npos);
}

TEST_F(BridgeTest, DeeplyNestedMessagesAreRefusedNotFollowed) {
  auto nested = [](int levels) {
    // The brackets sit inside two objects, the message and its args, so the whole depth is levels
    // + 2.
    return R"({"service":"fs","op":"exists","args":{"path":"/tmp","deep":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
  };
  Answer deep = send_text(nested(100000));
  EXPECT_FALSE(deep.ok);
  EXPECT_NE(deep.text.find("глубже"), std::string::npos) << deep.text;
  // The parser reports the refusal as a discarded value and does not throw.
  EXPECT_TRUE(parse_message_json(nested(100000)).is_discarded());
  // With the two outer objects this reaches kMaxMessageDepth exactly, the deepest message that
  // must still pass.
  EXPECT_TRUE(send_text(nested(kMaxMessageDepth - 2)).ok) << "ordinary nesting still passes";
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(send({{"service", "fs"}, {"op", "exists"}, {"args", {{"path", "/tmp/" + std::string(5000, '[')}}}}).ok);
}

TEST_F(BridgeTest, PathsThatAreNotUtf8TravelBothWays) {
  std::string bytes = dir + "/\xD2\xF0\xE5\xEA.plt";  // "Трек" in CP1251
  // send() calls dump(), which throws on a string that is not UTF-8, so the raw name has to be put
  // into a form that JSON can carry.
  json path = path_to_text(bytes);
  EXPECT_TRUE(
      send({{"service", "fs"}, {"op", "writeTextFile"}, {"args", {{"path", path}, {"text", "OziExplorer"}}}}).ok);
  // Looks at the disk directly: a name changed in the same way on writing and reading would pass
  // the bridge's own checks below.
  EXPECT_TRUE(g_file_test(bytes.c_str(), G_FILE_TEST_IS_REGULAR)) << "written under the exact bytes";
  EXPECT_EQ(send({{"service", "fs"}, {"op", "exists"}, {"args", {{"path", path}}}}).text, "true");
  EXPECT_EQ(json::parse(send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", path}}}}).text),
            "OziExplorer");
  // A result that holds raw bytes is answered (replaced), never thrown on.
  Answer raw;
  Reply(capture(raw)).ok(json(std::string("\xD2\xF0\xE5\xEA")));
  EXPECT_TRUE(raw.ok);
  Answer failed;
  Reply(capture(failed)).fail("Не удалось прочитать «\xD2\xF0\xE5\xEA»");
  // The raw bytes in the message must have been replaced by the time the answer is delivered.
  EXPECT_TRUE(g_utf8_validate(failed.text.data(), static_cast<gssize>(failed.text.size()), nullptr));
}

TEST_F(BridgeTest, ReadingRefusesAnotherExtensionThanTheCallerExpects) {
  std::string file = dir + "/notes.txt";
  ASSERT_TRUE(g_file_set_contents(file.c_str(), "text", -1, nullptr));
  Answer a =
      send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", file}, {"extensions", {"gpx", "GPX"}}}}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("notes.txt"), std::string::npos) << a.text;
  // A leading dot and the case of the letters do not matter: .TXT accepts notes.txt.
  EXPECT_TRUE(
      send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", file}, {"extensions", {".TXT"}}}}}).ok);
  // An asterisk accepts any extension.
  EXPECT_TRUE(send({{"service", "fs"}, {"op", "readTextFile"}, {"args", {{"path", file}, {"extensions", {"*"}}}}}).ok);
}
