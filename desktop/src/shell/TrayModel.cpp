/*
 * Builds the tray's appearance and maps its clicks and menu ids onto the two given callbacks.
 */
#include "shell/TrayModel.hpp"

namespace nerix::desktop {

TraySpec TrayModel::spec(const std::string& productName, std::string iconPng) {
  TraySpec spec;
  spec.iconPng = std::move(iconPng);
  spec.tooltip = productName;
  // The middle entry, with an empty id and label and the flag set, is the separator.
  spec.menu = {{kShowId, "Open " + productName, false},
               {"", "", true},
               {kQuitId, "Quit " + productName, false}};
  spec.menuOnLeftClick = false;
  return spec;
}

TrayHandlers TrayModel::handlers(std::function<void()> show, std::function<void()> quit) {
  TrayHandlers handlers;
  handlers.leftClick = show;
  // `show` and `quit` are copied into the handler, so it stays usable after this call returns.
  handlers.menuItem = [show, quit](const std::string& id) {
    if (id == kShowId) {
      show();
    } else if (id == kQuitId) {
      quit();
    }
  };
  return handlers;
}

}  // namespace nerix::desktop
