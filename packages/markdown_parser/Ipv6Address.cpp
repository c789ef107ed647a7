/*
 * Reads the text between a link host's brackets into eight 16-bit pieces and writes them back in
 * one compressed lower-case spelling. `parse` walks the text once, filling `pieces_` left to right
 * and remembering where a "::" was seen. At the end it shifts the pieces written after that point
 * to the tail, so the gap becomes zeros. `toString` works only from `pieces_`, so upper case,
 * leading zeros and an IPv4 tail all come back out as plain hex.
 */
#include "markdown_parser/Ipv6Address.hpp"

#include <cstdio>
#include <utility>

namespace nerix::markdown {

namespace {

// Gives -1 for any other character, including the '\0' that `at` returns past the end.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<Ipv6Address> Ipv6Address::parse(std::string_view text) {
  Ipv6Address address;
  auto& pieces = address.pieces_;
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Reads past the end as '\0', which no digit, ':' or '.' test accepts, so lookahead needs no
  // bounds check.
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };

  // A leading ':' is only valid as "::". It leaves piece 0 zero and marks compression from piece
  // 1.
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    compress = ++piece;
  }
  while (i < text.size()) {
    // Text left after eight pieces has no room, e.g. the last ':' of "1:2:3:4:5:6:7:8::".
    if (piece == 8) return std::nullopt;
    // A ':' here is the second of a "::", because the first was taken after the previous piece.
    // Like the leading case it skips one piece, so "::" always stands for at least one zero.
    if (text[i] == ':') {
      if (compress) return std::nullopt;  // a second "::"
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hexDigit(at(i)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hexDigit(text[i]));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // A dotted IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits just read were decimal, not hex: rewind and read them again as the first IPv4
      // number. That number needs two pieces still free.
      i -= length;
      int numbersSeen = 0;
      while (i < text.size()) {
        if (numbersSeen > 0) {
          if (text[i] != '.' || numbersSeen >= 4) return std::nullopt;
          ++i;
        }
        if (!isDigit(at(i))) return std::nullopt;
        int number = -1;
        while (isDigit(at(i))) {
          const int digit = text[i] - '0';
          // A number that is already 0 may take no more digits, so "01" fails while "0" passes.
          if (number == 0) return std::nullopt;  // no leading zeros
          number = number < 0 ? digit : number * 10 + digit;
          if (number > 255) return std::nullopt;
          ++i;
        }
        // Two numbers fill one piece, high byte first: "192.168" gives 0xc0a8.
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + number);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++piece;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      if (i >= text.size()) return std::nullopt;  // a single trailing ":"
    } else if (i < text.size()) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // The pieces after "::" move to the end; zeros fill the gap.
    std::size_t swaps = piece - *compress;
    std::size_t last = 7;
    while (last != 0 && swaps > 0) {
      // For "1::2", pieces are 1,0,2 with compress 2 and piece 3. One swap moves the 2 to index 7,
      // giving 1:0:0:0:0:0:0:2.
      std::swap(pieces[last], pieces[*compress + swaps - 1]);
      --last;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string Ipv6Address::toString() const {
  // The first longest run of at least two zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison means a single zero piece never compresses, and the
  // first of equal runs wins.
  std::size_t longest = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && pieces_[end] == 0) ++end;
    if (end - start > longest) {
      longest = end - start;
      compress = start;
    }
    start = end == start ? start + 1 : end;
  }
  std::string out;
  for (std::size_t k = 0; k < 8; ++k) {
    if (compress && k == *compress) {
      // The previous piece already wrote its ':', so one more is enough unless the run starts the
      // address. No ':' follows the run: 1:0:0:0:0:0:0:2 gives "1::2", and all zeros give "::".
      out += k == 0 ? "::" : ":";
      k += longest - 1;
      continue;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(pieces_[k]));
    out += buffer;
    if (k != 7) out.push_back(':');
  }
  return out;
}

}  // namespace nerix::markdown
