#pragma once

#include <string>
#include <string_view>

// UTF-16 text helpers. The parser works on UTF-16 so that every length and position counts
// UTF-16 code units, like the message limits of the service.
namespace nerix::markdown::TextUtils {

// Reserves room for `capacity` code units; very large buffers ask for huge pages.
void reserveLarge(std::u16string& text, std::size_t capacity);

// Invalid UTF-8 becomes U+FFFD.
std::u16string fromUtf8(std::string_view text);
// Appends the conversion of `text`, stopping once at least `maxUnits` code units were added (one
// more when the last is a surrogate pair).
void appendFromUtf8(std::u16string& out, std::string_view text, std::size_t maxUnits);
// Lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
void appendUtf8(std::string& out, std::u16string_view text);

// Position of the first `unit` at or after `from`, or npos; scans four code units at a time.
std::size_t find(std::u16string_view text, char16_t unit, std::size_t from);

// The white space that trimming removes: line terminators, tab, vertical tab, form feed, the
// byte-order mark and every space separator (Unicode category Zs).
bool isWhiteSpace(char16_t c);
std::u16string_view trim(std::u16string_view text);
std::u16string_view trimStart(std::u16string_view text);
std::u16string_view trimEnd(std::u16string_view text);

bool isAsciiDigit(char16_t c);
bool isAsciiLetter(char16_t c);
bool isAsciiAlnum(char16_t c);

inline bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The code point at `index` (a surrogate pair is combined) and its length in code units.
char32_t codePointAt(std::u16string_view text, std::size_t index, std::size_t* length);
void appendCodePoint(std::u16string& out, char32_t codePoint);

}  // namespace nerix::markdown::TextUtils
