// The client's file bookkeeping without a network: attachments built from files, the progress of
// a request spread over its files, claims, restores, cancels and the sweep of stale uploads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "lib/CloudUpload.hpp"
#include "lib/ManualScheduler.hpp"

namespace nerix {
namespace {

// This single channel id is shared by every test in the file.
const Snowflake CHANNEL(1224327907246080000ULL);

// The path under /nonexistent/ means no real file backs these uploads. Only the name, MIME type
// and size given here feed the attachment.
UploadFilePtr fileOf(std::string name, std::string type, std::uint64_t size) {
  return UploadFile::onDisk("/nonexistent/" + name, name, std::move(type), size);
}

class CloudUploadTest : public ::testing::Test {
 protected:
  // This helper adds the files to the channel's composer, then claims every one of them for a
  // message with content "text". It returns the nonce that later lookups use. Tests that claim
  // more than once must pass distinct nonces, because the default is always 42.
  Snowflake claim(std::vector<UploadFilePtr> files, Snowflake nonce = Snowflake(42)) {
    upload.addFiles(CHANNEL, std::move(files));
    upload.claimAttachmentsForMessage(CHANNEL, nonce, std::nullopt, {"text", {}, {}, {}});
    return nonce;
  }
  std::vector<int> progressOf(Snowflake nonce) {
    std::vector<int> out;
    for (const auto& attachment : upload.getMessageUpload(nonce)->attachments) {
      out.push_back(attachment.uploadProgress);
    }
    return out;
  }

  // The manual scheduler starts at a fixed millisecond time, and time moves only through
  // advanceBy. This makes the stale-upload sweep deterministic.
  ManualScheduler scheduler{1'700'000'000'000};
  CloudUpload upload{scheduler, Logger("CloudUpload")};
};

TEST_F(CloudUploadTest, AttachmentsAreBuiltFromTheirFiles) {
  const auto added = upload.addFiles(
      CHANNEL,
      {fileOf("SPOILER_cat.png", "image/png", 10), fileOf("drawing.svg", "image/svg+xml", 10),
       fileOf("song.ogg", "audio/ogg", 10), fileOf("notes.txt", "text/plain", 10)});
  ASSERT_EQ(added.size(), 4u);
  // The "SPOILER_" filename prefix sets spoiler and gives flags 8. An SVG gets no preview and a
  // width of 0, audio gets a preview, and plain text gets none. Ids increase in the order the
  // files are added.
  EXPECT_EQ(added[0].flags, 8);
  EXPECT_TRUE(added[0].spoiler);
  EXPECT_TRUE(added[0].previewURL);
  EXPECT_FALSE(added[1].previewURL) << "an SVG gets no preview";
  EXPECT_EQ(added[1].width, 0);
  EXPECT_TRUE(added[2].previewURL) << "audio has a player";
  EXPECT_FALSE(added[3].previewURL);
  EXPECT_LT(added[0].id, added[1].id);
  EXPECT_EQ(upload.getTextareaAttachments(CHANNEL).size(), 4u);
  for (const auto& attachment : added) EXPECT_EQ(attachment.status, ComposerAttachment::PENDING);
}

struct ProgressCase {
  const char* name;
  std::vector<std::uint64_t> sizes;
  double percent;
  std::vector<int> progress;
  const char* stage;
};

// This PrintTo lets gtest name a failing case by its name field instead of dumping the struct's
// bytes.
void PrintTo(const ProgressCase& test, std::ostream* out) {
  *out << test.name;
}

class SendingProgress : public CloudUploadTest,
                        public ::testing::WithParamInterface<ProgressCase> {};

// The percent is taken of the total bytes, with the files laid end to end. For sizes 1 MB and 3 MB
// at 50%, 2 MB of 4 MB are sent: the first file is full at 100, and the second has 1 of 3 MB,
// giving 33 after truncation.
TEST_P(SendingProgress, IsSpreadOverTheFilesLaidEndToEnd) {
  const auto& test = GetParam();
  std::vector<UploadFilePtr> files;
  for (const auto size : test.sizes) files.push_back(fileOf("f", "text/plain", size));
  const auto nonce = claim(std::move(files));
  upload.updateSendingProgress(nonce, test.percent);
  EXPECT_EQ(progressOf(nonce), test.progress);
  EXPECT_EQ(upload.getMessageUpload(nonce)->stage, test.stage);
}

constexpr std::uint64_t MB = 1'000'000;

// The stage becomes "completed" only at 100% or above, and values over 100 count as 100. Zero-byte
// files split the progress equally, so 75% over two files fills the first and half of the second.
// NaN counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SendingProgress,
    ::testing::Values(
        ProgressCase{"HalfOfOneAndThreeMegabytes", {1 * MB, 3 * MB}, 50, {100, 33}, "uploading"},
        ProgressCase{"NothingYet", {1 * MB, 3 * MB}, 0, {0, 0}, "uploading"},
        ProgressCase{"AllOfIt", {1 * MB, 3 * MB}, 100, {100, 100}, "completed"},
        ProgressCase{"BeyondAllIsAll", {1 * MB}, 250, {100}, "completed"},
        ProgressCase{"EmptyFilesShareEqually", {0, 0}, 75, {100, 50}, "uploading"},
        ProgressCase{"NotANumberIsNothing",
                     {5, 5},
                     std::numeric_limits<double>::quiet_NaN(),
                     {0, 0},
                     "uploading"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CloudUploadTest, AttachmentsMoveFromPendingThroughUploadingToSending) {
  const auto nonce = claim({fileOf("a", "", 100), fileOf("b", "", 100)});
  const auto statuses = [&] {
    std::vector<std::string> out;
    for (const auto& a : upload.getMessageUpload(nonce)->attachments) out.push_back(a.status);
    return out;
  };
  // The two files have 100 bytes each. At 25%, 50 of 200 bytes are sent, so the first file is
  // uploading and the second is still pending. At 75%, 150 bytes are sent: the finished first file
  // moves on to "sending" and the second is uploading.
  upload.updateSendingProgress(nonce, 25);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"uploading", "pending"}));
  upload.updateSendingProgress(nonce, 75);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"sending", "uploading"}));
  upload.updateSendingProgress(nonce, 100);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"sending", "sending"}));
}

