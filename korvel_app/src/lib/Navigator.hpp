#pragma once

#include <string>

namespace nerix {

// Where the client is (its path, "/channels/@me/…") and how stores send it elsewhere: a guild
// the user leaves, a deleted channel, a session that ends. The router implements it.
class Navigator {
 public:
  virtual ~Navigator() = default;
  virtual std::string currentPath() const = 0;
  // Replaces the current location with `path`.
  virtual void navigate(std::string path) = 0;
};

}  // namespace nerix
