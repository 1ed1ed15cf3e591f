// What LCDd 0.5.9 (Debian's /usr/sbin/LCDd) and a driver module it loads
// share: the numbers it passes and the layout of the structure it hands to
// every entry point. There is no development package for it; the layout is
// proven by loading the module into Debian's LCDd in tests/lcdproc/.
#pragma once

#include <cstddef>

namespace lcdd {

// The version string LCDd compares its own with before calling init.
inline constexpr char kApiVersion[] = "0.5";

// report() levels.
enum ReportLevel : int {
  kReportCritical = 0,
  kReportError = 1,
  kReportWarning = 2,
  kReportNotice = 3,
  kReportInfo = 4,
  kReportDebug = 5,
};

// backlight(): only these two reach a driver; LCDd makes blink and flash
// out of them frame by frame.
inline constexpr int kBacklightOff = 0;
inline constexpr int kBacklightOn = 1;

// cursor() types.
inline constexpr int kCursorOff = 0;
inline constexpr int kCursorDefaultOn = 1;
inline constexpr int kCursorBlock = 4;
inline constexpr int kCursorUnder = 5;

// icon() numbers. One cell wide:
inline constexpr int kIconBlockFilled = 0x100;
inline constexpr int kIconHeartOpen = 0x108;
inline constexpr int kIconHeartFilled = 0x109;
inline constexpr int kIconArrowUp = 0x110;
inline constexpr int kIconArrowDown = 0x111;
inline constexpr int kIconArrowLeft = 0x112;
inline constexpr int kIconArrowRight = 0x113;
inline constexpr int kIconCheckboxOff = 0x120;
inline constexpr int kIconCheckboxOn = 0x121;
inline constexpr int kIconCheckboxGray = 0x122;
inline constexpr int kIconSelectorAtLeft = 0x128;
inline constexpr int kIconSelectorAtRight = 0x129;
inline constexpr int kIconEllipsis = 0x130;
// Two cells wide:
inline constexpr int kIconStop = 0x200;
inline constexpr int kIconPause = 0x201;
inline constexpr int kIconPlay = 0x202;
inline constexpr int kIconPlayReverse = 0x203;
inline constexpr int kIconFastForward = 0x204;
inline constexpr int kIconFastRewind = 0x205;
inline constexpr int kIconNext = 0x206;
inline constexpr int kIconPrevious = 0x207;
inline constexpr int kIconRecord = 0x208;

// num(): digits 0..9, and this one for the colon.
inline constexpr int kBigColon = 10;

struct Driver;

// Every member, in LCDd's order and with its types: LCDd allocates the
// structure and fills it, the driver only reads it. Pointers to what the
// module exports come first; LCDd's own services after them. (Other
// versions of LCDd had a report member; Debian's 0.5.9 has none.)
struct Driver {
  // Addresses of the module's variables.
  char** api_version;
  int* stay_in_foreground;
  int* supports_multiple;
  char** symbol_prefix;

  // The module's entry points, as LCDd found them (null where absent).
  int (*init)(Driver*);
  void (*close)(Driver*);
  int (*width)(Driver*);
  int (*height)(Driver*);
  void (*clear)(Driver*);
  void (*flush)(Driver*);
  void (*string)(Driver*, int x, int y, const char* text);
  void (*chr)(Driver*, int x, int y, char c);
  const char* (*get_key)(Driver*);
  void (*vbar)(Driver*, int x, int y, int len, int promille, int options);
  void (*hbar)(Driver*, int x, int y, int len, int promille, int options);
  void (*num)(Driver*, int x, int num);
  void (*heartbeat)(Driver*, int state);
  int (*icon)(Driver*, int x, int y, int icon);
  void (*cursor)(Driver*, int x, int y, int type);
  void (*set_char)(Driver*, int n, unsigned char* data);
  int (*get_free_chars)(Driver*);
  int (*cellwidth)(Driver*);
  int (*cellheight)(Driver*);
  int (*get_contrast)(Driver*);
  void (*set_contrast)(Driver*, int promille);
  int (*get_brightness)(Driver*, int state);
  void (*set_brightness)(Driver*, int state, int promille);
  void (*backlight)(Driver*, int on);
  void (*output)(Driver*, int state);
  const char* (*get_info)(Driver*);

  // LCDd's: the section name in its config, the module file, the dlopen
  // handle, and what store_private_ptr stored.
  char* name;
  char* filename;
  void* module_handle;
  void* private_data;

  int (*store_private_ptr)(Driver*, void* data);
  // skip: the how-manieth value of a repeated key; the default comes back
  // where the key is missing (or, for the typed ones, unreadable).
  short (*config_get_bool)(const char* section, const char* key, int skip, short default_value);
  long (*config_get_int)(const char* section, const char* key, int skip, long default_value);
  double (*config_get_float)(const char* section, const char* key, int skip, double default_value);
  const char* (*config_get_string)(const char* section, const char* key, int skip, const char* default_value);
  int (*config_has_section)(const char* section);
  int (*config_has_key)(const char* section, const char* key);
  int (*request_display_width)();
  int (*request_display_height)();
};

}  // namespace lcdd

// LCDd's own report(), which it exports to the modules it loads. Weak: a
// host without it (a test loading the module) leaves it null.
extern "C" void report(int level, const char* format, ...) __attribute__((weak));

