#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace nerix::desktop {

// What the client core running inside the shell is doing, as the title bar page shows it.
struct CoreState {
  // "LOADING", "CONNECTING", "READY" (the core's initialization state), "CONNECTION_PROBLEM"
  // (the instance could not be reached) or "FAILED" (a later start-up step failed).
  std::string state = "LOADING";
  // The text the page shows: the state itself, or the problem's text.
  std::string text = "LOADING";

  bool operator==(const CoreState&) const = default;

  // {"state", "text"}.
  boost::json::object toJson() const {
    return boost::json::object{{"state", state}, {"text", text}};
  }
};

}  // namespace nerix::desktop
