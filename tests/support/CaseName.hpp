#pragma once

#include <string>

namespace nerix::testing {

// Names each case of a table-driven test after the `name` of its parameter.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace nerix::testing
