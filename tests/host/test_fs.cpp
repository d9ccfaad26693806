/*
 * Runs the file functions against a real temporary folder and looks at what they leave on disk:
 * content, permissions, links and leftover temporaries. TempDir makes a fresh folder for each test
 * and deletes it afterwards. Many checks read back with slurp() or stat() and not with the
 * functions under test, so a fault in reading cannot hide one in writing. Some tests bring about
 * real trouble: a file-size limit, a killed child process, or a pipe that would block its reader.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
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
    // GLib allocates the name, so it is copied before being freed.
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
  // Counts hidden names too, since g_dir_read_name() leaves out only "." and "..". A forgotten
  // temporary whose name starts with a dot is therefore noticed.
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
  // The second text is shorter than the first, so any tail left from the old content would show.
  fs::write_atomic(file, "второй");
  EXPECT_EQ(fs::read_text(file), "второй");
}

TEST_F(TempDir, BytesAreWrittenUnchanged) {
  // The length is given because the first byte is a NUL. The line ending and the 0x1A would be
  // altered or cut by a text-mode treatment.
  std::string bytes("\0\x01\xff\xfe\r\n\x1a", 7);
  fs::write_atomic(path("tiles.sqlitedb"), bytes);
  EXPECT_EQ(slurp(path("tiles.sqlitedb")), bytes);
}

TEST_F(TempDir, InvalidUtf8IsReadWithReplacementCharacters) {
  std::ofstream(path("latin1.plt"), std::ios::binary) << "Caf\xe9 ok";
  // 0xE9 would open a three-byte sequence, but a space follows. Only that one byte is replaced,
  // and the text after it survives.
  EXPECT_EQ(fs::read_text(path("latin1.plt")), "Caf\xef\xbf\xbd ok");
}

TEST_F(TempDir, ReplacingKeepsThePermissionsOfTheOldFile) {
  fs::write_atomic(path("session.json"), "{}");
  ASSERT_EQ(g_chmod(path("session.json").c_str(), 0600), 0);
  fs::write_atomic(path("session.json"), "{\"version\":1}");
  struct stat st;
  ASSERT_EQ(stat(path("session.json").c_str(), &st), 0);
  // The mask removes the file type and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempDir, FailedWriteLeavesTheOldFileAndNoLeftovers) {
  std::string file = path("session.json");
  fs::write_atomic(file, "old complete document");
  // A file-size limit makes the write itself fail half-way, as a full disk would.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 4096;
  // By default this signal ends the process; ignored, it lets the write fail with an error that
  // write_atomic() can report.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(fs::write_atomic(file, std::string(100000, 'x')), fs::FsError);
  // Put back at once, because later tests in the same process write files far larger than 4096
  // bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(slurp(file), "old complete document");
  EXPECT_EQ(entries(), 1) << "the temporary file is removed";
}

TEST_F(TempDir, FailuresNameThePath) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  std::ofstream(path("plain-file")) << "x";
  // The faults differ in where they arise: a missing file, a missing parent folder, a folder in
  // the place of a file, a file in the place of a folder, and a path that is not absolute.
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
  // The whole document follows from n, so the expected text can be rebuilt from the number found
  // on disk. The padding grows with n, 200001 characters for 1 and 200002 for 2, so a mixture of
  // two neighbouring documents has the wrong length.
  auto document = [](int n) {
    return "{\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(200000 + n % 7919, 'x') + "\"}";
  };
  fs::write_atomic(file, document(0));
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no end of its own, so the child keeps writing until the signal arrives and
      // does not go on to run the parent's checks.
      for (int n = 1;; ++n) fs::write_atomic(file, document(n));
    }
    // The delay grows from 1 ms in the first round to 33.3 ms in the last, to hit different points
    // of a write.
    usleep(1000 + round * 1700);
    kill(child, SIGKILL);
    int status = 0;
    // Once this returns the child is gone, and nothing changes the file while it is read.
    waitpid(child, &status, 0);
    std::string text = slurp(file);
    // Skips the five characters before the number; stoi stops at the comma. A child killed before
    // its first write leaves the previous document, which is whole as well.
    int n = std::stoi(text.substr(5));
    EXPECT_EQ(text, document(n)) << "round " << round;
  }
}

TEST_F(TempDir, OnlyRegularFilesOfBoundedSizeAreRead) {
  // A pipe nobody writes to, a device without end, a folder: each refused at once, by name.
  ASSERT_EQ(mkfifo(path("pipe.gpx").c_str(), 0600), 0);
  ASSERT_EQ(g_mkdir(path("folder.gpx").c_str(), 0700), 0);
  // A sparse file just over the limit costs no disk.
  { std::ofstream(path("huge.gpx")) << ""; }
  // Makes the empty file one byte longer than the limit, the smallest size that must be refused.
  ASSERT_EQ(truncate(path("huge.gpx").c_str(), static_cast<off_t>(fs::kMaxTextFileBytes) + 1), 0);
  struct Case {
    std::string file, says;
  };
  const Case cases[] = {
      {path("pipe.gpx"), "не обычный файл"}, {"/dev/zero", "не обычный файл"},    {path("folder.gpx"), "это папка"},
      {path("huge.gpx"), "256 МиБ"},         {path("missing.gpx"), "не найдены"},
  };
  for (const Case& c : cases)
    for (auto read : {&fs::read_text, &fs::read_bytes}) {
      try {
        // Function pointers carry no default arguments, so the empty extension list has to be
        // passed here.
        read(c.file, {});
        ADD_FAILURE() << c.file << ": read";
      } catch (const fs::FsError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // Compares the part after the last slash: for /dev/zero the message must contain "zero".
        EXPECT_NE(text.find(c.file.substr(c.file.rfind('/') + 1)), std::string::npos) << "names the file: " << text;
      }
    }
}

TEST_F(TempDir, ExpectedExtensionsAreCheckedBeforeTheFileIsOpened) {
  // A pipe under a wrong extension shows the order of the checks: if the file were examined first,
  // the message would be about its type and not about the expected .gpx.
  ASSERT_EQ(mkfifo(path("notes.txt").c_str(), 0600), 0);
  std::ofstream(path("Трек.GPX")) << "<gpx/>";
  // The extension is matched without regard to case, so .GPX satisfies "gpx".
  EXPECT_EQ(fs::read_text(path("Трек.GPX"), {"gpx", "plt"}), "<gpx/>");
  try {
    fs::read_text(path("notes.txt"), {"gpx"});
    ADD_FAILURE() << "read";
  } catch (const fs::FsError& e) {
    EXPECT_NE(std::string(e.what()).find("ожидается файл .gpx"), std::string::npos) << e.what();
  }
}

TEST_F(TempDir, PathsWithNulAreRefused) {
  // System calls stop at the NUL and would see plain session.json, a different file from the one
  // the whole string names.
  std::string cut = path("session.json") + std::string("\0.evil", 6);
  EXPECT_THROW(fs::write_atomic(cut, "x"), fs::FsError);
  EXPECT_THROW(fs::read_text(cut), fs::FsError);
  EXPECT_THROW(fs::exists(cut), fs::FsError);
  EXPECT_THROW(fs::create_dir_all(cut), fs::FsError);
  EXPECT_EQ(entries(), 0) << "nothing was written under the cut name";
}

TEST_F(TempDir, WritingThroughASymlinkReplacesItsTarget) {
  fs::create_dir_all(path("real"));
  fs::write_atomic(path("real/session.json"), "old");
  ASSERT_EQ(g_chmod(path("real/session.json").c_str(), 0640), 0);
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  ASSERT_EQ(symlink("real/session.json", path("link.json").c_str()), 0);
  ASSERT_EQ(symlink(path("link.json").c_str(), path("link2.json").c_str()), 0);  // a link to a link
  fs::write_atomic(path("link2.json"), "new");
  struct stat st;
  // lstat() describes the link itself, where stat() would follow it to the target. Renaming a new
  // file over the link would turn it into a regular file.
  ASSERT_EQ(lstat(path("link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(lstat(path("link2.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(path("real/session.json")), "new");
  // The target also keeps its mode, although it was written through two links.
  ASSERT_EQ(stat(path("real/session.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A link whose target does not exist yet: the target is created.
  ASSERT_EQ(symlink("real/later.json", path("dangling.json").c_str()), 0);
  fs::write_atomic(path("dangling.json"), "made");
  EXPECT_EQ(slurp(path("real/later.json")), "made");
}

TEST_F(TempDir, HardLinksKeepSharingTheContent) {
  fs::write_atomic(path("a.json"), "old");
  ASSERT_EQ(link(path("a.json").c_str(), path("b.json").c_str()), 0);
  // Renaming a new file into place would give a.json an inode of its own and leave b.json with the
  // old content, so a file with several names must be written in place.
  fs::write_atomic(path("a.json"), "the new and longer content");
  EXPECT_EQ(slurp(path("b.json")), "the new and longer content");
  fs::write_atomic(path("b.json"), "short");
  EXPECT_EQ(slurp(path("a.json")), "short") << "the old longer tail is cut";
  struct stat st;
  ASSERT_EQ(stat(path("a.json").c_str(), &st), 0);
  // Both names still lead to one inode.
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(entries(), 2) << "no temporary left";
}

TEST_F(TempDir, StaleTemporariesOfOurOwnAreRemovedOnTheFirstWrite) {
  auto make = [&](const std::string& name, int minutes_old) {
    std::ofstream(path(name)) << "partial";
    struct utimbuf t;
    // Sets the modification time back, as the age of a leftover is judged by it: 60 minutes is
    // 3600 seconds before now.
    t.actime = t.modtime = time(nullptr) - minutes_old * 60;
    ASSERT_EQ(utime(path(name).c_str(), &t), 0);
  };
  make(".session.json.kestrune-tmp-a1B2c3", 60);  // a crash long ago
  make(".session.json.tmp-Zx09Qw", 60);           // the same from an earlier version
  make(".session.json.kestrune-tmp-d4E5f6", 0);   // perhaps another instance writing now
  make(".notes.tmp", 60);                         // somebody else's
  // This write does the cleaning. Both the name and the age count: the fresh temporary of
  // session.json stays, and so does the old .notes.tmp, which does not follow the pattern.
  fs::write_atomic(path("session.json"), "{}");
  EXPECT_FALSE(g_file_test(path(".session.json.kestrune-tmp-a1B2c3").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(path(".session.json.tmp-Zx09Qw").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(g_file_test(path(".session.json.kestrune-tmp-d4E5f6").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(g_file_test(path(".notes.tmp").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(TempDir, NamesThatAreNotUtf8AreWrittenAndReadByTheirBytes) {
  std::string cp1251 = path("\xD2\xF0\xE5\xEA.plt");  // "Трек" in CP1251
  fs::write_atomic(cp1251, "OziExplorer");
  EXPECT_TRUE(fs::exists(cp1251));
  EXPECT_EQ(fs::read_text(cp1251), "OziExplorer");
  try {
    // The raw bytes of the name cannot go into the message as they are; the ASCII end of the name
    // survives the replacement, so that is what the test looks for.
    fs::read_text(path("\xD2\xF0\xE5\xEA-missing.plt"));
    ADD_FAILURE() << "read";
  } catch (const fs::FsError& e) {
    std::string text = e.what();
    EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << "messages are UTF-8";
    EXPECT_NE(text.find("-missing.plt"), std::string::npos);
  }
}
