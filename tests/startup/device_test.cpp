#include "frontend/device.h"

#include <gtest/gtest.h>

#include <utility>

namespace vuvi::frontend {
namespace {

TEST(PortNames, FollowTheTableAndMapToLinuxDevices) {
  const std::pair<std::int16_t, const char*> table[] = {{1, "com1"}, {2, "COM2"}, {3, "com3"}, {4, "com4"},
                                                        {0, "com1"}, {5, "com1"}, {-1, "com1"}};
  for (auto [number, name] : table) EXPECT_EQ(PortDeviceName(number), name) << number;

  EXPECT_EQ(DevicePathForName("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DevicePathForName("com1"), "/dev/ttyS0");
  EXPECT_EQ(DevicePathForName("Com4"), "/dev/ttyS3");
  EXPECT_EQ(DevicePathForName("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePathForName("com"), "com");
  EXPECT_EQ(DevicePathForName("com0"), "com0");
  EXPECT_EQ(DevicePathForName("com2x"), "com2x");
  EXPECT_EQ(PortDevicePath(2), "/dev/ttyS1");
}

}  // namespace
}  // namespace vuvi::frontend
