// A program's claim on a serial device, staked before the device is opened.
// Opening a tty raises RTS and DTR (the kernel does it in open(), for root
// also when the device then turns out to be held, since TIOCEXCL does not
// stop root): a second vuvi or vuvictl that opened the device only to find
// it taken would key the bus under the program using it. So each device has
// a lock file, named by its device number, locked with flock(2) for as long
// as its port is open, and naming the holder for the next program's message.
// The file is removed again when the port is released.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace vuvi::link {

// Where the lock files live, as for other programs that share devices.
inline constexpr char kPortLockDirectory[] = "/run/lock";

class PortLock {
 public:
  enum class Outcome {
    Taken,        // this object holds the claim until it is destroyed
    Held,         // another process holds it
    Unavailable,  // no claim can be made here: not a device, no usable directory
  };

  PortLock() = default;
  // A seam for tests: after_open runs in Take between opening the lock file
  // and locking it, where another program may release and remove it.
  explicit PortLock(std::function<void()> after_open) : after_open_(std::move(after_open)) {}
  ~PortLock();
  PortLock(PortLock&& other) noexcept;
  PortLock& operator=(PortLock&& other) noexcept;
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // For Held, *holder says who holds it ("vuvictl, process 4711") where the
  // lock file tells, else it is left empty.
  Outcome Take(const std::string& device_path, const std::string& directory, std::string* holder);

  bool Holds() const { return fd_ >= 0; }

 private:
  void Release();
  int fd_ = -1;
  std::string path_;  // of the file locked, while held
  std::function<void()> after_open_;
};

// The lock file of the device with this number.
std::string PortLockPath(const std::string& directory, dev_t device);

// Who holds the claim on a device, without taking it: nothing when no one
// does, else the holder as Take names it ("" where the file does not tell).
std::optional<std::string> PortLockHolder(dev_t device, const std::string& directory);

}  // namespace vuvi::link
