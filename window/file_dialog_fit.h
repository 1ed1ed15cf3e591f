// The picture file dialog at a size where its columns can be read: name,
// size, type and date in full, and the places beside them.
#pragma once

class QFileDialog;

namespace vuvi::window {

// Call once, before the dialog is first shown. The size keeps inside the
// screen; the columns follow each folder the dialog lists.
void FitFileDialog(QFileDialog& dialog);

}  // namespace vuvi::window
