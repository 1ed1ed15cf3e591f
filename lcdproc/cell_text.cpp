/*
 * Turns cell bytes into UTF-8 by running the library's encoder backwards. The first call to
 * PrintableText builds a table with one string per byte value; later calls only look bytes up and
 * join the strings.
 */
#include "lcdproc/cell_text.h"

#include <array>

#include <kwelo/text.h>

namespace vuvi::lcdproc {
namespace {

std::string Utf8Of(char32_t code) {
  char bytes[3];
  std::size_t size = 0;
  if (code < 0x80) {
    bytes[size++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[size++] = static_cast<char>(0xC0 | (code >> 6));
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes[size++] = static_cast<char>(0xE0 | (code >> 12));
    bytes[size++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[size++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  return std::string(bytes, size);
}

// For each byte, a character the encoder turns into it: every character of
// the Basic Multilingual Plane tried once.
std::array<std::string, 256> ByteTexts() {
  std::array<std::string, 256> texts;
  for (char32_t code = 1; code < 0x10000; ++code) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (code >= 0xD800 && code < 0xE000) continue;
    const std::string utf8 = Utf8Of(code);
    const kwelo::EncodedText encoded = kwelo::EncodeText(utf8);
    if (encoded.replaced.empty() && encoded.bytes.size() == 1) {
      std::string& text = texts[static_cast<unsigned char>(encoded.bytes[0])];
      // Codes rise, so the lowest one that gives a byte is kept.
      if (text.empty()) text = utf8;
    }
  }
  for (std::string& text : texts) {
    // Byte 0 has no candidate of its own, since the search starts at code 1.
    if (text.empty()) text.push_back('?');
  }
  return texts;
}

}  // namespace

std::string PrintableText(const std::vector<unsigned char>& bytes) {
  // Built once, because filling it takes over 60,000 encoder calls.
  static const std::array<std::string, 256> texts = ByteTexts();
  std::string text;
  for (unsigned char byte : bytes) text.append(texts[byte]);
  return text;
}

}  // namespace vuvi::lcdproc
