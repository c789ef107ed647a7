#pragma once

#include <string>

namespace nerix::desktop {

// How the main window is created. Every value is fixed at build time.
struct WindowSettings {
  std::string label = "main";
  std::string title = "Nerix";
  // Path opened on the shell's local origin.
  std::string startPath = "/channels/@me";
  int width = 1280;
  int height = 800;
  int minWidth = 940;
  int minHeight = 580;
  bool centered = true;
  bool decorations = false;  // the page draws its own title bar
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focused = true;
  bool visible = true;
  bool shadow = true;
  bool fileDropEnabled = true;
};

}  // namespace nerix::desktop
