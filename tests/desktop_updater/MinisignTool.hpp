#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"
#include "updater/Base64.hpp"

namespace nerix::testing {

// A key pair made by the real minisign tool, and files signed with it, so that signatures are
// checked against an implementation this project did not write.
class MinisignTool {
 public:
  MinisignTool() {
    run({"/usr/bin/minisign", "-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s",
         (dir_.path() / "key.sec").string()});
  }

  // The public key as the updater setting holds it: base64 of the two-line file.
  std::string publicKeySetting() const {
    return updater::encodeBase64(read(dir_.path() / "key.pub"));
  }
  std::string publicKeyFile() const { return read(dir_.path() / "key.pub"); }

  // The signature file's text for `contents`; prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(const std::string& contents, bool legacy = false,
                   const std::string& trustedComment = "timestamp:1700000000\tfile:nerix") const {
    const auto file = dir_.path() / ("package-" + std::to_string(++counter_));
    write(file, contents);
    std::vector<std::string> args{"/usr/bin/minisign", "-S"};
    if (legacy) args.push_back("-l");
    for (const auto& arg :
         {std::string("-s"), (dir_.path() / "key.sec").string(), std::string("-m"), file.string(),
          std::string("-x"), file.string() + ".minisig", std::string("-t"), trustedComment}) {
      args.push_back(arg);
    }
    run(args);
    return read(file.string() + ".minisig");
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
  }

 private:
  static void run(const std::vector<std::string>& args) {
    const auto result = runProcess(args);
    if (result.exitCode != 0) throw std::runtime_error("minisign failed: " + result.err);
  }

  TempDirectory dir_;
  mutable int counter_ = 0;
};

}  // namespace nerix::testing
