/*
 * Fills the library's note templates with option spellings, one set for the command line and one
 * for Python; NoteLine() puts the picture's name before the finished sentence.
 */
#include "frontend/picture_words.h"

namespace vuvi::frontend {

kwelo::NoteWords CommandLineNoteWords() {
  kwelo::NoteWords words;
  words.fit = "--fit";
  // Captures nothing, so the returned words can outlive this call.
  words.threshold = [](int value) { return "--threshold " + std::to_string(value); };
  words.a_threshold = "a --threshold";
  words.a_higher_threshold = "a higher --threshold";
  words.dither = [](kwelo::Dither method) { return "--dither " + std::string(kwelo::DitherName(method)); };
  return words;
}

kwelo::NoteWords PythonNoteWords() {
  kwelo::NoteWords words;
  words.fit = "fit=True";
  words.threshold = [](int value) { return "threshold=" + std::to_string(value); };
  words.a_threshold = "a threshold";
  words.a_higher_threshold = "a higher threshold";
  // Quoted, because Python takes the method as a string literal.
  words.dither = [](kwelo::Dither method) { return "dither='" + std::string(kwelo::DitherName(method)) + "'"; };
  return words;
}

std::string NoteLine(const kwelo::PictureNote& note, const kwelo::NoteWords& words) {
  return note.name + ": " + kwelo::NoteText(note, words);
}

}  // namespace vuvi::frontend
