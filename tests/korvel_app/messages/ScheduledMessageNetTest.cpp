// Messages scheduled for later against a real local instance: scheduled from the composer (which
// then empties), listed, changed, taken back, sent by the instance when their time comes, and a
// refusal that leaves the composer as it was.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "actions/ScheduledMessageActionCreators.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "korvel_app/messages/MessageWriteFixture.hpp"
#include "lib/ChannelMessages.hpp"
#include "stores/DialogStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/ScheduledMessagesStore.hpp"
#include "stores/ToastStore.hpp"

namespace nerix {
namespace {

namespace json = boost::json;

using testing::GENERAL;
using testing::MessageWriteTest;
using When = ScheduledMessageActionCreators::When;

const std::string ADA = "1213048081612800000";

class ScheduledMessageTest : public MessageWriteTest {
 protected:
  void makeAdaStaff() {
    ASSERT_EQ(control
                  .postJson("/_control/model",
                            R"({"action":"set_user_flags","user_id":")" + ADA + R"(","flags":1})")
                  .status,
              204u);
  }
  std::int64_t instanceNowMs() {
    return control.postJson("/_control/clock", R"({"advance_ms":0})")
        .json()
        .at("now_ms")
        .to_number<std::int64_t>();
  }
  // An hour from the instance's now, as a local time in UTC ("2026-12-16T16:05").
  std::string inAnHour() { return formatIsoDateTime(instanceNowMs() + 3'600'000).substr(0, 16); }
  // Three hours from now in UTC: still ahead read as Berlin's local time.
  std::string inThreeHours() {
    return formatIsoDateTime(instanceNowMs() + 3 * 3'600'000).substr(0, 16);
  }
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& toast : core->toasts().toasts()) out.push_back(toast.text);
    return out;
  }
  ScheduledMessageActionCreators& actions() { return core->scheduledMessageActions(); }
};

// The composer's text and reply are scheduled and the composer empties; the message waits on
// the instance until its time, is listed and changed meanwhile, and then arrives in the channel.
TEST_F(ScheduledMessageTest, ScheduledFromTheComposerAndSentWhenItsTimeComes) {
  makeAdaStaff();
  const auto parent = core->messages().getCachedMessages(GENERAL)->toArray().back();
  core->drafts().createDraft(GENERAL, "see you later");
  core->replies().startReply(GENERAL, parent->id(), false);
  const auto localAt = inAnHour();

  const auto scheduled =
      await(actions().scheduleMessage(GENERAL, "see you later", When{localAt, "UTC"}));
  ASSERT_TRUE(scheduled);
  EXPECT_EQ(scheduled->scheduledLocalAt(), localAt);
  EXPECT_EQ(scheduled->payload().at("message_reference").at("message_id").as_string(),
            parent->id().toString());
  std::string expected = "Scheduled message for " + localAt + " (UTC)";
  expected[expected.find('T')] = ' ';
  EXPECT_EQ(toasts(), std::vector<std::string>{expected});
  EXPECT_EQ(core->drafts().getDraft(GENERAL), "");
  EXPECT_FALSE(core->replies().isReplying(GENERAL));
  EXPECT_NE(channelContents(GENERAL, 1), std::vector<std::string>{"see you later"});

  // Listed after a fresh start of the list, then changed.
  core->scheduledMessages().clear();
  await(actions().fetchScheduledMessages());
  ASSERT_EQ(core->scheduledMessages().scheduledMessages().size(), 1u);
  const auto changed =
      await(actions().updateScheduledMessage(*core->scheduledMessages().scheduledMessages().front(),
                                             "see you soon", When{localAt, "UTC"}));
  EXPECT_EQ(changed->payload().at("content"), "see you soon");
  EXPECT_EQ(core->scheduledMessages().scheduledMessages().front()->payload().at("content"),
            "see you soon");

  // Its time comes: the instance sends it, as a reply, and lists it no more.
  control.postJson("/_control/clock", R"({"advance_ms":3700000})");
  EXPECT_EQ(channelContents(GENERAL, 1), std::vector<std::string>{"see you soon"});
  await(actions().fetchScheduledMessages());
  EXPECT_TRUE(core->scheduledMessages().scheduledMessages().empty());
}

TEST_F(ScheduledMessageTest, TakingOneBackRemovesItEverywhere) {
  makeAdaStaff();
  const auto scheduled = await(
      actions().scheduleMessage(GENERAL, "never mind", When{inThreeHours(), "Europe/Berlin"}));
  await(actions().cancelScheduledMessage(scheduled->id()));
  EXPECT_TRUE(core->scheduledMessages().scheduledMessages().empty());
  EXPECT_EQ(toasts().back(), "Removed scheduled message");
  control.postJson("/_control/clock", R"({"advance_ms":90000000})");
  EXPECT_NE(channelContents(GENERAL, 1), std::vector<std::string>{"never mind"});
}

// A refusal (here: not a staff account) shows the send's dialog and leaves the text and the
// reply in the composer.
TEST_F(ScheduledMessageTest, ARefusalLeavesTheComposerAsItWas) {
  const auto parent = core->messages().getCachedMessages(GENERAL)->toArray().back();
  core->drafts().createDraft(GENERAL, "not yet");
  core->replies().startReply(GENERAL, parent->id(), true);
  EXPECT_THROW(await(actions().scheduleMessage(GENERAL, "not yet", When{inAnHour(), "UTC"})),
               std::exception);
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Your message didn't go through"});
  EXPECT_EQ(core->drafts().getDraft(GENERAL), "not yet");
  EXPECT_TRUE(core->replies().isReplying(GENERAL));
  EXPECT_TRUE(core->scheduledMessages().scheduledMessages().empty());
  EXPECT_TRUE(toasts().empty());
}

}  // namespace
}  // namespace nerix
