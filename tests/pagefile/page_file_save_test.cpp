// zemtar0's page file saved whole or not at all: a saver killed at any moment leaves the
// whole file or none, and the next save leaves nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "files/files.h"
#include "support/page_file.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Entries;

TEST(Files, KillsDuringSavesLeaveNothingButTheWholeFile) {
  testing::ScratchDir dir;
  const Bytes& page = testing::PageFile();
  const auto target = dir / "PRIME000.pcx";
  std::mt19937 gen(7);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) ReplaceFileAtomically(target, page);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The page file is always absent or whole.
    if (std::filesystem::exists(target)) {
      ASSERT_EQ(testing::ReadBytes(target), page) << "round " << round;
    }
  }
  // The next save leaves the page file alone in the folder.
  ASSERT_TRUE(ReplaceFileAtomically(target, page));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"PRIME000.pcx"});
  EXPECT_EQ(testing::ReadBytes(target), page);
}

}  // namespace
}  // namespace zemtar
