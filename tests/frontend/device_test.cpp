/*
 * Checks how a port is named and chosen: a port number becomes a COM name, a COM name becomes a
 * Linux device path, and the --port option, VUVI_PORT and the default are weighed against each
 * other. The last step gives both a path and its source, and the path has been through the COM
 * mapping.
 */
#include "frontend/device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace vuvi::frontend {
namespace {

TEST(PortNames, FollowTheTableAndMapToLinuxDevices) {
  // Numbers outside 1 to 4 fall back to com1. The comparison is exact, so the upper case of COM2
  // counts.
  const std::pair<std::int16_t, const char*> table[] = {{1, "com1"}, {2, "COM2"}, {3, "com3"}, {4, "com4"},
                                                        {0, "com1"}, {5, "com1"}, {-1, "com1"}};
  for (auto [number, name] : table) EXPECT_EQ(PortDeviceName(number), name) << number;

  // Case doesn't matter, and COMn becomes ttyS(n-1). Anything that isn't wholly such a name, like
  // com0 or com2x, comes back unchanged as a path.
  EXPECT_EQ(DevicePathForName("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DevicePathForName("com1"), "/dev/ttyS0");
  EXPECT_EQ(DevicePathForName("Com4"), "/dev/ttyS3");
  EXPECT_EQ(DevicePathForName("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePathForName("com"), "com");
  EXPECT_EQ(DevicePathForName("com0"), "com0");
  EXPECT_EQ(DevicePathForName("com2x"), "com2x");
  EXPECT_EQ(PortDevicePath(2), "/dev/ttyS1");
}

// One meaning in every program: the window's VUVI_PORT=COM3 opens what
// vuvictl's does. An empty VUVI_PORT is one left unset: the default port,
// which is what the console rule and the missing-port hint go by.
TEST(DeviceChoice, PortOptionBeatsEnvironmentBeatsCom2AndComNamesMapEverywhere) {
  // Optional, so that a variable not set and one set to nothing can be told apart on the way in;
  // both must end at the default.
  struct Case {
    std::optional<std::string> option, env;
    const char* device;
    PortSource source;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/dev/ttyS1", PortSource::Default},
      {std::nullopt, "", "/dev/ttyS1", PortSource::Default},
      {std::nullopt, "/dev/ttyUSB3", "/dev/ttyUSB3", PortSource::Environment},
      {"/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyACM0", PortSource::Option},
      {"/dev/ttyACM0", "", "/dev/ttyACM0", PortSource::Option},
      {"COM1", std::nullopt, "/dev/ttyS0", PortSource::Option},
      {"COM2", std::nullopt, "/dev/ttyS1", PortSource::Option},
      {std::nullopt, "com4", "/dev/ttyS3", PortSource::Environment},
      {std::nullopt, "COM3", "/dev/ttyS2", PortSource::Environment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option.value_or("(no --port)") + ", VUVI_PORT " + c.env.value_or("(unset)"));
    const ChosenDevice chosen = ChooseDevice(c.option, c.env);
    EXPECT_EQ(chosen.path, c.device);
    // The path alone wouldn't do: --port COM2 and no choice at all both give /dev/ttyS1, and
    // differ only in the source.
    EXPECT_EQ(chosen.source, c.source);
  }
}

}  // namespace
}  // namespace vuvi::frontend
