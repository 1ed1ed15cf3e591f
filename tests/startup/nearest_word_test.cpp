#include "startup/nearest_word.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vuvi::startup {
namespace {

TEST(EditDistance, CountsInsertionsDeletionsChangesAndSwaps) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"reset", "reset", 0}, {"rest", "reset", 1},  {"resett", "reset", 1}, {"rezet", "reset", 1},
      {"rsete", "reset", 2}, {"kyes", "keys", 1},   {"", "cls", 3},         {"cls", "", 3},
      {"exit", "text", 2},   {"pirnt", "print", 1}, {"abc", "ca", 3},       {"simualte", "simulate", 1},
  };
  for (const auto& [a, b, edits] : cases) {
    EXPECT_EQ(EditDistance(a, b), edits) << a << " -> " << b;
    EXPECT_EQ(EditDistance(b, a), edits) << b << " -> " << a;
  }
}

TEST(NearestWord, WithinTwoEditsAndNotForAShortWord) {
  const std::vector<std::string> known{"reset", "cls", "keys", "text", "print", "ports", "help"};
  // clang-format off
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"rest", "reset"},
      {"rsete", "reset"},       // two edits
      {"rasitt", std::nullopt}, // three
      {"kyes", "keys"},
      {"port", "ports"},        // one from ports, two from print: the nearest
      {"prnt", "print"},
      {"exit", std::nullopt},   // two edits from text, but half of the word
      {"cl", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"RESET", std::nullopt},  // case counts
  };
  // clang-format on
  for (const auto& [typed, nearest] : cases) EXPECT_EQ(NearestWord(typed, known), nearest) << typed;
  // A tie goes to the word listed first.
  EXPECT_EQ(NearestWord("tezt", {"test", "text"}), "test");
  EXPECT_EQ(NearestWord("tezt", {"text", "test"}), "text");
}

TEST(DidYouMean, OneWordingWithTheWordAsWritten) {
  EXPECT_EQ(DidYouMean("rest", {"reset"}), " (did you mean 'reset'?)");
  EXPECT_EQ(DidYouMean("prot", {"port"}, "--"), " (did you mean '--port'?)");
  EXPECT_EQ(DidYouMean("bogus", {"port"}, "--"), "");
}

}  // namespace
}  // namespace vuvi::startup
