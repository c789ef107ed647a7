/*
 * UTF-8 and UTF-16 conversion, search and character tests for the parser's UTF-16 text. Both
 * converters size their output up front and write through raw pointers; fast paths take runs of
 * ASCII sixteen, eight or four units at a time (SSE2 when available, 64-bit word tests otherwise)
 * before a scalar loop handles the rest, and both map invalid input to U+FFFD. Large buffers go
 * through reserveLarge, which on Linux also advises transparent huge pages. Non-ASCII white space
 * is classified through ICU.
 */
#include "markdown_parser/TextUtils.hpp"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nerix::markdown::TextUtils {

void reserveLarge(std::u16string& text, std::size_t capacity) {
  text.reserve(capacity);
#if defined(__linux__)
  // Huge inputs (tens of megabytes of hostile text) otherwise spend most of their time in
  // page faults; transparent huge pages take one fault per 2 MiB instead of per 4 KiB.
  constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;
  // Only buffers of 8 MiB or more are advised, and the range is rounded inward to 2 MiB boundaries
  // because madvise needs an aligned start and only whole huge pages inside the buffer help; e.g.
  // 9 MiB starting at 17 MiB gives 18 to 26 MiB.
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

void appendFromUtf8(std::u16string& out, std::string_view text, std::size_t maxUnits) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const std::size_t base = out.size();
  // A code unit never takes less than a byte, so the room is known up front; the output is
  // written through a pointer and trimmed at the end.
  const std::size_t room = maxUnits >= size ? size : maxUnits + 1;
  reserveLarge(out, base + room);
  out.resize(base + room);
  char16_t* const o = out.data() + base;
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < size && n < maxUnits) {
    // ASCII is widened sixteen (or eight) bytes at a time.
#if defined(__SSE2__)
    if (size - i >= 16 && maxUnits - n >= 16) {
      const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      // A zero mask means no byte has its top bit set; unpacking against zero widens each byte
      // into one code unit.
      if (_mm_movemask_epi8(bytes16) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), _mm_unpacklo_epi8(bytes16, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n + 8), _mm_unpackhi_epi8(bytes16, zero));
        n += 16;
        i += 16;
        continue;
      }
    }
#endif
    if (size - i >= 8 && maxUnits - n >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        for (std::size_t j = 0; j < 8; ++j) o[n + j] = bytes[i + j];
        n += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      o[n++] = b;
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Continuation bytes and the lead bytes C0, C1 and F5 to FF start no valid sequence; each
    // gives one U+FFFD and advances one byte.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07, min = 0x10000;
    } else {
      o[n++] = 0xFFFD;
      ++i;
      continue;
    }
    std::size_t j = 1;
    // Stops at the first byte that is not a continuation; that byte is left for the next
    // iteration.
    for (; j <= need && i + j < size && (bytes[i + j] & 0xC0) == 0x80; ++j) {
      cp = (cp << 6) | (bytes[i + j] & 0x3F);
    }
    i += j;
    // j <= need means the sequence was cut short, and the bytes consumed give one U+FFFD; overlong
    // forms, values past U+10FFFF and encoded surrogates are rejected too. E.g. E0 80 80 decodes
    // to 0, below 0x800, so those three bytes give one U+FFFD.
    if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      o[n++] = 0xFFFD;
    } else if (cp < 0x10000) {
      o[n++] = static_cast<char16_t>(cp);
    } else {
      // E.g. U+1F600: cp becomes 0xF600, giving 0xD83D and then 0xDE00.
      cp -= 0x10000;
      o[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      o[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(base + n);
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  appendFromUtf8(out, text, text.size());
  return out;
}

namespace {

bool isHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether the four code units at `p` are ASCII.
bool fourAscii(const char16_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  // Each 16-bit lane is ASCII when its bits above the lowest seven are clear; memcpy reads the
  // possibly unaligned word without breaking aliasing rules.
  return (word & 0xFF80FF80FF80FF80ull) == 0;
}

}  // namespace

void appendUtf8(std::string& out, std::u16string_view text) {
  const std::size_t size = text.size();
  const char16_t* const in = text.data();
  const std::size_t base = out.size();
  // Sized for ASCII first (usually all of it) and narrowed while the text stays ASCII; the rest
  // is counted exactly before it is written.
  out.resize(base + size);
  char* o = out.data() + base;
  std::size_t ascii = 0;
#if defined(__SSE2__)
  for (; ascii + 8 <= size; ascii += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + ascii));
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
    // Stops at the first block holding a unit of 0x80 or more; otherwise the saturating pack
    // narrows all eight units exactly, as each is below 0x80.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + ascii), _mm_packus_epi16(units, units));
  }
#endif
  for (; ascii + 4 <= size && fourAscii(in + ascii); ascii += 4) {
    for (std::size_t j = 0; j < 4; ++j) o[ascii + j] = static_cast<char>(in[ascii + j]);
  }
  for (; ascii < size && in[ascii] < 0x80; ++ascii) o[ascii] = static_cast<char>(in[ascii]);
  if (ascii == size) return;
  std::size_t length = ascii;
  // Counts the exact byte length of the rest; it must classify units just as the writing loop
  // below does, or that loop would write past the resized buffer or leave bytes unwritten.
  for (std::size_t i = ascii; i < size; ++i) {
    const char32_t c = in[i];
    if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (isHighSurrogate(c) && i + 1 < size && isLowSurrogate(in[i + 1])) {
      length += 4;
      ++i;
    } else {
      length += 3;  // lone surrogates become U+FFFD, also three bytes
    }
  }
  out.resize(base + length);
  // Taken again because the resize may have moved the buffer.
  o = out.data() + base + ascii;
  for (std::size_t i = ascii; i < size; ++i) {
    char32_t cp = in[i];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (isHighSurrogate(cp) && i + 1 < size && isLowSurrogate(in[i + 1])) {
      // E.g. 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  appendUtf8(out, text);
  return out;
}

std::size_t find(std::u16string_view text, char16_t unit, std::size_t from) {
  const std::size_t size = text.size();
  const char16_t* const data = text.data();
  constexpr std::uint64_t ones = 0x0001000100010001ull;
  constexpr std::uint64_t highs = 0x8000800080008000ull;
  const std::uint64_t pattern = ones * unit;
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  for (; i + 8 <= size; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // Breaking leaves i at the start of the block with the match, for the narrower loops to pin
    // down.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)) != 0) break;
  }
#endif
  for (; i + 4 <= size; i += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + i, sizeof word);
    const std::uint64_t x = word ^ pattern;
    // x has a zero lane exactly where a unit matches; the test is nonzero only if some lane is
    // zero, and the scalar loop below finds which one.
    if (((x - ones) & ~x & highs) != 0) break;  // some unit of the four matches
  }
  // Finds the exact position and scans the tail of fewer than four units.
  for (; i < size; ++i) {
    if (data[i] == unit) return i;
  }
  return std::u16string_view::npos;
}

bool isWhiteSpace(char16_t c) {
  if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x80) return false;
  // Non-ASCII units treated as white space although ICU does not class them as space separators.
  if (c == 0xFEFF || c == 0x2028 || c == 0x2029) return true;
  // NO-BREAK SPACE is a space separator and counts; U+0085 is not one and does not.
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
  // A high surrogate without a low one after it, or a lone low surrogate, comes back as itself
  // with length 1, so callers step over broken text one unit at a time.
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
