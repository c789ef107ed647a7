#include "markdown_parser/TextUtils.hpp"

#include <unicode/uchar.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace nerix::markdown::TextUtils {

void reserveLarge(std::u16string& text, std::size_t capacity) {
  text.reserve(capacity);
#if defined(__linux__)
  // Huge inputs (tens of megabytes of hostile text) otherwise spend most of their time in
  // page faults; transparent huge pages take one fault per 2 MiB instead of per 4 KiB.
  constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;
  const std::size_t bytes = text.capacity() * sizeof(char16_t);
  if (bytes < 4 * HUGE_PAGE) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const auto first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const auto last = (begin + bytes) & ~(HUGE_PAGE - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

std::u16string fromUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::u16string out;
  reserveLarge(out, size);
  // ASCII is widened a block at a time (no per-character branches, no zero-filling first).
  std::size_t i = 0;
  std::size_t nextBlockTry = 0;  // after a block with non-ASCII, go on byte by byte for a while
  char16_t block[256];
  while (i < size) {
    if (i >= nextBlockTry && size - i >= std::size(block)) {
      unsigned char high = 0;
      for (std::size_t j = 0; j < std::size(block); ++j) high |= bytes[i + j];
      if (high < 0x80) {
        for (std::size_t j = 0; j < std::size(block); ++j) block[j] = bytes[i + j];
        out.append(block, std::size(block));
        i += std::size(block);
        continue;
      }
      nextBlockTry = i + std::size(block);
    }
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need && i + j < size && (bytes[i + j] & 0xC0) == 0x80; ++j) {
      cp = (cp << 6) | (bytes[i + j] & 0x3F);
    }
    if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += j;
      continue;
    }
    appendCodePoint(out, cp);
    i += j;
  }
  return out;
}

void appendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t size = text.size();
  std::size_t ascii = 0;
  while (ascii < size && text[ascii] < 0x80) ++ascii;
  const std::size_t base = out.size();
  out.resize(base + ascii);
  for (std::size_t k = 0; k < ascii; ++k) out[base + k] = static_cast<char>(text[k]);
  for (std::size_t i = ascii; i < size; ++i) {
    char32_t cp = text[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  appendUtf8(out, text);
  return out;
}

bool isWhiteSpace(char16_t c) {
  if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x80) return false;
  if (c == 0xFEFF || c == 0x2028 || c == 0x2029) return true;
  return u_charType(c) == U_SPACE_SEPARATOR;
}

std::u16string_view trimStart(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isWhiteSpace(text[i])) ++i;
  return text.substr(i);
}

std::u16string_view trimEnd(std::u16string_view text) {
  std::size_t n = text.size();
  while (n > 0 && isWhiteSpace(text[n - 1])) --n;
  return text.substr(0, n);
}

std::u16string_view trim(std::u16string_view text) {
  return trimEnd(trimStart(text));
}

bool isAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiAlnum(char16_t c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}

char32_t codePointAt(std::u16string_view text, std::size_t index, std::size_t* length) {
  const char16_t c = text[index];
  if (c >= 0xD800 && c <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
      text[index + 1] <= 0xDFFF) {
    *length = 2;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[index + 1] - 0xDC00);
  }
  *length = 1;
  return c;
}

void appendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace nerix::markdown::TextUtils
