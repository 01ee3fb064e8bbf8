// The programs as `cmake --install` lays them out: installed into a fresh
// prefix and run from there with the build and source folders out of sight,
// so nothing they need may come from either.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

#include "base/ini_file.h"
#include "channels/device_access.h"
#include "channels/usb_hid.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using test::TChildProcess;
using ::testing::HasSubstr;

constexpr int kHangMs = 120000;

// Every file below folder, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs program in a mount namespace of its own in which the build and the
// source folders are empty. Root may make one; anyone else asks for a user
// namespace, where the kernel allows them.
void StartWithoutBuildFolders(TChildProcess& child, const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {}) {
  std::vector<std::string> line;
  if (::geteuid() != 0) line = {"--user", "--map-root-user"};
  const std::vector<std::string> hide = {"--mount",
                                         "/bin/sh",
                                         "-c",
                                         "mount -t tmpfs hidden \"$1\" && mount -t tmpfs hidden \"$2\" && shift 2 && exec \"$@\"",
                                         "sh",
                                         VORNIX_BUILD_DIR,
                                         VORNIX_SOURCE_DIR,
                                         program};
  line.insert(line.end(), hide.begin(), hide.end());
  line.insert(line.end(), args.begin(), args.end());
  ASSERT_TRUE(child.Start("/usr/bin/unshare", line, env));
}

class InstalledTree : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new test::TTempDir;
    TChildProcess install;
    ASSERT_TRUE(install.Start(VORNIX_CMAKE, {"--install", VORNIX_BUILD_DIR, "--prefix", Prefix()}));
    ASSERT_TRUE(install.Wait(kHangMs));
    ASSERT_EQ(install.ExitCode(), 0) << install.Err();
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Prefix() { return Dir->File("usr"); }
  static std::string Installed(const std::string& file) { return Prefix() + "/" + file; }

  // Runs an installed program to its end.
  static TChildProcess& Run(TChildProcess& child, const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
    StartWithoutBuildFolders(child, Installed("bin/" + program), args, env);
    EXPECT_TRUE(child.Wait(kHangMs)) << program << " did not end";
    return child;
  }

  static test::TTempDir* Dir;
};

test::TTempDir* InstalledTree::Dir = nullptr;

TEST_F(InstalledTree, RunsWithTheBuildFolderOutOfSight) {
  // Each folder is empty, or gone with the folder it was in.
  TChildProcess look;
  StartWithoutBuildFolders(look, "/bin/sh",
                           {"-c", "for d; do [ ! -e \"$d\" ] || ls -A \"$d\"; done", "sh", VORNIX_BUILD_DIR, VORNIX_SOURCE_DIR});
  ASSERT_TRUE(look.Wait(kHangMs));
  EXPECT_EQ(look.ExitCode(), 0) << look.Err();
  EXPECT_EQ(look.Out(), "");
}

TEST_F(InstalledTree, HoldsEveryFileInTheDebianLayout) {
  const std::vector<std::string> expected = {
      "bin/VornixSuite32",
      "bin/vornix",
      "lib/udev/rules.d/60-vornixsuite32.rules",
      "lib/vornixsuite32/vornix_channels_qt.so",
      "share/applications/vornixsuite32.desktop",
      "share/bash-completion/completions/vornix",
      "share/doc/vornixsuite32/changelog.gz",
      "share/doc/vornixsuite32/copyright",
      "share/icons/hicolor/scalable/apps/vornixsuite32.svg",
      "share/man/man1/VornixSuite32.1.gz",
      "share/man/man1/vornix.1.gz",
      "share/vornixsuite32/Vornix32Hex.dll",
  };
  // The interface maker's files are many; the maker's own listing checks them.
  const std::string interfaces = "share/vornixsuite32/Interfaces/";
  std::vector<std::string> files = FilesBelow(Prefix());
  const auto demo =
      std::stable_partition(files.begin(), files.end(), [&](const std::string& f) { return f.rfind(interfaces, 0) != 0; });
  EXPECT_GE(files.end() - demo, 2);
  files.erase(demo, files.end());
  EXPECT_EQ(files, expected);
}

