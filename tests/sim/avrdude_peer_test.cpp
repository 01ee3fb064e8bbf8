// avrdude, an STK500 client written elsewhere, programs the simulated boards
// over a pseudo-terminal at the boards' pace: what it sends beyond our own
// clients must be answered as a real board would.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>

#include "sim/pty_host.h"
#include "sim/sim_stk500v1.h"
#include "sim/sim_stk500v2.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

bool HaveAvrdude() { return std::system("command -v avrdude >/dev/null 2>&1") == 0; }

struct TPeerCase {
  const char* Programmer;
  const char* Part;
  std::shared_ptr<TSimArduinoBoard> Board;
};

class AvrdudePeer : public ::testing::TestWithParam<int> {};

TEST_P(AvrdudePeer, WritesAndReadsBackAnImage) {
  if (!HaveAvrdude())
    GTEST_SKIP() << "avrdude is not installed (scripts/setup installs it): the simulated boards are not "
                    "checked by an independent client";
  const TPeerCase c = GetParam() == 1 ? TPeerCase{"arduino", "m328p", std::make_shared<TSimStk500v1>("m328p")}
                                      : TPeerCase{"wiring", "m2560", std::make_shared<TSimStk500v2>("m2560")};
  test::TTempDir dir;
  TBytes image(300);
  std::mt19937 random(GetParam());
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  {
    std::ofstream file(dir.File("image.bin"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  TPtyHost host(c.Board, {}, true);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  // Writing verifies by reading the image back; the time-out only catches a hang.
  const std::string command = std::string("timeout 120 avrdude -c ") + c.Programmer + " -p " + c.Part + " -P " +
                              host.SlavePath() + " -b 115200 -U flash:w:" + dir.File("image.bin") + ":r >" +
                              dir.File("avrdude.log") + " 2>&1";
  const int status = std::system(command.c_str());
  host.Stop();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFileText(dir.File("avrdude.log"));
  const TBytes flash = c.Board->Flash();
  EXPECT_EQ(TBytes(flash.begin(), flash.begin() + 300), image);
  EXPECT_THAT(test::ReadFileText(dir.File("avrdude.log")), ::testing::HasSubstr("300 bytes of flash verified"));
}

INSTANTIATE_TEST_SUITE_P(Boards, AvrdudePeer, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return info.param == 1 ? "V1Arduino" : "V2Wiring"; });

} // namespace
} // namespace vornix
