/*
 * Runs the rule that chooses CPU rendering over combinations of device folder and user setting.
 * For each case make_dri builds a folder in a fresh temporary place, the environment variable is
 * set or cleared, and prefer_cpu_rendering_without_gpu runs on that folder. Its return value and
 * the variable are checked first, then composite_without_gl is asked about the same folder. The
 * variable belongs to the whole process, so its value is saved before the loop and put back after
 * it.
 */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "render_mode.h"

using namespace kestrune;

namespace {

// What the device folder holds in a case.
enum class Dri { Missing, Empty, CardOnly, RenderNodeUnopenable, RenderNodeDangling, RenderNode };

struct Case {
  const char* name;
  Dri dri;
  const char* before;  // the variable as the user left it (nullptr: unset)
  const char* after;   // the variable once the rule has run
  bool set_by_rule;
  bool without_gl_compositor;  // composite_without_gl once the rule has run
};

// Builds the folder for a case under a fresh temporary folder; returns the path to pass in.
std::string make_dri(const std::string& root, Dri dri) {
  std::string dir = root + "/dri";
  if (dri == Dri::Missing) return dir;
  g_mkdir(dir.c_str(), 0755);
  switch (dri) {
    case Dri::CardOnly: g_file_set_contents((dir + "/card0").c_str(), "", 0, nullptr); break;
    case Dri::RenderNodeUnopenable:  // a directory cannot be opened for writing, even by root
      g_mkdir((dir + "/renderD128").c_str(), 0755);
      break;
    case Dri::RenderNodeDangling: EXPECT_EQ(symlink((root + "/gone").c_str(), (dir + "/renderD128").c_str()), 0); break;
    case Dri::RenderNode:
      g_file_set_contents((dir + "/card0").c_str(), "", 0, nullptr);
      g_file_set_contents((dir + "/renderD128").c_str(), "", 0, nullptr);
      break;
    default: break;
  }
  return dir;
}

}  // namespace

TEST(RenderMode, CpuRenderingAndNoGlCompositorOnlyWithoutAUsableRenderNodeAndNeverOverTheUsersChoice) {
  // The two expected flags are separate answers. With "1" from the user and no folder, the rule
  // sets nothing (false) but the GL-free compositor is still wanted (true); with the same "1" and
  // a usable node both are false. A user's "0" turns both off even where the folder is empty.
  const Case cases[] = {
      {"no device folder", Dri::Missing, nullptr, "1", true, true},
      {"empty device folder", Dri::Empty, nullptr, "1", true, true},
      {"a card but no render node", Dri::CardOnly, nullptr, "1", true, true},
      {"a render node that cannot be opened", Dri::RenderNodeUnopenable, nullptr, "1", true, true},
      {"a render node whose device is gone", Dri::RenderNodeDangling, nullptr, "1", true, true},
      {"a usable render node", Dri::RenderNode, nullptr, nullptr, false, false},
      {"user asked for GL on a machine without a node", Dri::Empty, "0", "0", false, false},
      {"user asked for CPU on a machine with a node", Dri::RenderNode, "1", "1", false, false},
      {"user asked for CPU where the rule would too", Dri::Missing, "1", "1", false, true},
  };
  const char* saved = g_getenv(kCpuRenderingVariable);
  // Copied because the pointer from g_getenv may not survive the g_setenv and g_unsetenv calls in
  // the loop.
  std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gchar* root = g_dir_make_tmp("kestrune-dri-XXXXXX", nullptr);
    ASSERT_NE(root, nullptr);
    std::string dri = make_dri(root, c.dri);
    if (c.before) g_setenv(kCpuRenderingVariable, c.before, TRUE);
    else g_unsetenv(kCpuRenderingVariable);

    EXPECT_EQ(prefer_cpu_rendering_without_gpu(dri), c.set_by_rule);
    const char* now = g_getenv(kCpuRenderingVariable);
    if (c.after) EXPECT_STREQ(now, c.after);
    else EXPECT_EQ(now, nullptr);
    EXPECT_EQ(composite_without_gl(dri), c.without_gl_compositor);

    std::string cmd = std::string("rm -rf '") + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    g_free(root);
  }
  if (saved) g_setenv(kCpuRenderingVariable, saved_value.c_str(), TRUE);
  else g_unsetenv(kCpuRenderingVariable);
}
