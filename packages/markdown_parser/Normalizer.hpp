#pragma once

#include <vector>

#include "markdown_parser/Node.hpp"

namespace nerix::markdown {

// The clean-up pass run over every parse result: nested child lists first, then same-type
// formatting children are flattened, adjacent texts joined, and blank texts between alerts
// dropped. In quote mode every run of adjacent texts is joined.
class Normalizer {
 public:
  static void normalize(std::vector<Node>& nodes, bool quoteMode = false);
};

}  // namespace nerix::markdown
