/*
 * Checks how a port number or name becomes a Linux device path, and which source wins when several
 * name a device. Expected results sit in tables, so a new case is usually one more row.
 */
#include "frontend/device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vuvi::frontend {
namespace {

TEST(PortNames, FollowTheTableAndMapToLinuxDevices) {
  // Numbers outside 1 to 4 fall back to com1. Port 2 alone is spelt in capitals, and the
  // comparison is exact.
  const std::pair<std::int16_t, const char*> table[] = {{1, "com1"}, {2, "COM2"}, {3, "com3"}, {4, "com4"},
                                                        {0, "com1"}, {5, "com1"}, {-1, "com1"}};
  for (auto [number, name] : table) EXPECT_EQ(PortDeviceName(number), name) << number;

  EXPECT_EQ(DevicePathForName("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DevicePathForName("com1"), "/dev/ttyS0");
  EXPECT_EQ(DevicePathForName("Com4"), "/dev/ttyS3");
  EXPECT_EQ(DevicePathForName("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePathForName("com"), "com");
  // A zero comes back unchanged here, though port number 0 falls back to com1 above.
  EXPECT_EQ(DevicePathForName("com0"), "com0");
  EXPECT_EQ(DevicePathForName("com2x"), "com2x");
  EXPECT_EQ(PortDevicePath(2), "/dev/ttyS1");
}

// One meaning in every program: the window's VUVI_PORT=COM3 opens what
// vuvictl's does.
TEST(DeviceChoice, PortOptionBeatsEnvironmentBeatsCom2AndComNamesMapEverywhere) {
  struct Case {
    std::optional<std::string> option, env;
    const char* device;
  };
  // An empty environment value counts as unset, so it too ends at COM2's /dev/ttyS1.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/dev/ttyS1"},     {std::nullopt, "", "/dev/ttyS1"},
      {std::nullopt, "/dev/ttyUSB3", "/dev/ttyUSB3"}, {"/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyACM0"},
      {"COM1", std::nullopt, "/dev/ttyS0"},           {std::nullopt, "com4", "/dev/ttyS3"},
      {std::nullopt, "COM3", "/dev/ttyS2"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseDevicePath(c.option, c.env), c.device);
}

}  // namespace
}  // namespace vuvi::frontend
