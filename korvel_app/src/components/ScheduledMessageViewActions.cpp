#include "components/ScheduledMessageViewActions.hpp"

#include "ClientCore.hpp"
#include "actions/ScheduledMessageActionCreators.hpp"
#include "lib/NerixError.hpp"

namespace nerix::ScheduledMessageViewActions {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

void addTo(ClientCore& core, const ActionTable& add) {
  // The composer's text (with its reply and files) at a local time in the user's zone. A
  // refusal is shown as a dialog; the page only learns the outcome.
  add("scheduled.create", [&core](value args) -> asio::awaitable<value> {
    const auto& fields = argumentsOf(args, "scheduled.create");
    const auto channelId = requireId(fields, "scheduled.create", "channelId");
    auto content = requireText(fields, "scheduled.create", "content");
    ScheduledMessageActionCreators::When when{requireText(fields, "scheduled.create", "localAt"),
                                              requireText(fields, "scheduled.create", "timezone")};
    bool scheduled = false;
    try {
      co_await core.scheduledMessageActions().scheduleMessage(channelId, std::move(content),
                                                              std::move(when));
      scheduled = true;
    } catch (const std::exception&) {
      // Already told to the user.
    }
    co_return object{{"ok", scheduled}};
  });
  add("scheduled.fetch", [&core](value) -> asio::awaitable<value> {
    co_await core.scheduledMessageActions().fetchScheduledMessages();
    co_return ok();
  });
  add("scheduled.cancel", [&core](value args) -> asio::awaitable<value> {
    co_await core.scheduledMessageActions().cancelScheduledMessage(
        requireId(argumentsOf(args, "scheduled.cancel"), "scheduled.cancel", "id"));
    co_return ok();
  });
}

}  // namespace nerix::ScheduledMessageViewActions
