#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop_updater/MinisignTool.hpp"
#include "support/InstanceProcess.hpp"
#include "support/TempDirectory.hpp"
#include "updater/Base64.hpp"

namespace nerix::testing {

// A nerix-instance serving an update: the release manifest at its update endpoint and the
// package beside it, or 204 when no manifest is given.
struct UpdateServer {
  struct Release {
    std::string version = "1.1.0";
    std::string package;
    std::string signature;         // the signature file's text; the manifest carries it in base64
    std::string manifestOverride;  // served instead of the built manifest when not empty
  };

  explicit UpdateServer(const Release* release, const std::string& versionJson = {},
                        std::vector<std::string> args = {}) {
    if (release) {
      const auto manifest =
          release->manifestOverride.empty()
              ? R"({"version":")" + release->version +
                    R"(","notes":"Faster start","pub_date":"2026-12-01T10:00:00Z",)"
                    R"("platforms":{"linux-x86_64":{"url":"{{origin}}/desktop/update-package",)"
                    R"("signature":")" +
                    updater::encodeBase64(release->signature) + R"("}}})"
              : release->manifestOverride;
      MinisignTool::write(dir.path() / "manifest.json", manifest);
      MinisignTool::write(dir.path() / "package", release->package);
      for (const auto& arg :
           {std::string("--update-manifest"), (dir.path() / "manifest.json").string(),
            std::string("--update-package"), (dir.path() / "package").string()}) {
        args.push_back(arg);
      }
    }
    if (!versionJson.empty()) {
      MinisignTool::write(dir.path() / "version.json", versionJson);
      args.push_back("--version-json");
      args.push_back((dir.path() / "version.json").string());
    }
    instance = std::make_unique<InstanceProcess>(args);
  }

  std::string endpoint() const {
    return instance->origin() + "/desktop/updates/{{target}}/{{arch}}/{{current_version}}";
  }

  TempDirectory dir;
  std::unique_ptr<InstanceProcess> instance;
};

}  // namespace nerix::testing
