#include "shell/AssetTable.hpp"

namespace nerix::desktop {

// Generated at build time from korvel_app/web and desktop/icons.
extern const AssetTableData kClientAssets;
extern const AssetTableData kShellIcons;

const AssetTable& AssetTable::client() {
  static const AssetTable table(kClientAssets);
  return table;
}

const AssetTable& AssetTable::icons() {
  static const AssetTable table(kShellIcons);
  return table;
}

}  // namespace nerix::desktop
