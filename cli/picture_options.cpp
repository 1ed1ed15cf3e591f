/*
 * Turns the parsed picture options into PictureOptions: it looks for conflicting repeats first,
 * then for --threshold clashing with --dither, then at each value, and returns the text of the
 * first complaint, or nothing when all is well; a complaint may leave fields already set.
 */
#include "cli/picture_options.h"

#include "cli/invocation.h"

namespace vuvi::cli {

std::optional<std::string> PictureOptionSet::Collect(const QCommandLineParser& parser, PictureOptions& options) const {
  // Given twice, an option's values would silently fight: the last one
  // winning is not what a script that repeats one by mistake expects.
  for (const QCommandLineOption* option : {&threshold_, &dither_}) {
    const QStringList values = parser.values(*option);
    // The values are compared as typed: 100 and 100 pass, since the first value occurs as often as
    // there are values, while 100 and 120 give 1 against 2 and are refused.
    if (values.size() > 1 && values.count(values.front()) != values.size()) {
      return "--" + option->names().front().toStdString() + " is given twice with different values";
    }
  }
  options.fit = parser.isSet(fit_);
  options.invert = parser.isSet(invert_);
  if (parser.isSet(threshold_) && parser.isSet(dither_)) {
    return "--threshold and --dither are two ways to choose the black pixels; give one of them";
  }
  if (parser.isSet(threshold_)) {
    const QString value = parser.value(threshold_);
    options.threshold = ParseNumber(value, kwelo::kMinThreshold, kwelo::kMaxThreshold);
    if (!options.threshold) {
      return "--threshold must be a number from " + std::to_string(kwelo::kMinThreshold) + " to " +
             std::to_string(kwelo::kMaxThreshold) + ", not '" + value.toStdString() + "'";
    }
  }
  if (parser.isSet(dither_)) {
    const QString value = parser.value(dither_);
    options.dither = kwelo::DitherByName(value.toStdString());
    if (!options.dither) {
      return "--dither must be floyd-steinberg, atkinson or ordered, not '" + value.toStdString() + "'";
    }
  }
  return std::nullopt;
}

}  // namespace vuvi::cli