TEST_F(CloudUploadTest, AClaimEmptiesTheComposerAndARestoreRefillsIt) {
  const auto nonce = claim({fileOf("a", "", 1), fileOf("b", "", 1)});
  EXPECT_TRUE(upload.getTextareaAttachments(CHANNEL).empty());
  EXPECT_EQ(upload.getMessageUpload(nonce)->content, "text");
  upload.updateSendingProgress(nonce, 60);

  // This file, added after the claim, is discarded by the restore below.
  upload.addFiles(CHANNEL, {fileOf("replaced", "", 1)});
  const auto restored = upload.restoreAttachmentsToTextarea(nonce);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->content, "text");
  // The restore removes the message upload and resets each file to "pending" with progress 0. A
  // second restore of the same nonce finds nothing and returns an empty result.
  EXPECT_EQ(upload.getMessageUpload(nonce), nullptr);
  const auto& composer = upload.getTextareaAttachments(CHANNEL);
  ASSERT_EQ(composer.size(), 2u) << "the restored files replace what the composer held";
  EXPECT_EQ(composer[0].filename, "a");
  EXPECT_EQ(composer[0].status, "pending");
  EXPECT_EQ(composer[0].uploadProgress, 0);
  EXPECT_EQ(upload.liveAttachments(), 2u);
  EXPECT_FALSE(upload.restoreAttachmentsToTextarea(nonce));
  // An explicitly empty attachment list returns nothing and creates no message upload.
  EXPECT_TRUE(
      upload
          .claimAttachmentsForMessage(CHANNEL, Snowflake(7), std::vector<ComposerAttachment>{}, {})
          .empty());
  EXPECT_EQ(upload.getMessageUpload(Snowflake(7)), nullptr) << "an empty claim creates nothing";
}

