#pragma once

#include <boost/json/object.hpp>
#include <string_view>

namespace nerix {

// Where view updates go: the page, through the shell's bridge, or a test.
class ViewSink {
 public:
  virtual ~ViewSink() = default;
  // One update of one view: {"view": name, …} as the view model publishes it.
  virtual void publish(boost::json::object update) = 0;
};

}  // namespace nerix