TEST_F(InstalledTree, TheCommandLineRunsWithItsContainerAndItsModule) {
  test::TTempDir home;
  {
    TChildProcess vornix;
    Run(vornix, "vornix", {"--version"});
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
    EXPECT_EQ(vornix.Out(), "VornixSuite32 32.8.1.2\n");
  }
  {
    TChildProcess vornix;
    Run(vornix, "vornix", {"--home", home.Path(), "firmware", "list"});
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
    EXPECT_THAT(vornix.Out(), HasSubstr("32.8")) << "the container's images are listed";
  }
  {
    TChildProcess vornix;
    Run(vornix, "vornix", {"--home", home.Path(), "--json", "folders"});
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
    EXPECT_EQ(nlohmann::json::parse(vornix.Out(), nullptr, false).value("data", ""), Installed("share/vornixsuite32/"));
  }
  {
    TChildProcess vornix;
    Run(vornix, "vornix", {"--home", home.Path(), "--json", "avr", "files", "--board", "0", "--kind", "4way"});
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
    EXPECT_THAT(vornix.Out(), HasSubstr("\"4wArduino_m328p_16_demo.hex\"")) << "the interface files are installed";
  }
  {
    // The port list needs the Qt module from lib/vornixsuite32.
    TChildProcess vornix;
    Run(vornix, "vornix", {"--home", home.Path(), "--json", "ports"});
    EXPECT_EQ(vornix.ExitCode(), 0) << vornix.Err();
    EXPECT_THAT(vornix.Out(), HasSubstr("\"sim:fc\""));
  }
}

// Nothing under the prefix is written: an installed program's settings go to
// the user's folders, or to the home given.
TEST_F(InstalledTree, TheWindowStartsAndWritesNothingUnderThePrefix) {
  const std::vector<std::string> before = FilesBelow(Prefix());
  test::TTempDir home;
  {
    TChildProcess window;
    Run(window, "VornixSuite32", {"--home", home.File("given"), "--quit-after", "300"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(window.ExitCode(), 0) << window.Err();
    TIniFile settings(home.File("given/Settings/VornixSuite32.ini"));
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.ReadInteger("frmVornixSuiteMain", "WindowState", -1), 0) << "the main window was shown";
  }
  {
    TChildProcess window;
    Run(window, "VornixSuite32", {"--quit-after", "300"},
        {"QT_QPA_PLATFORM=offscreen", "VORNIX_HOME=", "HOME=" + home.File("user"), "XDG_CONFIG_HOME=", "XDG_DATA_HOME="});
    EXPECT_EQ(window.ExitCode(), 0) << window.Err();
    EXPECT_TRUE(fs::exists(home.File("user/.config/VornixSuite32/VornixSuite32.ini")));
  }
  EXPECT_EQ(FilesBelow(Prefix()), before);
}

TEST_F(InstalledTree, TheManualPagesAndTheCompletionComeFromThePrograms) {
  TChildProcess man;
  ASSERT_TRUE(man.Start("/bin/sh", {"-c", "gzip -dc \"$1\"", "sh", Installed("share/man/man1/vornix.1.gz")}));
  ASSERT_TRUE(man.Wait(kHangMs));
  EXPECT_THAT(man.Out(), HasSubstr("completion bash"));
  EXPECT_THAT(man.Out(), HasSubstr("VORNIX_HOME"));
  std::ifstream completion(Installed("share/bash-completion/completions/vornix"));
  std::stringstream text;
  text << completion.rdbuf();
  EXPECT_THAT(text.str(), HasSubstr("complete -o filenames -F _vornix vornix"));
}

// The rules give the user the linker the program opens, under the name the
// permission message gives.
TEST(UdevRules, GiveTheSeatTheLinkerThatTheProgramOpens) {
  std::ifstream file(std::string(VORNIX_SOURCE_DIR) + "/packaging/" + kUdevRulesFileName);
  ASSERT_TRUE(file) << kUdevRulesFileName;
  char ids[80];
  std::snprintf(ids, sizeof ids, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"", kFVTLinkerVendor,
                kFVTLinkerProduct);
  bool found = false;
  for (std::string line; std::getline(file, line);)
    if (line.rfind("KERNEL==\"hidraw*\"", 0) == 0 && line.find(ids) != std::string::npos) found = true;
  EXPECT_TRUE(found) << ids;
}

} // namespace
} // namespace vornix
