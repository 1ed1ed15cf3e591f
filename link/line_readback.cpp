/*
 * Compares the line settings asked for with those read back, one group of termios flags at a time,
 * and joins a phrase for each group that differs into one text. The helpers word the wanted value,
 * not the one the driver kept.
 */
#include "link/line_readback.h"

#include <string_view>

namespace vuvi::link {

namespace {

std::string Baud(speed_t speed) {
  switch (speed) {
    case B1200: return "1200 baud";
    case B2400: return "2400 baud";
    case B4800: return "4800 baud";
    case B9600: return "9600 baud";
    case B19200: return "19200 baud";
    case B38400: return "38400 baud";
    case B57600: return "57600 baud";
    case B115200: return "115200 baud";
    default: return "the baud rate";
  }
}

// Expects c_cflag already masked with CSIZE; with other bits left in, no case would match and the
// answer would be 8.
std::string DataBits(tcflag_t size) {
  switch (size) {
    case CS5: return "5 data bits";
    case CS6: return "6 data bits";
    case CS7: return "7 data bits";
    default: return "8 data bits";
  }
}

std::string Parity(tcflag_t cflag) {
  if (!(cflag & PARENB)) return "no parity";
  // Tested before PARODD, which under stick parity picks mark or space rather than odd or even.
  if (cflag & CMSPAR) return "stick parity";
  return (cflag & PARODD) ? "odd parity" : "even parity";
}

}  // namespace

std::string RefusedLineSettings(const termios& wanted, const termios& taken, bool pseudo_terminal) {
  std::string refused;
  auto refuse = [&](std::string_view what) {
    if (!refused.empty()) refused += ", ";
    refused += what;
  };
  auto differ = [](tcflag_t a, tcflag_t b, tcflag_t mask) { return (a & mask) != (b & mask); };

  if (cfgetospeed(&wanted) != cfgetospeed(&taken) || cfgetispeed(&wanted) != cfgetispeed(&taken)) {
    refuse(Baud(cfgetospeed(&wanted)));
  }
  // A pseudo-terminal forces 8 bits without parity whatever it is asked.
  const tcflag_t pty_forced = pseudo_terminal ? (CSIZE | PARENB) : 0;
  // For a pseudo-terminal the mask becomes 0, so differ cannot report a change here.
  if (differ(wanted.c_cflag, taken.c_cflag, CSIZE & ~pty_forced)) refuse(DataBits(wanted.c_cflag & CSIZE));
  if (differ(wanted.c_cflag, taken.c_cflag, (PARENB | PARODD | CMSPAR) & ~pty_forced)) refuse(Parity(wanted.c_cflag));
  if (differ(wanted.c_cflag, taken.c_cflag, CSTOPB)) refuse((wanted.c_cflag & CSTOPB) ? "2 stop bits" : "1 stop bit");
  // From here on the phrases are fixed, so they read correctly only when wanted has CRTSCTS clear,
  // and CLOCAL, CREAD and HUPCL set.
  if (differ(wanted.c_cflag, taken.c_cflag, CRTSCTS)) refuse("no hardware flow control");
  if (differ(wanted.c_cflag, taken.c_cflag, CLOCAL | CREAD)) refuse("a local line with the receiver on");
  if (differ(wanted.c_cflag, taken.c_cflag, HUPCL)) refuse("hang-up on close");
  if (differ(wanted.c_iflag, taken.c_iflag, INPCK | IGNPAR | PARMRK | IGNBRK | BRKINT | ISTRIP)) {
    refuse("dropping bytes with parity or framing errors");
  }
  if (differ(wanted.c_iflag, taken.c_iflag, IXON | IXOFF | IXANY)) refuse("no software flow control");
  // VMIN and VTIME count too: without ICANON they decide when a read returns.
  const bool raw = !differ(wanted.c_iflag, taken.c_iflag, INLCR | IGNCR | ICRNL) &&
                   !differ(wanted.c_oflag, taken.c_oflag, OPOST) &&
                   !differ(wanted.c_lflag, taken.c_lflag, ICANON | ECHO | ECHONL | ISIG | IEXTEN) &&
                   wanted.c_cc[VMIN] == taken.c_cc[VMIN] && wanted.c_cc[VTIME] == taken.c_cc[VTIME];
  if (!raw) refuse("raw bytes");
  return refused;
}

}  // namespace vuvi::link
