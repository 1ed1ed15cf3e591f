// The lock directory is writable by everyone: what another user put there
// is neither followed nor repeated to the user.
#include "link/port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/pty_peer.h"

namespace vuvi::link {
namespace {

class PortLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(directory_), nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(device.path().c_str(), &status), 0);
    lock_path = std::string(directory_) + "/vuvi-port-" + std::to_string(major(status.st_rdev)) + "-" +
                std::to_string(minor(status.st_rdev)) + ".lock";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string Directory() const { return directory_; }
  bool DirectoryIsEmpty() const { return std::filesystem::is_empty(directory_); }
  dev_t Device() const {
    struct stat status {};
    ::stat(device.path().c_str(), &status);
    return status.st_rdev;
  }

  testing::PtyPeer device;
  std::string lock_path;

 private:
  char directory_[32] = "/tmp/vuvi-locks-XXXXXX";
};

TEST_F(PortLockTest, AHolderIsNamedOnlyWhenTheFileReadsLikeOneOfOurs) {
  const struct {
    const char* content;
    const char* shown;
  } cases[] = {
      {"4711 vuvictl\n", "vuvictl, process 4711"},
      {"4711 \x1b[2Jvuvictl\n", ""},  // terminal control codes
      {"4711 rm -rf ~\n", ""},
      {"47x1 vuvictl\n", ""},
      {" vuvictl\n", ""},
      {"4711 vuvictl", ""},  // cut short
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(lock_path, std::ios::trunc) << c.content;
    const int other = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    PortLock lock;
    std::string holder;
    EXPECT_EQ(lock.Take(device.path(), Directory(), &holder), PortLock::Outcome::Held);
    EXPECT_EQ(holder, c.shown);
    EXPECT_FALSE(lock.Holds());
    ::close(other);
  }
}

TEST_F(PortLockTest, ASymlinkInPlaceOfTheLockFileIsNotFollowed) {
  const std::string victim = Directory() + "/someone-elses-file";
  std::ofstream(victim) << "precious\n";
  std::filesystem::create_symlink(victim, lock_path);

  PortLock lock;
  EXPECT_EQ(lock.Take(device.path(), Directory(), nullptr), PortLock::Outcome::Unavailable);
  EXPECT_FALSE(lock.Holds());
  std::stringstream kept;
  kept << std::ifstream(victim).rdbuf();
  EXPECT_EQ(kept.str(), "precious\n");
}

TEST_F(PortLockTest, TheLockFileIsGoneOnceTheClaimIsReleased) {
  {
    PortLock lock;
    ASSERT_EQ(lock.Take(device.path(), Directory(), nullptr), PortLock::Outcome::Taken);
    EXPECT_TRUE(std::filesystem::exists(lock_path));
    PortLock moved;
    moved = std::move(lock);  // the claim and its file go with it
    EXPECT_TRUE(moved.Holds());
    EXPECT_TRUE(std::filesystem::exists(lock_path));
  }
  EXPECT_TRUE(DirectoryIsEmpty());
}

// The file locked can be removed between our open and our flock by the
// program that held it; that lock claims nothing, and a third program
// would lock a new file of the same name.
TEST_F(PortLockTest, AFileRemovedBeforeItWasLockedIsNotAClaim) {
  std::optional<PortLock> first(std::in_place);
  ASSERT_EQ(first->Take(device.path(), Directory(), nullptr), PortLock::Outcome::Taken);
  int hook_runs = 0;
  PortLock second([&] {
    if (hook_runs++ == 0) first.reset();
  });
  ASSERT_EQ(second.Take(device.path(), Directory(), nullptr), PortLock::Outcome::Taken);
  EXPECT_EQ(hook_runs, 2);  // the first file was lost, the second taken

  PortLock third;
  std::string holder;
  EXPECT_EQ(third.Take(device.path(), Directory(), &holder), PortLock::Outcome::Held);
  EXPECT_NE(holder.find(std::to_string(::getpid())), std::string::npos) << holder;
}

// A port listing takes a shared lock on a file left behind, for a moment:
// an open that meets that moment still takes the port.
TEST_F(PortLockTest, ALookAtTheHolderDoesNotMakeTheOpenFail) {
  std::ofstream(lock_path) << "4711 vuvictl\n";  // left by a program killed
  std::thread lister;
  PortLock lock([&] {
    if (lister.joinable()) return;
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    lister = std::thread([fd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::close(fd);
    });
  });
  std::string holder;
  const PortLock::Outcome outcome = lock.Take(device.path(), Directory(), &holder);
  if (lister.joinable()) lister.join();
  EXPECT_EQ(outcome, PortLock::Outcome::Taken) << holder;
}

TEST_F(PortLockTest, ClaimsRacingToTakeAndReleaseNeverOverlap) {
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> racers;
  for (int t = 0; t < 4; ++t) {
    racers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        PortLock lock;
        if (lock.Take(device.path(), Directory(), nullptr) != PortLock::Outcome::Taken) continue;
        ++taken;
        if (++holders > 1) ++overlaps;
        std::this_thread::yield();
        --holders;
      }
    });
  }
  for (auto& racer : racers) racer.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(taken.load(), 0);
  EXPECT_TRUE(DirectoryIsEmpty());
}

TEST_F(PortLockTest, TheHolderIsFoundWithoutTakingTheClaim) {
  EXPECT_EQ(PortLockHolder(Device(), Directory()), std::nullopt);  // no file

  std::ofstream(lock_path) << "4711 vuvictl\n";  // left by a program killed
  EXPECT_EQ(PortLockHolder(Device(), Directory()), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(lock_path));
  std::filesystem::remove(lock_path);

  PortLock lock;
  ASSERT_EQ(lock.Take(device.path(), Directory(), nullptr), PortLock::Outcome::Taken);
  const auto holder = PortLockHolder(Device(), Directory());
  ASSERT_TRUE(holder.has_value());
  EXPECT_NE(holder->find("process " + std::to_string(::getpid())), std::string::npos) << *holder;
  // Looking did not disturb it.
  PortLock other;
  EXPECT_EQ(other.Take(device.path(), Directory(), nullptr), PortLock::Outcome::Held);
}

}  // namespace
}  // namespace vuvi::link
