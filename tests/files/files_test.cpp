// Files written whole or not at all: stale temporaries, the mode of a new file, the
// errors named, and bounded reads.
#include "files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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

// A killed merge leaves its temporary with SQLite's files beside it: they go with it,
// and those whose temporary is gone go too; a live writer's, and others, stay.
TEST(Files, TheFilesBesideAStaleTemporaryGoWithIt) {
  testing::ScratchDir dir;
  const std::vector<std::string> suffixes = {"", "-wal", "-shm", "-journal"};
  for (const std::string& suffix : suffixes) {
    testing::WriteBytes(dir / (".out.sqlite.zemtar-kill00" + suffix), {1, 2});  // killed: nobody holds it
    testing::WriteBytes(dir / (".out.sqlite.zemtar-held00" + suffix), {1, 2});  // a merge under way
    testing::WriteBytes(dir / (".out.sqlite.zemtar-fresh0" + suffix), {});      // just made, not locked yet
    testing::WriteBytes(dir / ("atlas.sqlite" + suffix), {1, 2});               // an index and its own files
  }
  // Left by a sweep that took the temporary alone.
  testing::WriteBytes(dir / ".out.sqlite.zemtar-gone00-wal", {1, 2});
  testing::WriteBytes(dir / ".out.sqlite.zemtar-gone00-shm", {1, 2});
  // Not of our making, or not a file of its own.
  testing::WriteBytes(dir / ".out.sqlite.zemtar-wal", {1, 2});
  testing::WriteBytes(dir / "elsewhere", {1, 2});
  std::filesystem::create_symlink("elsewhere", dir / ".out.sqlite.zemtar-link00-wal");
  std::filesystem::create_directory(dir / ".out.sqlite.zemtar-dir000-wal");
  const FileHandle held(::open((dir / ".out.sqlite.zemtar-held00").c_str(), O_RDONLY));
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  ASSERT_TRUE(ReplaceFileAtomically(dir / "other.png", Bytes{9}));
  std::vector<std::string> left = {".out.sqlite.zemtar-dir000-wal", ".out.sqlite.zemtar-link00-wal", ".out.sqlite.zemtar-wal",
                                   "elsewhere", "other.png"};
  for (const std::string& suffix : suffixes) {
    for (const char* stem : {".out.sqlite.zemtar-held00", ".out.sqlite.zemtar-fresh0", "atlas.sqlite"})
      left.push_back(stem + suffix);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries(dir.path()), left);
  EXPECT_EQ(testing::ReadBytes(dir / "elsewhere"), (Bytes{1, 2}));
}

// Whatever came to the place of a file between the writer's check and its rename:
// a regular file (or a link to one) is replaced, anything else stays as it was.
TEST(Files, WhatComesInPlaceMeanwhileIsReplacedOnlyWhenItIsAFile) {
  struct Case {
    const char* name;
    void (*make)(const std::filesystem::path& at, const std::filesystem::path& dir);
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const std::filesystem::path&, const std::filesystem::path&) {}, true},
      {"a file", [](const std::filesystem::path& at, const std::filesystem::path&) { testing::WriteBytes(at, {1}); }, true},
      {"a link to a file",
       [](const std::filesystem::path& at, const std::filesystem::path& dir) {
         testing::WriteBytes(dir / "target", {1});
         std::filesystem::create_symlink("target", at);
       },
       true},
      {"a folder",
       [](const std::filesystem::path& at, const std::filesystem::path&) {
         std::filesystem::create_directory(at);
         testing::WriteBytes(at / "inside", {1});
       },
       false},
      {"a FIFO", [](const std::filesystem::path& at, const std::filesystem::path&) { ::mkfifo(at.c_str(), 0600); }, false},
      {"a link to a folder",
       [](const std::filesystem::path& at, const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir / "folder");
         std::filesystem::create_symlink("folder", at);
       },
       false},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    const std::filesystem::path at = dir / "out.png";
    const std::filesystem::path temp = dir / ".out.png.zemtar-test00";
    testing::WriteBytes(temp, {7, 7});
    c.make(at, dir.path());
    const std::filesystem::file_type before = std::filesystem::symlink_status(at).type();
    std::string error;
    EXPECT_EQ(MoveIntoPlace(temp, at, &error), c.replaced) << c.name << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp))) << c.name;
    if (c.replaced) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at))) << c.name;
      EXPECT_EQ(testing::ReadBytes(at), (Bytes{7, 7})) << c.name;
    } else {
      EXPECT_EQ(error, "cannot write " + at.string() + ": not a regular file (it came there while the file was written)");
      EXPECT_EQ(std::filesystem::symlink_status(at).type(), before) << c.name;
      if (before == std::filesystem::file_type::directory) {
        EXPECT_EQ(testing::ReadBytes(at / "inside"), (Bytes{1}));
      }
    }
  }
}

// Many processes replace one file at once, each sweeping the folder at its first write:
// a sweep may take the old file from the name it was exchanged to before its writer
// looked at it. Every write lands and says so: each writer succeeds (the file is
// always a regular one), the file is one writer's whole, and nothing else is left.
TEST(Files, WritersAtOnceEachSucceedWhenTheirWriteLanded) {
  constexpr int kRounds = 30;
  constexpr int kWriters = 16;
  testing::ScratchDir scratch;
  for (int round = 0; round < kRounds; ++round) {
    // A folder of its own each round, which no process has swept yet.
    const std::filesystem::path dir = scratch / ("round" + std::to_string(round));
    std::filesystem::create_directory(dir);
    const std::filesystem::path target = dir / "page.pcx";
    ASSERT_TRUE(ReplaceFileAtomically(target, Bytes(4096, 0xFF)));
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        char c;
        while (::read(start[0], &c, 1) < 0 && errno == EINTR) {
        }
        std::string error;
        const bool ok = ReplaceFileAtomically(target, Bytes(4096, static_cast<std::uint8_t>(w)), &error);
        if (!ok) std::fprintf(stderr, "writer %d: %s\n", w, error.c_str());
        ::_exit(ok ? 0 : 1);
      }
      writers.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);  // all start at once
    int failed = 0;
    for (const pid_t child : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    EXPECT_EQ(failed, 0) << "round " << round << ": writers whose write landed said it failed";
    const Bytes left = testing::ReadBytes(target);
    ASSERT_EQ(left.size(), 4096U) << "round " << round;
    EXPECT_LT(left[0], kWriters) << "round " << round;
    EXPECT_EQ(left, Bytes(4096, left[0])) << "round " << round;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"page.pcx"}) << "round " << round;
    if (failed > 0) break;
  }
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
