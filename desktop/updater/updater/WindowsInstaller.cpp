#include "updater/WindowsInstaller.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

bool isMsi(const std::filesystem::path& path) {
  auto extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".msi";
}

// The installer's file name: the last segment of its address, without query or fragment.
std::string installerFileName(const std::string& url) {
  auto path = url.substr(0, url.find_first_of("?#"));
  auto name = path.substr(path.find_last_of('/') + 1);
  return isMsi(name) ? "nerix-update.msi" : "nerix-update.exe";
}

}  // namespace

std::vector<std::string> WindowsInstaller::commandLine(const std::filesystem::path& installerPath) {
  if (isMsi(installerPath)) {
    return {"msiexec.exe", "/i", installerPath.string(), "/promptrestart", "AUTOLAUNCHAPP=True"};
  }
  return {installerPath.string(), "/UPDATE"};
}

void WindowsInstaller::install(const Update& update, std::string_view package) {
  // A fixed file name in the program's own download directory: nothing from the manifest
  // chooses where the file goes.
  const auto path = downloadDirectory_ / installerFileName(update.manifest.url);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    if (!out.flush()) {
      throw UpdateError(UpdateError::Kind::Install,
                        "Could not install the update: cannot write " + path.string());
    }
  }
  launch_(commandLine(path));
  exit_();
}

}  // namespace nerix::updater
