#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lib/JsonReader.hpp"

namespace nerix::testing {

// Each payload must be refused with a JsonTypeError that names its bad member.
template <typename Cases, typename Build>
void expectRejected(const Cases& cases, const Build& build) {
  for (const auto& c : cases) {
    try {
      build(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const JsonTypeError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("\"") + c.member + "\""),
                std::string::npos)
          << error.what();
    }
  }
}

}  // namespace nerix::testing
