/*
 * Checks how a driver's config section becomes Settings, with a map standing in for the section.
 * Each test passes its keys through Read to ReadSettings, then compares the returned fields and
 * the notes gathered on the way. Absent keys give defaults silently, well-written ones replace
 * them, and a bad value costs one warning and leaves the default in force.
 */
#include "lcdproc/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace vuvi::lcdproc {
namespace {

using Section = std::map<std::string, std::string>;

Settings Read(const Section& section, std::vector<Note>& notes) {
  // The lookup keeps a missing key (nullopt) apart from one written with an empty value. The tests
  // below rely on that: an absent Device is silent, an empty one is reported, and an empty KeyMap_
  // entry unmaps its key.
  return ReadSettings("kwelo", [&](const std::string& key) -> std::optional<std::string> {
    auto found = section.find(key);
    if (found == section.end()) return std::nullopt;
    return found->second;
  }, notes);
}

TEST(Settings, WithoutASectionEverythingIsTheDefault) {
  std::vector<Note> notes;
  const Settings settings = Read({}, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(settings.device, "/dev/ttyS1");
  // Tells a port taken by default from one the section names, which the path alone can't show.
  EXPECT_FALSE(settings.device_named);
  EXPECT_FALSE(settings.echo);
  EXPECT_FALSE(settings.reverse);
  EXPECT_EQ(settings.key_poll_interval, std::chrono::milliseconds(100));
  const std::map<std::uint8_t, std::string> keypad = {{0x0D, "Enter"}, {0x1C, "Left"}, {0x1D, "Right"},
                                                      {0x1E, "Up"},    {0x1F, "Down"}, {0x2A, "Escape"}};
  EXPECT_EQ(settings.key_map, keypad);
}

TEST(Settings, TakeWhatIsWrittenWell) {
  std::vector<Note> notes;
  const Settings settings = Read({{"Device", "/dev/serial/by-id/usb-FTDI_A10K-if00-port0"},
                                  {"Echo", "Yes"},
                                  {"Reverse", "on"},
                                  {"KeyPollInterval", "250"},
                                  {"KeyMap_35", "Menu"},
                                  {"KeyMap_1E", "Select"}},
                                 notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(settings.device, "/dev/serial/by-id/usb-FTDI_A10K-if00-port0");
  EXPECT_TRUE(settings.device_named);
  EXPECT_TRUE(settings.echo);
  EXPECT_TRUE(settings.reverse);
  EXPECT_EQ(settings.key_poll_interval, std::chrono::milliseconds(250));
  EXPECT_EQ(settings.key_map.at(0x35), "Menu");
  EXPECT_EQ(settings.key_map.at(0x1E), "Select");
  // KeyMap_ entries are laid over the default map, their suffix read as hex, so a key not
  // mentioned keeps its name.
  EXPECT_EQ(settings.key_map.at(0x1F), "Down");
}

TEST(Settings, AnEmptyKeyMapTakesTheKeysNameAway) {
  std::vector<Note> notes;
  const Settings settings = Read({{"KeyMap_2A", ""}, {"KeyMap_31", ""}}, notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(settings.key_map.count(0x2A), 0u) << "a default key unmapped";
  EXPECT_EQ(settings.key_map.count(0x31), 0u);
  // Only 0x2A was in the default map; unmapping 0x31, which had no name, removes nothing and isn't
  // an error. Six defaults thus leave five.
  EXPECT_EQ(settings.key_map.size(), DefaultKeyMap().size() - 1);
}

TEST(Settings, TakeComPortNamesAsTheOtherFrontEndsDo) {
  std::vector<Note> notes;
  // COM ports count from 1 and ttyS from 0, so COM3 is ttyS2.
  EXPECT_EQ(Read({{"Device", "COM3"}}, notes).device, "/dev/ttyS2");
}

struct BadCase {
  Section section;
  std::string note;
};

TEST(Settings, ReportABadValueAndTakeTheDefault) {
  // The intervals fail in different ways: no number, below the minimum of 10, trailing letters,
  // and more digits than 64 bits hold. KeyMap_0D falls back to its default name, while KeyMap_41
  // has none to fall back to.
  const BadCase cases[] = {
      {{{"Device", ""}}, "kwelo: Device is empty; using /dev/ttyS1"},
      {{{"Echo", "maybe"}}, "kwelo: Echo must be yes or no, not 'maybe'; using no"},
      {{{"Reverse", ""}}, "kwelo: Reverse must be yes or no, not ''; using no"},
      {{{"KeyPollInterval", "fast"}},
       "kwelo: KeyPollInterval must be a number of milliseconds from 10 to 60000, not 'fast'; using 100"},
      {{{"KeyPollInterval", "5"}},
       "kwelo: KeyPollInterval must be a number of milliseconds from 10 to 60000, not '5'; using 100"},
      {{{"KeyPollInterval", "100ms"}},
       "kwelo: KeyPollInterval must be a number of milliseconds from 10 to 60000, not '100ms'; using 100"},
      {{{"KeyPollInterval", "99999999999999999999"}},
       "kwelo: KeyPollInterval must be a number of milliseconds from 10 to 60000, not '99999999999999999999'; "
       "using 100"},
      {{{"KeyMap_0D", "Enter key"}},
       "kwelo: KeyMap_0D must be one word of letters, digits or punctuation, not 'Enter key'; using Enter"},
      {{{"KeyMap_41", "F 1"}},
       "kwelo: KeyMap_41 must be one word of letters, digits or punctuation, not 'F 1'; the key stays unmapped"},
  };
  for (const BadCase& c : cases) {
    std::vector<Note> notes;
    const Settings settings = Read(c.section, notes);
    // Must stop the test here, since notes[0] is read next.
    ASSERT_EQ(notes.size(), 1u) << c.note;
    EXPECT_EQ(notes[0], (Note{lcdd::kReportWarning, c.note}));
    const Settings defaults = Read({}, notes);
    EXPECT_EQ(settings.device, defaults.device);
    // An empty Device doesn't count as named.
    EXPECT_EQ(settings.device_named, defaults.device_named);
    EXPECT_EQ(settings.echo, defaults.echo);
    EXPECT_EQ(settings.reverse, defaults.reverse);
    EXPECT_EQ(settings.key_poll_interval, defaults.key_poll_interval);
    EXPECT_EQ(settings.key_map, defaults.key_map);
  }
}

}  // namespace
}  // namespace vuvi::lcdproc
