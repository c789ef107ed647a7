/*
 * Wraps an ICU collator behind a private Impl, so ICU headers stay out of the class header. It
 * starts with "en-US" and rebuilds the collator only when the locale string changes. compare falls
 * back to plain byte order whenever there is no collator or ICU reports a failure.
 */
#include "stores/GuildNameCollator.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace nerix {

struct GuildNameCollator::Impl {
  std::string locale;
  std::unique_ptr<icu::Collator> collator;
};

GuildNameCollator::GuildNameCollator() : impl_(std::make_unique<Impl>()) {
  setLocale("en-US");
}

GuildNameCollator::~GuildNameCollator() = default;

void GuildNameCollator::setLocale(const std::string& locale) {
  // When the locale is the same and a collator exists, nothing happens; a locale that failed
  // before leaves the collator null and is tried again.
  if (impl_->collator && impl_->locale == locale) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::forLanguageTag(locale, status), status));
  // On failure the collator stays null while the locale is still recorded, so compare uses byte
  // order.
  if (U_FAILURE(status)) collator.reset();
  impl_->locale = locale;
  impl_->collator = std::move(collator);
}

int GuildNameCollator::compare(std::string_view a, std::string_view b) const {
  // std::string_view::compare may return any negative or positive value, not only -1 or 1.
  if (!impl_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const auto result = impl_->collator->compareUTF8(
      icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
      icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  // ICU's less, greater and equal results map to -1, 1 and 0.
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace nerix
