// Files sent with messages through the client core against a real local instance on virtual
// time: the multipart request and its progress, the limits checked before anything moves, a
// failed send returning everything to the composer, files that vanish, and cancelled uploads.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "actions/UploadActionCreators.hpp"
#include "korvel_app/messages/MessageWriteFixture.hpp"
#include "lib/CloudUpload.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageReplyStore.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using testing::GENERAL;

// A PNG whose header says 3 × 2 pixels, padded to `size` bytes.
std::string pngOf(std::size_t size) {
  // The length 29 is passed explicitly because the literal holds NUL bytes, and the `const char*`
  // constructor alone would stop at the first of them.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02\x08\x06\0\0\0", 29);
  // Never shrinks the header: a requested size below 29 still yields the full 29-byte header.
  // Anything beyond it is padded with 'p'.
  bytes.resize(std::max(size, bytes.size()), 'p');
  return bytes;
}

// Tests write real files into a per-test temporary directory and add them to the #general
// composer. The helpers read back the composer, the dialogs and the message POSTs the instance
// logged.
class UploadTest : public testing::MessageWriteTest {
 protected:
  // The error_code overload of remove_all keeps a failed cleanup from throwing in a destructor.
  ~UploadTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  // The directory is created on first use. The temporary ofstream is destroyed at the end of the
  // statement, so the bytes are flushed and the file closed before the path is returned.
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(directory);
    const auto path = directory / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // False means the core refused the files, for example over the count or size limits. Callers
  // then expect a dialog and an unchanged composer.
  bool addFiles(const std::vector<std::filesystem::path>& paths) {
    return core->uploadActions().addLocalFiles(GENERAL, paths).has_value();
  }
  const std::vector<ComposerAttachment>& composer() {
    return core->cloudUpload().getTextareaAttachments(GENERAL);
  }
  std::vector<std::string> composerNames() {
    std::vector<std::string> names;
    for (const auto& attachment : composer()) names.push_back(attachment.filename);
    return names;
  }
  std::vector<std::string> dialogTexts() {
    std::vector<std::string> out;
    for (const auto& dialog : core->dialogs().dialogs()) out.push_back(dialog.text);
    return out;
  }
  // Whole log entries are kept, not just method and target, so a test can inspect the request's
  // headers.
  std::vector<json::value> messageRequests() {
    std::vector<json::value> out;
    const auto log = control.get("/_control/requests").json();
    for (const auto& entry : log.at("requests").as_array()) {
      if (entry.at("method") == "POST" &&
          std::string(entry.at("target").as_string()).ends_with("/messages")) {
        out.push_back(entry);
      }
    }
    return out;
  }

  // The random seed and the test's name keep each test's files apart from other tests and other
  // runs.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("nerix-upload-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(UploadTest, FilesGoWithTheMessageWithProgressAndTheInstanceServesThem) {
  // 200 KiB of PNG and 600 KiB of text, large enough that progress is reported in several steps.
  const auto picture = pngOf(200 * 1024);
  const std::string notes(600 * 1024, 'n');
  ASSERT_TRUE(addFiles({file("notes.txt", notes), file("SPOILER_picture.png", picture)}));
  ASSERT_EQ(composer().size(), 2u);
  // The attachment is marked because its file name starts with SPOILER_.
  EXPECT_TRUE(composer()[1].spoiler) << "a SPOILER_ name arrives marked";
  // The width and height come from the PNG header that pngOf writes.
  EXPECT_EQ(composer()[1].width, 3);
  EXPECT_EQ(composer()[1].height, 2);

  // The progress of each file as the request goes out: laid end to end, in order.
  std::vector<std::pair<int, int>> progress;
  // The pending copy's id is the send's nonce, found by its content the first time the window
  // shows it.
  std::optional<Snowflake> nonce;
  // Runs on every change of the upload store. Once the nonce is known, each call records the
  // progress of both attachments, so the vector traces the upload step by step.
  const auto watching = core->cloudUpload().subscribe([&] {
    const auto window = core->messages().getCachedMessages(GENERAL);
    if (!nonce && window) {
      for (const auto& message : window->toArray()) {
        if (message->content() == "two files") nonce = message->id();
      }
    }
    if (!nonce) return;
    if (const auto* upload = core->cloudUpload().getMessageUpload(*nonce)) {
      progress.emplace_back(upload->attachments[0].uploadProgress,
                            upload->attachments[1].uploadProgress);
    }
  });
  const auto sent = await(core->messageActions().sendMessage(GENERAL, "two files"));
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(composer().empty());
  // Three snapshots at least, so the sequence has a middle and not just a start and an end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.back(), std::make_pair(100, 100));
  // Each file's progress never goes back. The second file moves only after the first reached 100,
  // so the files go out in order.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_GE(progress[i].second, progress[i - 1].second);
    // The second file starts only once the first is out.
    if (progress[i].second > 0) {
      EXPECT_EQ(progress[i].first, 100);
    }
  }
  EXPECT_EQ(core->cloudUpload().getMessageUpload(*nonce), nullptr) << "a sent upload is dropped";

  const auto& attachments = sent->at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[0].at("filename"), "notes.txt");
  EXPECT_EQ(attachments[0].at("size"), notes.size());
  EXPECT_EQ(attachments[1].at("filename"), "SPOILER_picture.png");
  EXPECT_EQ(attachments[1].at("content_type"), "image/png");
  EXPECT_EQ(attachments[1].at("flags"), 8);
  EXPECT_EQ(attachments[1].at("width"), 3);
  EXPECT_EQ(attachments[1].at("height"), 2);
  // Only the part from "/media/" on is kept, so the control client fetches the path from the
  // instance it talks to.
  const auto url = std::string(attachments[1].at("url").as_string());
  const auto served = control.get(url.substr(url.find("/media/")));
  EXPECT_EQ(served.status, 200u);
  // The served body is compared byte for byte with the PNG that was sent.
  EXPECT_TRUE(served.body == picture) << "the instance serves the bytes that were sent";

  const auto request = messageRequests().back();
  EXPECT_EQ(std::string(request.at("headers").at("content-type").as_string())
                .rfind("multipart/form-data; boundary=", 0),
            0u);
}

