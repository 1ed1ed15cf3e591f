// How each front end names the picture options when a note about a picture
// gives advice: vuvictl's flags, Python's keywords. The sentences are the
// library's (kwelo::NoteText).
#pragma once

#include <string>

#include "kwelo/picture.h"

namespace vuvi::frontend {

// "--fit", "--threshold 128", "--dither floyd-steinberg".
kwelo::NoteWords CommandLineNoteWords();
// "fit=True", "threshold=128", "dither='floyd-steinberg'".
kwelo::NoteWords PythonNoteWords();

// "NAME: what happened to it" in those words.
std::string NoteLine(const kwelo::PictureNote& note, const kwelo::NoteWords& words);

}  // namespace vuvi::frontend
