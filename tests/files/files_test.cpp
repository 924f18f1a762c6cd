// Files written whole or not at all: stale temporaries, the mode of a new file, the
// errors named, and bounded reads.
#include "files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace zemtar {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Entries;

TEST(Files, StaleTemporariesGoButThoseInUseAndOthersStay) {
  testing::ScratchDir dir;
  for (const char* name : {".PRIME000.pcx.a1B2c3", ".PRIME000.pcx.zzzzzz", ".PRIME000.pcx.held00", ".PRIME000.pcx.x",
                           ".OTHER.pcx.a1B2c3", ".prime007.pcx.zemtar-a1B2c3", ".x.png.zemtar-held00", "notes.txt"}) {
    testing::WriteBytes(dir / name, {1, 2});
  }
  // Just made by a writer that has not locked it yet.
  testing::WriteBytes(dir / ".y.png.zemtar-fresh0", {});
  // Other writers still hold these.
  const FileHandle held(::open((dir / ".PRIME000.pcx.held00").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  const FileHandle held_too(::open((dir / ".x.png.zemtar-held00").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held_too.Get(), LOCK_EX), 0);
  ASSERT_TRUE(ReplaceFileAtomically(dir / "PRIME000.pcx", Bytes{9}));
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{".OTHER.pcx.a1B2c3", ".PRIME000.pcx.held00", ".PRIME000.pcx.x", ".x.png.zemtar-held00",
                                      ".y.png.zemtar-fresh0", "PRIME000.pcx", "notes.txt"}));
}

TEST(Files, NewFileTakesTheModeOfTheUmaskAndReplacesTheOld) {
  testing::ScratchDir dir;
  const mode_t saved = ::umask(027);
  const bool first = ReplaceFileAtomically(dir / "a", Bytes{1, 2, 3});
  const bool second = ReplaceFileAtomically(dir / "a", Bytes{4});
  ::umask(saved);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(testing::ReadBytes(dir / "a"), Bytes{4});
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640U);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a"});
}

TEST(Files, ErrorsAreNamed) {
  testing::ScratchDir dir;
  std::string error;
  EXPECT_FALSE(ReplaceFileAtomically(dir / "missing" / "a", Bytes{1}, &error));
  EXPECT_NE(error.find("missing/a"), std::string::npos) << error;
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(ReplaceFileAtomically(dir / "folder", Bytes{1}, &error));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"folder"});
  // Nothing but a regular file is replaced, also behind a link.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/null", dir / "null");
  for (const char* name : {"pipe", "null"}) {
    EXPECT_FALSE(ReplaceFileAtomically(dir / name, Bytes{1}, &error)) << name;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "null"));
  std::filesystem::remove(dir / "pipe");
  std::filesystem::remove(dir / "null");

  Bytes data;
  testing::WriteBytes(dir / "big", Bytes(1000, 7));
  EXPECT_TRUE(ReadWholeFile(dir / "big", data, 1000));
  EXPECT_EQ(data.size(), 1000U);
  EXPECT_FALSE(ReadWholeFile(dir / "big", data, 999, &error));
  EXPECT_NE(error.find("big"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile(dir / "folder", data, 1000, &error));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(ReadWholeFile(dir / "fifo", data, 1000, &error));  // at once, without a writer
}

}  // namespace
}  // namespace zemtar
