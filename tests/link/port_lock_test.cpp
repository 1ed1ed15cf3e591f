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

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace vuvi::link
