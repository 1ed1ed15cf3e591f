// What LCDd looks up in kwelo.so: its four variables and, under the prefix
// "kwelo_", the functions of a 14 x 6 output and key input driver. Nothing
// else leaves the module (exports.map). No C++ exception may reach LCDd.
#include <new>

#include "lcdproc/driver.h"
#include "lcdproc/lcdd_interface.h"

using vuvi::lcdproc::KweloDriver;

// The module is built with hidden visibility; only these are seen by LCDd.
#define LCDD_ENTRY __attribute__((visibility("default")))

namespace {

KweloDriver* Of(lcdd::Driver* lcdd) { return lcdd != nullptr ? static_cast<KweloDriver*>(lcdd->private_data) : nullptr; }

}  // namespace

extern "C" {

// LCDd reads them through their addresses; they are the module's, never
// written by LCDd.
LCDD_ENTRY char* api_version = const_cast<char*>(lcdd::kApiVersion);
LCDD_ENTRY int stay_in_foreground = 0;
LCDD_ENTRY int supports_multiple = 0;
LCDD_ENTRY char* symbol_prefix = const_cast<char*>("kwelo_");

LCDD_ENTRY int kwelo_init(lcdd::Driver* lcdd) {
  try {
    std::unique_ptr<KweloDriver> driver = KweloDriver::Start(*lcdd);
    if (!driver) return -1;
    if (lcdd->store_private_ptr(lcdd, driver.get()) < 0) return -1;
    driver.release();
    return 0;
  } catch (const std::exception& error) {
    if (&::report != nullptr) ::report(lcdd::kReportError, "%s: %s", lcdd->name, error.what());
    return -1;
  }
}

LCDD_ENTRY void kwelo_close(lcdd::Driver* lcdd) {
  delete Of(lcdd);
  if (lcdd != nullptr) lcdd->store_private_ptr(lcdd, nullptr);
}

LCDD_ENTRY int kwelo_width(lcdd::Driver*) { return vuvi::lcdproc::kColumns; }
LCDD_ENTRY int kwelo_height(lcdd::Driver*) { return vuvi::lcdproc::kRows; }
LCDD_ENTRY int kwelo_cellwidth(lcdd::Driver*) { return vuvi::lcdproc::kCellWidth; }
LCDD_ENTRY int kwelo_cellheight(lcdd::Driver*) { return vuvi::lcdproc::kCellHeight; }

LCDD_ENTRY void kwelo_clear(lcdd::Driver* lcdd) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().Clear();
}

LCDD_ENTRY void kwelo_flush(lcdd::Driver* lcdd) {
  try {
    if (KweloDriver* driver = Of(lcdd)) driver->Flush();
  } catch (const std::exception&) {
    // Out of memory for a frame: this one is skipped, the next tries again.
  }
}

LCDD_ENTRY void kwelo_string(lcdd::Driver* lcdd, int x, int y, const char* text) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().String(x, y, text);
}

LCDD_ENTRY void kwelo_chr(lcdd::Driver* lcdd, int x, int y, char c) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().Char(x, y, c);
}

LCDD_ENTRY void kwelo_hbar(lcdd::Driver* lcdd, int x, int y, int len, int promille, int) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().HorizontalBar(x, y, len, promille);
}

LCDD_ENTRY void kwelo_vbar(lcdd::Driver* lcdd, int x, int y, int len, int promille, int) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().VerticalBar(x, y, len, promille);
}

LCDD_ENTRY void kwelo_num(lcdd::Driver* lcdd, int x, int num) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().BigNumber(x, num);
}

// -1 for a number LCDd does not define: LCDd then puts its own character.
LCDD_ENTRY int kwelo_icon(lcdd::Driver* lcdd, int x, int y, int icon) {
  KweloDriver* driver = Of(lcdd);
  return driver != nullptr && driver->frame().Icon(x, y, icon) ? 0 : -1;
}

LCDD_ENTRY void kwelo_cursor(lcdd::Driver* lcdd, int x, int y, int type) {
  if (KweloDriver* driver = Of(lcdd)) driver->frame().Cursor(x, y, type);
}

LCDD_ENTRY void kwelo_backlight(lcdd::Driver* lcdd, int on) {
  if (KweloDriver* driver = Of(lcdd)) driver->SetBacklight(on != lcdd::kBacklightOff);
}

LCDD_ENTRY const char* kwelo_get_key(lcdd::Driver* lcdd) {
  try {
    KweloDriver* driver = Of(lcdd);
    return driver != nullptr ? driver->NextKey() : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

LCDD_ENTRY const char* kwelo_get_info(lcdd::Driver* lcdd) {
  KweloDriver* driver = Of(lcdd);
  return driver != nullptr ? driver->info().c_str() : "Kwelo display terminal";
}

}  // extern "C"
