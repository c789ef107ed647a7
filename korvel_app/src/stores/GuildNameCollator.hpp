#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nerix {

// Compares names in a locale's alphabetical order (ICU collation); plain byte order when the
// locale has no collator.
class GuildNameCollator {
 public:
  GuildNameCollator();
  ~GuildNameCollator();
  GuildNameCollator(const GuildNameCollator&) = delete;
  GuildNameCollator& operator=(const GuildNameCollator&) = delete;

  // Switches to `locale` ("en-US", "de", …) when it differs from the current one.
  void setLocale(const std::string& locale);
  // Negative, zero or positive as `a` sorts before, with or after `b`.
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nerix
