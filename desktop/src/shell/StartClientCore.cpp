/*
 * Builds the client core's host for a running shell and routes the pages' actions into it.
 * startClientCore gives the host a factory that makes the ClientCoreApplication when the host
 * opens, and a poster onto the platform loop. It then sends the command handler's client actions
 * to the host's runAction. stopClientCore must run before the returned host is destroyed, because
 * the routed actions keep a reference to it.
 */
#include "shell/StartClientCore.hpp"

#include "ClientCoreApplication.hpp"
#include "shell/CommandHandler.hpp"
#include "shell/CoreBridge.hpp"
#include "shell/DesktopInfo.hpp"
#include "shell/Platform.hpp"
#include "shell/Shell.hpp"

namespace nerix::desktop {

std::unique_ptr<CoreHost> startClientCore(Shell& shell, ClientCoreOptions options) {
  CoreHost::Options hostOptions;
  hostOptions.trace = std::move(options.trace);
  // The factory runs later, with the host's io_context and scheduler. It keeps `shell` by
  // reference but owns moved copies of the data directory and origin, so `options` need not
  // outlive this call.
  hostOptions.open = [&shell, dataDirectory = std::move(options.dataDirectory),
                      clientOrigin = std::move(options.clientOrigin)](
                         boost::asio::io_context& context,
                         Scheduler& scheduler) -> std::unique_ptr<ClientApplication> {
    const auto& config = shell.config();
    ClientCoreApplication::Options application;
    application.dataDirectory = dataDirectory;
    application.clientOrigin = clientOrigin;
    application.userAgent = config.productName + "/" + config.version;
    const auto shellInfo = DesktopInfo::forBuild(config.version);
    application.shell =
        ClientCoreApplication::Shell{nerix::DesktopInfo{shellInfo.version, shellInfo.channel,
                                                        shellInfo.arch, shellInfo.platform},
                                     CoreBridge::create(shell)};
    return std::make_unique<ClientCoreApplication>(context, scheduler, std::move(application));
  };
  auto host = std::make_unique<CoreHost>(
      shell.events(),
      [&platform = shell.platform()](std::function<void()> work) {
        platform.loop().post(std::move(work));
      },
      std::move(hostOptions));
  // The views' actions reach the core through the host and are answered on the shell's loop.
  shell.commands().setClientActions(
      [&core = *host](std::string action, boost::json::value args, Reply reply) {
        core.runAction(std::move(action), std::move(args),
                       [reply = std::move(reply)](ClientApplication::ActionOutcome outcome) {
                         // A failed outcome becomes a rejection carrying its error, and a
                         // successful one a fulfilment carrying its result.
                         reply(outcome.ok ? CallResult::fulfilled(std::move(outcome.result))
                                          : CallResult::rejected(std::move(outcome.error)));
                       });
      });
  return host;
}

void stopClientCore(Shell& shell, CoreHost& host) {
  // The actions are taken away first, so no new action reaches a host that is stopping.
  shell.commands().setClientActions(nullptr);
  host.stop();
}

}  // namespace nerix::desktop
