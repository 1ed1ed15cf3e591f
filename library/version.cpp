/*
 * Returns the version text that KWELO_VERSION fixes at build time.
 */
#include "kwelo/config.h"
#include "kwelo/terminal.h"

namespace kwelo {

const char* Version() {
  return KWELO_VERSION;
}

}  // namespace kwelo