TEST_F(UploadTest, AFailedSendReturnsTextReplyAndFilesToTheComposer) {
  const auto parent = await(core->messageActions().sendMessage(GENERAL, "parent"));
  ASSERT_TRUE(parent);
  // The service's id, not the nonce, is what the reply must name.
  const auto parentId = *Snowflake::parse(parent->at("id").as_string());
  // The service's copy is in the window (not only the pending one): the reply names it.
  run([&] {
    const auto shown = shownWithContent("parent");
    return shown && shown->id() == parentId;
  });
  core->replies().startReply(GENERAL, parentId, false);
  ASSERT_TRUE(addFiles({file("a.txt", "alpha"), file("b.txt", "beta")}));
  // The fault answers only the next message POST, so the later resend goes through.
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "status",
               "status": 500, "times": 1})");

  // Unlike a failed text-only send, which stays in the list marked failed, a send with files hands
  // everything back to the composer.
  EXPECT_FALSE(await(core->messageActions().sendMessage(GENERAL, "with files")).has_value());
  EXPECT_EQ(composerNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (const auto& attachment : composer()) {
    // The files are back as pending composer attachments and can be sent again.
    EXPECT_EQ(attachment.status, ComposerAttachment::PENDING);
  }
  EXPECT_EQ(core->drafts().getDraft(GENERAL), "with files");
  const auto reply = core->replies().getReplyingMessage(GENERAL);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->messageId, parentId);
  EXPECT_FALSE(reply->mentioning) << "the reply comes back as it was sent";
  EXPECT_EQ(shownWithContent("with files"), nullptr) << "the pending copy is gone";
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Your message didn't go through"});

  // Sent again, it goes through whole.
  core->dialogs().clear();
  const auto again = await(core->messageActions().sendMessage(GENERAL, "with files"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("attachments").as_array().size(), 2u);
  EXPECT_EQ(again->at("message_reference").at("message_id").as_string(), parentId.toString());
}

// queued is the number of one-byte files already in the composer. sizes lists the new files added
// in one call, and title and text are the dialog expected for the refusal.
struct RefusalCase {
  const char* name;
  int queued;
  std::vector<std::size_t> sizes;
  const char* title;
  const char* text;
};

// Lets gtest print a case by its name.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusedFiles : public UploadTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedFiles, AreRefusedByADialogAndAddNothing) {
  const auto& refusal = GetParam();
  std::vector<std::filesystem::path> queued;
  for (int i = 0; i < refusal.queued; ++i) {
    queued.push_back(file("queued" + std::to_string(i), "q"));
  }
  if (!queued.empty()) {
    ASSERT_TRUE(addFiles(queued));
  }
  std::vector<std::filesystem::path> added;
  for (std::size_t i = 0; i < refusal.sizes.size(); ++i) {
    added.push_back(file("new" + std::to_string(i), std::string(refusal.sizes[i], 'x')));
  }
  // The refusal covers the whole batch: none of the new files is added, and the queued ones stay.
  EXPECT_FALSE(addFiles(added));
  EXPECT_EQ(composer().size(), static_cast<std::size_t>(refusal.queued));
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{refusal.title});
  EXPECT_EQ(dialogTexts(), std::vector<std::string>{refusal.text});
}

// 25 × 1024 × 1024 bytes, the 25.0 MB the dialogs name. A file of exactly this size is accepted,
// one byte more is refused.
constexpr std::size_t LIMIT = 26214400;

