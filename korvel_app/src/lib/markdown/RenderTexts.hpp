#pragma once

#include <boost/json/object.hpp>

namespace nerix::markdown {

// The fixed texts of rendered content: the dialogs a click can open and the labels of spoilers,
// code blocks and emoji. The page receives them once and fills in "{hostname}" and "{0}".
struct RenderTexts {
  static boost::json::object toJson();
};

}  // namespace nerix::markdown
