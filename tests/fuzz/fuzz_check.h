// What a fuzz target uses to say an input broke a rule: the rule, where, and
// an abort, so libFuzzer keeps the input and a replay run fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vuvi::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* rule, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, rule);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

}  // namespace vuvi::fuzz

#define FUZZ_CHECK(rule, detail)                                          \
  do {                                                                    \
    if (!(rule)) ::vuvi::fuzz::Fail(__FILE__, __LINE__, #rule, (detail)); \
  } while (false)
