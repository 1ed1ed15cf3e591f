// "Did you mean 'reset'?": the known word nearest to a mistyped command or
// option, in the one wording of all three programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuvi::startup {

// The edits that turn a into b: a character put in, left out or changed,
// or two neighbours swapped.
int EditDistance(std::string_view a, std::string_view b);

// The known word nearest to typed, within two edits and fewer edits than
// half of typed's length (a short word is not taken for any other); on a
// tie, the first of them.
std::optional<std::string> NearestWord(std::string_view typed, const std::vector<std::string>& known);

// " (did you mean 'reset'?)" for the nearest known word, written with
// prefix in front ("--" for an option); nothing without one.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& known, std::string_view prefix = "");

}  // namespace vuvi::startup
