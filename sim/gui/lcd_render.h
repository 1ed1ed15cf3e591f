// The LCD as the eye sees it: the image with inverse video and the text
// cursor applied, in the panel's own colours, one image pixel per LCD pixel.
#pragma once

#include <QColor>
#include <QImage>

#include "sim/model/lcd_state.h"

namespace vuvi::sim {

inline const QColor kLcdGround{0xB4, 0xC2, 0xA6};  // pale green-grey
inline const QColor kLcdInk{0x22, 0x2B, 0x1E};     // dark pixels

// cursor_phase: the "on" half of the blink; the underline cursor ignores it.
QImage RenderLcd(const LcdState& state, bool cursor_phase);

}  // namespace vuvi::sim
