// Version order, the update manifest and the rule on update addresses.
#include <gtest/gtest.h>

#include "update_manifest.h"
#include "update_version.h"

using namespace kestrune;

TEST(UpdateVersions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers, so 0.8.10 is above 0.8.9. Missing parts count as zero (1.2 equals
  // 1.2.0), as does a part that is no number (the x in 0.x.1), and what follows a hyphen or space
  // is ignored. The 23-digit part must still come out larger than 1 rather than wrap round.
  const Case cases[] = {
      {"v0.9.0", "0.8.2", 1}, {"0.8.2-rc1", "0.8.2", 0},
      {"v1.2", "1.2.0", 0},   {"1.2.0-beta", "1.2.0", 0},
      {"0.8.10", "0.8.9", 1}, {"0.8.2", "0.9", -1},
      {"V2", "1.99.99", 1},   {" v0.8.2 build7", "0.8.2", 0},
      {"0.x.1", "0.0.1", 0},  {"", "0", 0},
      {"1.0.0.1", "1", 1},    {"99999999999999999999999", "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected);
    // Swapping the arguments must flip the sign, and equal versions must stay at 0.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.expected);
  }
  // Leading spaces and one "v" go, and the text ends at the next space, which drops "(beta)".
  EXPECT_EQ(normalize_version("  v0.9.0 (beta)"), "0.9.0");
  EXPECT_EQ(normalize_version("vv1"), "v1");  // only one "v" goes
}

TEST(UpdateVersions, TheSignedVersionIsTheTrustedCommentsVersionField) {
  struct Case {
    const char* comment;
    std::optional<std::string> expected;
  };
  // Fields are separated by tabs or spaces, and the word must start with "version:", so
  // "oldversion:" does not count. The value loses its "v" but keeps a suffix such as -rc1. An
  // empty value gives no version.
  const Case cases[] = {
      {"version:0.9.0", "0.9.0"},
      {"timestamp:1741168800\tfile:Kestrune-0.9.0-x86_64.AppImage\tversion:v0.9.0", "0.9.0"},
      {"kestrune version:0.9.0-rc1 hashed", "0.9.0-rc1"},
      {"timestamp:1741168800\tfile:Kestrune-0.9.0-x86_64.AppImage\thashed", std::nullopt},  // minisign's default
      {"kestrune 0.9.0", std::nullopt},
      {"version:", std::nullopt},
      {"version:0.9.0 version:0.8.1", std::nullopt},  // which one was meant is unknown
      {"oldversion:0.9.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(signed_version(c.comment), c.expected);
  }
}

TEST(UpdateVersions, OnlyAPackageSignedAsTheOfferedNewerVersionIsInstalled) {
  // The signed 0.9.0 matches the offered v0.9.0 because the leading "v" makes no difference, and
  // it is newer than the installed 0.8.2.
  EXPECT_NO_THROW(check_signed_version("version:0.9.0", "v0.9.0", "0.8.2"));
  struct Case {
    const char* comment;
    const char* offered;
    const char* message;
  };
  // Two conditions are tested: the signed version must be the offered one, and it must be newer
  // than the installed one. 0.9.0-rc1 is refused for 0.9.0 although compare_versions calls such a
  // pair equal, so the match is stricter than the ordering. The last row passes the match, 0.8.2
  // against 0.8.2, and fails only on being newer.
  const Case cases[] = {
      {"version:0.8.1", "0.9.0",
       "Пакет обновления подписан как версия 0.8.1, а предложен как 0.9.0; пакет не установлен"},
      {"version:0.9.0-rc1", "0.9.0",
       "Пакет обновления подписан как версия 0.9.0-rc1, а предложен как 0.9.0; пакет не установлен"},
      {"kestrune update", "0.9.0",
       "Подпись пакета обновления не называет его версию (нет «version:» в доверенном комментарии); пакет не "
       "установлен"},
      {"version:0.8.2", "0.8.2",
       "Пакет обновления (версия 0.8.2) не новее установленной версии 0.8.2; пакет не установлен"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    try {
      check_signed_version(c.comment, c.offered, "0.8.2");
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

namespace {
// The Linux entry comes second, so a reader that simply took the first platform would return the
// Windows address and fail the test.
const char* kFull = R"({"version": "v0.9.0", "notes": "Новое: обновление", "pub_date": "2025-03-05T10:00:00Z",
  "platforms": {"windows-x86_64": {"url": "https://u.example/w.exe", "signature": "c2ln"},
                "linux-x86_64": {"url": "https://u.example/k.AppImage", "signature": "c2lnLWw="}}})";
}

TEST(UpdateManifest, NewerVersionGivesTheOfferForThisSystem) {
  std::optional<UpdateOffer> offer = read_manifest(kFull, "0.8.2");
  ASSERT_TRUE(offer);
  // The offer keeps the version as the manifest writes it, "v" included; the prefix is ignored
  // only when comparing.
  EXPECT_EQ(offer->version, "v0.9.0");
  EXPECT_EQ(offer->date, "2025-03-05T10:00:00Z");
  EXPECT_EQ(offer->body, "Новое: обновление");
  EXPECT_EQ(offer->url, "https://u.example/k.AppImage");
  EXPECT_EQ(offer->signature, "c2lnLWw=");

  // A wrongly typed date or empty notes do not spoil the offer: these two fields are optional,
  // unlike the version, url and signature.
  offer = read_manifest(R"({"version": "0.9.0", "pub_date": 20250305, "notes": "",
    "platforms": {"linux-x86_64": {"url": "https://u.example/k", "signature": "s"}}})",
                        "0.8.2");
  ASSERT_TRUE(offer);
  EXPECT_FALSE(offer->date);  // not a text
  EXPECT_FALSE(offer->body);  // empty notes are no notes
}

TEST(UpdateManifest, SameOrOlderVersionIsNoUpdateEvenWithoutOurPlatform) {
  EXPECT_FALSE(read_manifest(kFull, "0.9.0"));
  // The version is judged before the platforms: 0.8.2-rc1 counts as equal to 0.8.2, so the empty
  // platform list is no error. The same gap in a newer manifest is an error, as the next test
  // shows.
  EXPECT_FALSE(read_manifest(R"({"version": "0.8.2-rc1", "platforms": {}})", "0.8.2"));
  EXPECT_FALSE(read_manifest(R"({"version": "0.8.1"})", "0.8.2"));
}

TEST(UpdateManifest, InvalidManifestsFail) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Where a valid version is given it is 0.9.0, above the installed 0.8.2, so reading goes on to
  // the platforms. An entry without a signature makes the manifest invalid, while a well-formed
  // one for another system gets its own message naming linux-x86_64.
  const Case cases[] = {
      {"", kManifestInvalid},
      {"<html>502</html>", kManifestInvalid},
      {"[1,2]", kManifestInvalid},
      {R"({"platforms": {}})", kManifestInvalid},
      {R"({"version": 9, "platforms": {}})", kManifestInvalid},
      {R"({"version": "0.9.0"})", kManifestInvalid},
      {R"({"version": "0.9.0", "platforms": {"linux-x86_64": {"url": "https://u/k"}}})", kManifestInvalid},
      {R"({"version": "0.9.0", "platforms": {"darwin-aarch64": {"url": "https://u/k", "signature": "s"}}})",
       "нет пакета для этой системы (linux-x86_64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_manifest(c.text, "0.8.2");
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(UpdateAddresses, OnlyHttpsOrLoopbackHttpInTests) {
  // A trailing slash on the base address must not produce a double slash in the result.
  EXPECT_EQ(manifest_url("https://upd.example/"), "https://upd.example/releases/latest.json");
  EXPECT_EQ(manifest_url("https://upd.example/feed"), "https://upd.example/feed/releases/latest.json");
  struct Case {
    const char* url;
    bool test_mode;
    bool allowed;
  };
  const Case cases[] = {
      {"https://upd.example/x", false, true},
      {"HTTPS://upd.example/x", false, true},
      {"http://upd.example/x", false, false},
      {"http://127.0.0.1:8080/x", false, false},
      {"http://127.0.0.1:8080/x", true, true},
      {"http://[::1]:8080/x", true, true},
      {"http://10.0.0.1/x", true, false},
      {"http://127.0.0.1.evil.example/x", true, false},
      {"ftp://upd.example/x", false, false},
      {"file:///tmp/x", true, false},
      {"", false, false},
      {"https://", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.allowed) EXPECT_NO_THROW(check_update_url(c.url, c.test_mode, "Адрес"));
    else EXPECT_THROW(check_update_url(c.url, c.test_mode, "Адрес"), UpdateError);
  }
}
