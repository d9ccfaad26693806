#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fs_ops.h"

using namespace kestrune;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* d = g_dir_make_tmp("kestrune-fs-XXXXXX", nullptr);
    dir_ = d;
    g_free(d);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int entries() const {
    GDir* d = g_dir_open(dir_.c_str(), 0, nullptr);
    int n = 0;
    while (g_dir_read_name(d)) ++n;
    g_dir_close(d);
    return n;
  }
  std::string dir_;
};

}  // namespace

TEST_F(TempDir, WriteReadExistsAndNestedFolders) {
  std::string folder = path("Kestrune/gpx/архив");
  EXPECT_FALSE(fs::exists(folder));
  fs::create_dir_all(folder);
  fs::create_dir_all(folder);  // again: no error
  EXPECT_TRUE(fs::exists(folder));
  std::string file = folder + "/трек ё.gpx";
  fs::write_atomic(file, "<gpx>Привет</gpx>");
  EXPECT_EQ(fs::read_text(file), "<gpx>Привет</gpx>");
  fs::write_atomic(file, "второй");
  EXPECT_EQ(fs::read_text(file), "второй");
}

TEST_F(TempDir, BytesAreWrittenUnchanged) {
  std::string bytes("\0\x01\xff\xfe\r\n\x1a", 7);
  fs::write_atomic(path("tiles.sqlitedb"), bytes);
  EXPECT_EQ(slurp(path("tiles.sqlitedb")), bytes);
}

TEST_F(TempDir, InvalidUtf8IsReadWithReplacementCharacters) {
  std::ofstream(path("latin1.plt"), std::ios::binary) << "Caf\xe9 ok";
  EXPECT_EQ(fs::read_text(path("latin1.plt")), "Caf\xef\xbf\xbd ok");
}

TEST_F(TempDir, ReplacingKeepsThePermissionsOfTheOldFile) {
  fs::write_atomic(path("session.json"), "{}");
  ASSERT_EQ(g_chmod(path("session.json").c_str(), 0600), 0);
  fs::write_atomic(path("session.json"), "{\"version\":1}");
  struct stat st;
  ASSERT_EQ(stat(path("session.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempDir, FailedWriteLeavesTheOldFileAndNoLeftovers) {
  std::string file = path("session.json");
  fs::write_atomic(file, "old complete document");
  // A file-size limit makes the write itself fail half-way, as a full disk would.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(fs::write_atomic(file, std::string(100000, 'x')), fs::FsError);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(slurp(file), "old complete document");
  EXPECT_EQ(entries(), 1) << "the temporary file is removed";
}

TEST_F(TempDir, FailuresNameThePath) {
  struct Case { const char* what; std::function<void()> call; };
  std::ofstream(path("plain-file")) << "x";
  const Case cases[] = {
      {"read missing", [&] { fs::read_text(path("missing.gpx")); }},
      {"write into missing folder", [&] { fs::write_atomic(path("no/such/dir/a.txt"), "x"); }},
      {"write over a folder", [&] { fs::write_atomic(dir_, "x"); }},
      {"folder under a file", [&] { fs::create_dir_all(path("plain-file/sub")); }},
      {"relative path", [&] { fs::read_text("relative.txt"); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const fs::FsError& e) {
      EXPECT_NE(std::string(e.what()).find("«"), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST_F(TempDir, KillingTheWriterAtAnyMomentLeavesAWholeDocument) {
  // A child rewrites the file with ever-new complete documents; it is killed at varying
  // moments. Every time, what is on disk must be one whole document.
  std::string file = path("session.json");
  auto document = [](int n) { return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(200000 + n % 7919, 'x') + "\"}"; };
  fs::write_atomic(file, document(0));
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 1;; ++n) fs::write_atomic(file, document(n));
    }
    usleep(1000 + round * 1700);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string text = slurp(file);
    int n = std::stoi(text.substr(5));
    EXPECT_EQ(text, document(n)) << "round " << round;
  }
}
