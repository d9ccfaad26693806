// Signatures made by Debian's minisign tool, checked by the updater's verifier.
#include <gtest/gtest.h>
#include <glib.h>

#include <sstream>

#include "base64_encode_for_tests.h"
#include "test_files.h"
#include "update_minisign.h"

using namespace kestrune;

namespace {

void run(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

struct MinisignPeer : ::testing::Test {
  static inline std::string dir;
  static inline std::string package;  // the signed bytes
  static void SetUpTestSuite() {
    gchar* d = g_dir_make_tmp("kestrune-minisign-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    package = std::string(
                  "\x7f"
                  "ELF binary-ish\0bytes\n",
                  21) +
              std::string(300000, 'k');
    write_file(dir + "/pkg", package);
    run("cd '" + dir +
        "' && minisign -G -W -p maker.pub -s maker.key >/dev/null && "
        "minisign -G -W -p other.pub -s other.key >/dev/null && "
        "minisign -S -s maker.key -m pkg -x pkg.prehashed.minisig -t 'kestrune 0.9.0' >/dev/null && "
        "minisign -S -l -s maker.key -m pkg -x pkg.legacy.minisig >/dev/null && "
        "minisign -S -s other.key -m pkg -x pkg.other.minisig >/dev/null");
  }
  static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  static std::string file(const char* name) { return read_file(dir + "/" + name); }
  // The key as the build is given it: the key file as one base64 text.
  static MinisignKey maker_key() { return parse_minisign_key(base64_encode_for_tests(file("maker.pub"))); }
};

std::string replace_line(const std::string& sig, int index, const std::string& line) {
  std::istringstream in(sig);
  std::string out, l;
  for (int i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
  return out;
}

}  // namespace

TEST_F(MinisignPeer, KeyFileAsOneBase64TextOf152Characters) {
  std::string wrapped = base64_encode_for_tests(file("maker.pub"));
  MinisignKey a = parse_minisign_key(wrapped);
  // minisign prints the id without leading zeros; a full 16-digit id makes the 152 characters.
  if (key_id_hex(a.key_id).size() == 16) EXPECT_EQ(wrapped.size(), 152u);
  MinisignKey b = parse_minisign_key(file("maker.pub"));  // the file's own text
  EXPECT_EQ(a.public_key, b.public_key);
  // The id minisign names in the key file's comment.
  EXPECT_NE(file("maker.pub").find(key_id_hex(a.key_id)), std::string::npos);
}

TEST_F(MinisignPeer, BothSignatureFormsAreAccepted) {
  for (const char* name : {"pkg.prehashed.minisig", "pkg.legacy.minisig"}) {
    SCOPED_TRACE(name);
    std::string sig = file(name);
    EXPECT_NO_THROW(verify_minisign(maker_key(), package, sig));
    // As the manifest carries it: the signature file as one base64 text.
    EXPECT_NO_THROW(verify_minisign(maker_key(), package, base64_encode_for_tests(sig)));
  }
  EXPECT_EQ(verify_minisign(maker_key(), package, file("pkg.prehashed.minisig")), "kestrune 0.9.0");
  EXPECT_TRUE(parse_minisign_signature(file("pkg.prehashed.minisig")).prehashed);
  EXPECT_FALSE(parse_minisign_signature(file("pkg.legacy.minisig")).prehashed);
}

TEST_F(MinisignPeer, EveryFaultIsRefused) {
  std::string pre = file("pkg.prehashed.minisig"), legacy = file("pkg.legacy.minisig");
  std::string altered = package;
  altered[100] ^= 1;
  std::string sig_line_of_other;
  {
    std::istringstream in(file("pkg.other.minisig"));
    std::getline(in, sig_line_of_other);
    std::getline(in, sig_line_of_other);
  }
  struct Case {
    const char* what;
    std::string data, sig;
    const char* message_part;
  };
  const Case cases[] = {
      {"signed by another key", package, file("pkg.other.minisig"), "другим ключом"},
      {"altered file, pre-hashed", altered, pre, "не совпадает"},
      {"altered file, legacy", altered, legacy, "не совпадает"},
      {"truncated file", package.substr(0, package.size() - 1), pre, "не совпадает"},
      {"altered trusted comment", package, replace_line(pre, 2, "trusted comment: kestrune 9.9.9"),
       "Доверенный комментарий"},
      {"truncated signature", package, pre.substr(0, pre.size() - 30), "повреждена"},
      {"signature without its last two lines", package, replace_line(pre, 2, "").substr(0, pre.find("trusted")),
       "повреждена"},
      {"empty signature", package, "", "повреждена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      verify_minisign(maker_key(), c.data, c.sig);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  // The other key itself verifies its own signature, so the refusal above is the key's doing.
  EXPECT_NO_THROW(verify_minisign(parse_minisign_key(file("other.pub")), package, file("pkg.other.minisig")));
  // A signature made with the other key but relabelled with the maker's key id still fails.
  std::string maker_id_line;
  {
    std::istringstream in(pre);
    std::getline(in, maker_id_line);
    std::getline(in, maker_id_line);
  }
  std::string raw_other = base64_decode_for_tests(sig_line_of_other);
  std::string raw_maker = base64_decode_for_tests(maker_id_line);
  raw_other.replace(2, 8, raw_maker.substr(2, 8));
  std::string forged = replace_line(file("pkg.other.minisig"), 1, base64_encode_for_tests(raw_other));
  EXPECT_THROW(verify_minisign(maker_key(), package, forged), UpdateError);
}

TEST(MinisignKeyText, MalformedKeysAreRefused) {
  for (const char* text : {"", "RWQ", "untrusted comment: x\nnot base64 !!\n", "bm90IGEga2V5"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_minisign_key(text), UpdateError);
  }
}
