/*
 * Pins each context's parser flag set to a fixed value at compile time, and gives each render
 * context a printable name.
 */
#include "lib/markdown/RenderContext.hpp"

namespace nerix::markdown {

// Any change to DEFAULT_PARSER_FLAGS or to the bits a context removes fails compilation here until
// these values are updated, so no context's rules change without notice.
static_assert(STANDARD_FLAGS == 114687);
static_assert(INLINE_REPLY_FLAGS == 67569);
static_assert(USER_BIO_FLAGS == 72437);
static_assert(EMBED_DESCRIPTION_FLAGS == 16381);

std::string_view renderContextName(RenderContext context) {
  switch (context) {
    case RenderContext::STANDARD_WITH_JUMBO:
      return "STANDARD_WITH_JUMBO";
    case RenderContext::STANDARD_WITHOUT_JUMBO:
      return "STANDARD_WITHOUT_JUMBO";
    case RenderContext::RESTRICTED_INLINE_REPLY:
      return "RESTRICTED_INLINE_REPLY";
    case RenderContext::RESTRICTED_USER_BIO:
      return "RESTRICTED_USER_BIO";
    case RenderContext::RESTRICTED_EMBED_DESCRIPTION:
      return "RESTRICTED_EMBED_DESCRIPTION";
  }
  // The fallback for a value outside the enumerators.
  return "STANDARD_WITHOUT_JUMBO";
}

}  // namespace nerix::markdown
