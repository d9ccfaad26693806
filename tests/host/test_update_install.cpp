// Replacing the program file, keeping a package that cannot be installed by the user, and the
// download's size and status texts.
#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include "test_files.h"
#include "update_http.h"
#include "update_install.h"

using namespace kestrune;

namespace {

// Gives each test its own empty temporary folder and removes it afterwards. Counting the entries
// lets a test notice a leftover file without knowing its name.
struct InstallDir : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // GLib returns an allocated string, so it is copied into dir and then freed.
    gchar* d = g_dir_make_tmp("kestrune-install-XXXXXX", nullptr);
    dir = d;
    g_free(d);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  // g_dir_read_name leaves out "." and "..", so an empty folder counts 0, while hidden files do
  // count.
  int entries() const {
    int n = 0;
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    while (g_dir_read_name(d)) ++n;
    g_dir_close(d);
    return n;
  }
};

}  // namespace

TEST_F(InstallDir, ReplaceKeepsModeAndThePreviousProgram) {
  std::string target = dir + "/kestrune";
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the next step touches it.
  std::ofstream(target) << "old program";
  // 0750 is not a mode a new file would usually get, so finding it after the replacement shows it
  // was carried over from the old program.
  chmod(target.c_str(), 0750);
  {
    PackageFile package(dir);
    package.write("new ", 4);
    package.write("program", 7);
    package.finish();
    EXPECT_EQ(package.contents(), "new program");
    package.replace(target);
  }
  EXPECT_EQ(read_file(target), "new program");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(read_file(previous_image_path(target)), "old program");
  // The two entries are the new program and the previous image, so no temporary file remains;
  // forgetting the previous image leaves 1.
  EXPECT_EQ(entries(), 2);
  forget_previous_image(target);
  EXPECT_EQ(entries(), 1);
}

TEST_F(InstallDir, AnUnfinishedDownloadLeavesNothingBehind) {
  std::string target = dir + "/kestrune";
  std::ofstream(target) << "old program";
  {
    PackageFile package(dir);
    package.write("half", 4);
  }  // a failure before replace(): the temporary file goes
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(read_file(target), "old program");
  EXPECT_THROW(PackageFile(dir + "/no-such-folder"), UpdateError);
}

TEST_F(InstallDir, APackageThatCannotBeInstalledIsKeptWithItsCommand) {
  // Only the last path segment makes the name: the query, the fragment and the "/rel/../" before
  // it are dropped.
  std::string kept = download_name(dir, "https://u.example/rel/../kestrune_0.9.0_amd64.deb?token=1#x");
  EXPECT_EQ(kept, dir + "/kestrune_0.9.0_amd64.deb");
  {
    PackageFile package(dir);
    package.write("deb", 3);
    package.finish();
    package.keep_as(kept);
  }
  EXPECT_EQ(read_file(kept), "deb");
  // The first name is now taken by the kept package, so a "2-" goes in front and nothing is
  // overwritten.
  EXPECT_EQ(download_name(dir, "https://u.example/kestrune_0.9.0_amd64.deb"), dir + "/2-kestrune_0.9.0_amd64.deb");
  // The last segment is "...", which is not used as a file name, so the fixed name takes its
  // place.
  EXPECT_EQ(download_name(dir, "https://u.example/$(rm -rf ~)/..."), dir + "/kestrune-update");
  std::string text = manual_install_text("/usr/bin/kestrune", kept);
  EXPECT_NE(text.find("Нет прав на замену установленной программы (/usr/bin/kestrune)"), std::string::npos) << text;
  EXPECT_NE(text.find("sudo apt install '" + kept + "'"), std::string::npos) << text;
  // A kept file without a .deb name gets an install command instead of apt. Both paths stand in
  // single quotes, so the space in "k it" does not split the argument.
  EXPECT_NE(manual_install_text("/opt/k/kestrune", "/home/u/Загрузки/k it")
                .find("sudo install -m 755 '/home/u/Загрузки/k it' '/opt/k/kestrune'"),
            std::string::npos);
}

TEST(UpdateDownload, ContentLengthAndStatusTexts) {
  EXPECT_EQ(parse_content_length("10485760"), 10485760u);
  EXPECT_EQ(parse_content_length("+42"), 42u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  // The whole text must be digits after an optional plus, and the 20-digit value exceeds the
  // 64-bit maximum of 18446744073709551615.
  for (const char* bad : {"", "+", "-1", "1e6", "12 ", "0x10", "99999999999999999999"}) {
    EXPECT_FALSE(parse_content_length(bad)) << bad;
  }
  EXPECT_EQ(reason_phrase("HTTP/1.1 404 Not Found", 404), "Not Found");
  EXPECT_EQ(reason_phrase("HTTP/1.1 418 I'm a teapot", 418), "I'm a teapot");
  // An HTTP/2 status line carries no phrase, so the known text for 404 is supplied; 599 has none
  // and gives an empty string.
  EXPECT_EQ(reason_phrase("HTTP/2 404", 404), "Not Found");
  EXPECT_EQ(reason_phrase("HTTP/2 599", 599), "");
}
