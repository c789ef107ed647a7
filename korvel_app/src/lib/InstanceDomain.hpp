#pragma once

#include <string>

namespace nerix {

// The domain of the instance the client talks to ("127.0.0.1", "nerix.app"): records are tagged
// with it, so entities of different instances never mix.
class InstanceDomain {
 public:
  virtual ~InstanceDomain() = default;
  virtual std::string localInstanceDomain() const = 0;
};

// A domain that does not change: for programs and tests bound to one instance.
class FixedInstanceDomain final : public InstanceDomain {
 public:
  explicit FixedInstanceDomain(std::string domain) : domain_(std::move(domain)) {}
  std::string localInstanceDomain() const override { return domain_; }

 private:
  std::string domain_;
};

}  // namespace nerix
