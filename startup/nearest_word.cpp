/*
 * Finds the known word closest to a mistyped one and words it as a suggestion. EditDistance fills
 * a table row by row, NearestWord keeps the best candidate that is close enough, and DidYouMean
 * wraps it in text, or returns an empty string when there is none.
 */
#include "startup/nearest_word.h"

#include <algorithm>

namespace vuvi::startup {

int EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back, one back, this one.
  std::vector<int> before_last(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int changed = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before_last[j - 2] + 1);
      }
    }
    // After both swaps last holds the row just finished, so the result is read from there, and row
    // holds the oldest one, free to be overwritten.
    std::swap(before_last, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::optional<std::string> NearestWord(std::string_view typed, const std::vector<std::string>& known) {
  constexpr int kMostEdits = 2;
  std::optional<std::string> nearest;
  int best = kMostEdits + 1;
  for (const std::string& word : known) {
    const int distance = EditDistance(typed, word);
    // "rest" to "reset" is 1 edit and 2 * 1 < 4, so it passes; "exit" to "text" is 2 edits and 2 *
    // 2 is not below 4.
    if (distance < best && 2 * distance < static_cast<int>(typed.size())) {
      best = distance;
      nearest = word;
    }
  }
  return nearest;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known, std::string_view prefix) {
  const auto nearest = NearestWord(typed, known);
  if (!nearest) return {};
  return " (did you mean '" + std::string(prefix) + *nearest + "'?)";
}

}  // namespace vuvi::startup
