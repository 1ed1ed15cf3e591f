// What a serial driver left out of the settings it was given. tcsetattr
// succeeds as soon as one change was made; a driver that cannot do a mode
// (even parity on a cheap adapter) reports it only by keeping its own value,
// which the settings read back show.
#pragma once

#include <termios.h>

#include <string>

namespace vuvi::link {

// "" when taken holds everything wanted asked for, else what is missing,
// e.g. "even parity, 1 stop bit". A pseudo-terminal's driver has no
// parity at all and always reports 8 bits without it; there that is no
// refusal.
std::string RefusedLineSettings(const termios& wanted, const termios& taken, bool pseudo_terminal);

}  // namespace vuvi::link