TEST_F(CloudUploadTest, CancelRemovesAnAttachmentWhereverItIs) {
  const auto nonce = claim({fileOf("sent", "", 1), fileOf("also", "", 1)});
  const auto queued = upload.addFiles(CHANNEL, {fileOf("queued", "", 1)});
  const auto sentId = upload.getMessageUpload(nonce)->attachments[0].id;
  // cancelUpload finds the id in either a claimed message or a composer and returns true. An
  // unknown id returns false. Only "also" is left alive after both cancels.
  EXPECT_TRUE(upload.cancelUpload(sentId));
  EXPECT_EQ(upload.getMessageUpload(nonce)->attachments.size(), 1u);
  EXPECT_TRUE(upload.cancelUpload(queued[0].id));
  EXPECT_TRUE(upload.getTextareaAttachments(CHANNEL).empty());
  EXPECT_FALSE(upload.cancelUpload(sentId)) << "an unknown attachment is only logged";
  EXPECT_EQ(upload.liveAttachments(), 1u);
}

TEST_F(CloudUploadTest, ReorderNeedsEveryAttachmentOnce) {
  const auto added =
      upload.addFiles(CHANNEL, {fileOf("a", "", 1), fileOf("b", "", 1), fileOf("c", "", 1)});
  const auto names = [&] {
    std::string out;
    for (const auto& a : upload.getTextareaAttachments(CHANNEL)) out += a.filename;
    return out;
  };
  // A list with a duplicated id, or one that lacks an id, is rejected and leaves the order as it
  // was. Only a full permutation is applied.
  EXPECT_FALSE(upload.reorderAttachments(CHANNEL, {added[0].id, added[0].id, added[1].id}));
  EXPECT_FALSE(upload.reorderAttachments(CHANNEL, {added[0].id, added[1].id}));
  EXPECT_EQ(names(), "abc");
  EXPECT_TRUE(upload.reorderAttachments(CHANNEL, {added[1].id, added[0].id, added[2].id}));
  EXPECT_EQ(names(), "bac");
  // Only filename and description are set in these changes. Updating an id the channel does not
  // hold, such as 999, returns false.
  CloudUpload::AttachmentChanges changes;
  changes.filename = "renamed";
  changes.description = std::optional<std::string>("alt");
  EXPECT_TRUE(upload.updateAttachment(CHANNEL, added[2].id, changes));
  EXPECT_EQ(upload.getTextareaAttachments(CHANNEL)[2].filename, "renamed");
  EXPECT_EQ(upload.getTextareaAttachments(CHANNEL)[2].description, "alt");
  EXPECT_FALSE(upload.updateAttachment(CHANNEL, 999, changes));
}

TEST_F(CloudUploadTest, OnlyUploadsWhoseRequestIsOverGoStale) {
  const auto waiting = claim({fileOf("queued", "", 1)}, Snowflake(1));
  const auto sending = claim({fileOf("sending", "", 1)}, Snowflake(2));
  const auto done = claim({fileOf("done", "", 1)}, Snowflake(3));
  upload.updateSendingProgress(sending, 40);
  upload.updateSendingProgress(done, 100);
  // After exactly the TTL, the finished upload is still present. It is removed only when a later
  // cleanup run finds it past the TTL, which is why the interval is added. Uploads that are queued
  // or partly sent are never swept.
  scheduler.advanceBy(CloudUpload::MESSAGE_UPLOAD_TTL_MS);
  EXPECT_NE(upload.getMessageUpload(done), nullptr) << "not older than five minutes yet";
  scheduler.advanceBy(CloudUpload::CLEANUP_INTERVAL_MS);
  EXPECT_EQ(upload.getMessageUpload(done), nullptr);
  EXPECT_NE(upload.getMessageUpload(waiting), nullptr) << "a queued send still owns its files";
  EXPECT_NE(upload.getMessageUpload(sending), nullptr) << "so does one still sending";
  EXPECT_EQ(upload.liveAttachments(), 2u);
}

}  // namespace
}  // namespace nerix