// Nine queued plus two new exceeds ten files. One file is a single byte over the limit. With one
// file queued, two of three new files are over, which switches the wording to "Some files".
INSTANTIATE_TEST_SUITE_P(
    Limits, RefusedFiles,
    ::testing::Values(
        RefusalCase{"NineQueuedAndTwoMore",
                    9,
                    {1, 1},
                    "Whoa, this is heavy",
                    "You can only upload 10 files at a time. Try again with fewer files."},
        RefusalCase{"OneTooLarge",
                    0,
                    {LIMIT + 1},
                    "File size too large",
                    "The file you're trying to upload exceeds the maximum size limit of 25.0 MB. "
                    "This limit is configured by your instance administrator."},
        RefusalCase{"SomeTooLarge",
                    1,
                    {LIMIT + 1, 3, LIMIT + 1},
                    "File size too large",
                    "Some files you're trying to upload exceed the maximum size limit of 25.0 MB "
                    "per file. This limit is configured by your instance administrator."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(UploadTest, AFileAtTheLimitAndAnEmptyFileAreSent) {
  ASSERT_TRUE(addFiles({file("empty.bin", ""), file("limit.bin", std::string(LIMIT, 'l'))}));
  // Empty text with attachments still makes a valid message.
  const auto sent = await(core->messageActions().sendMessage(GENERAL, ""));
  ASSERT_TRUE(sent.has_value()) << "files alone make a message";
  const auto& attachments = sent->at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 2u);
  // The zero-byte file is sent as it is, at the lower bound of file sizes.
  EXPECT_EQ(attachments[0].at("size"), 0);
  EXPECT_EQ(attachments[1].at("size"), LIMIT);
}

TEST_F(UploadTest, TheServiceRefusingAFileSizeShowsTheSizeDialog) {
  // The file passes the client's own size check. Only the scripted 400 from the service refuses
  // it, and that shows the size dialog with its per-file wording.
  ASSERT_TRUE(addFiles({file("big.bin", "pretend this is big")}));
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "status",
               "status": 400, "code": "FILE_SIZE_TOO_LARGE", "times": 1})");
  EXPECT_FALSE(await(core->messageActions().sendMessage(GENERAL, "")).has_value());
  EXPECT_EQ(dialogTexts(),
            std::vector<std::string>{
                "One or more files you're trying to upload exceed the maximum size limit of 25.0 "
                "MB per file. This limit is configured by your instance administrator."});
  // The refused file stays in the composer.
  EXPECT_EQ(composerNames(), std::vector<std::string>{"big.bin"});
}

TEST_F(UploadTest, AFileThatVanishedBeforeTheSendIsNamedAndLeftOut) {
  const auto gone = file("gone.txt", "soon gone");
  ASSERT_TRUE(addFiles({file("kept.txt", "kept"), gone}));
  // The file disappears between being added and being sent.
  std::filesystem::remove(gone);
  EXPECT_FALSE(await(core->messageActions().sendMessage(GENERAL, "where is it")).has_value());
  // The files are read before anything is sent, so a missing one stops the send with no request.
  EXPECT_TRUE(messageRequests().empty()) << "nothing half-read goes out";
  EXPECT_EQ(dialogTexts(), std::vector<std::string>{"gone.txt can no longer be read. It may have "
                                                    "been moved, changed or deleted."});
  // Only the vanished file is dropped from the composer; the readable one and the draft text stay.
  EXPECT_EQ(composerNames(), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(core->drafts().getDraft(GENERAL), "where is it");
}

TEST_F(UploadTest, ACancelledUploadEndsItsQueuedSendQuietly) {
  // The first send waits out a rate limit, so the one with files is still queued behind it.
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "rate_limit",
               "retry_after": 2, "times": 1})");
  std::optional<std::optional<json::value>> first;
  std::optional<std::optional<json::value>> withFiles;
  startSend(GENERAL, "first", first);
  // Waits until the first send has hit the rate limit, so the next send has to queue behind it.
  run([&] { return messageRequests().size() == 1; });
  ASSERT_TRUE(addFiles({file("never.txt", "never sent")}));
  startSend(GENERAL, "never", withFiles);
  run([&] { return shownWithContent("never") != nullptr; });
  const auto nonce = shownWithContent("never")->id();
  // The queued send has an upload record under its nonce before it is cancelled.
  ASSERT_NE(core->cloudUpload().getMessageUpload(nonce), nullptr);

  // Cancelling removes the pending copy at once and releases every live attachment, while the send
  // is still queued.
  core->messageActions().cancelMessageUpload(GENERAL, nonce);
  EXPECT_EQ(shownWithContent("never"), nullptr);
  EXPECT_EQ(core->cloudUpload().liveAttachments(), 0u);
  // Two seconds cover the scripted retry_after of 2, so the first send's retry is due.
  scheduler.advanceBy(2000);
  run([&] { return first.has_value() && withFiles.has_value(); });
  EXPECT_TRUE(first->has_value());
  EXPECT_FALSE(withFiles->has_value());
  // The faulted POST and its retry; the cancelled send never reached the instance.
  EXPECT_EQ(messageRequests().size(), 2u) << "the rate-limited send and its retry only";
  // A cancelled send shows no failure dialog, only the earlier rate-limit dialog remains.
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"You're sending messages too quickly"});
  // The cancelled files are not returned to the composer, as a failed send's files are.
  EXPECT_TRUE(composer().empty());
}

}  // namespace
}  // namespace nerix
