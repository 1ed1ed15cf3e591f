// What the shared library exports: the public API and nothing else.
#pragma once

#if defined(KWELO_STATIC)
#define KWELO_API
#else
#define KWELO_API __attribute__((visibility("default")))
#endif
