#pragma once

#include <functional>
#include <string>

#include "shell/Platform.hpp"

namespace nerix::desktop {

// The tray icon: tooltip "Nerix", the menu "Open Nerix", separator, "Quit Nerix", the menu on a
// right click only; a left click shows the main window.
class TrayModel {
 public:
  static constexpr const char* kShowId = "show";
  static constexpr const char* kQuitId = "quit";

  static TraySpec spec(const std::string& productName, std::string iconPng);
  // The handlers: "show" and a left click call `show`, "quit" calls `quit`, other ids nothing.
  static TrayHandlers handlers(std::function<void()> show, std::function<void()> quit);
};

}  // namespace nerix::desktop
