#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "lib/NativeBridge.hpp"
#include "stores/ShellUpdater.hpp"
#include "utils/NativeUtils.hpp"

namespace nerix {

// The shell's updater as the client core reaches it inside the shell: `get_desktop_info`, the
// "desktop:update-available" event and the "plugin:updater|…" and "plugin:process|restart"
// operations over the native bridge. Progress messages and events arrive on the core's executor.
class NativeShellUpdater final : public ShellUpdater {
 public:
  // `native` must be inside the shell and outlive this object; `bridge` is its bridge.
  NativeShellUpdater(const NativeUtils& native, std::shared_ptr<NativeBridge> bridge,
                     boost::asio::any_io_executor executor)
      : native_(native), bridge_(std::move(bridge)), executor_(std::move(executor)) {}

  boost::asio::awaitable<DesktopInfo> getDesktopInfo() override;
  Unsubscribe onUpdateAvailable(std::function<void(boost::json::value payload)> handler) override;
  boost::asio::awaitable<std::optional<ShellUpdate>> check() override;
  boost::asio::awaitable<std::uint64_t> download(std::uint64_t rid, OnEvent onEvent) override;
  boost::asio::awaitable<void> install(std::uint64_t updateRid, std::uint64_t bytesRid) override;
  boost::asio::awaitable<void> downloadAndInstall(std::uint64_t rid, OnEvent onEvent) override;
  boost::asio::awaitable<void> restart() override;

 private:
  // Registers `onEvent` as the call's progress channel; the returned guard removes it.
  std::shared_ptr<void> progressChannel(OnEvent onEvent, std::uint64_t& id) const;

  const NativeUtils& native_;
  std::shared_ptr<NativeBridge> bridge_;
  boost::asio::any_io_executor executor_;
};

}  // namespace nerix
