/*
 * Registers the composer's attachment and upload actions. A file comes across from the page in
 * three stages: beginFiles declares names, types and sizes and gets back copy ids, fileChunk
 * appends decoded Base64 pieces under a copy id, and finishFile turns a complete copy into an
 * attachment id; cancelFile drops a copy. Other actions edit, mark as spoiler, reorder or remove
 * attachments already in the composer through CloudUpload. sendInstant sends completed instant
 * copies as a message of their own. Every handler except sendInstant is wrapped in now() and
 * returns without awaiting.
 */
#include "components/UploadViewActions.hpp"

#include <boost/json/array.hpp>

#include "ClientCore.hpp"
#include "actions/MessageActionCreators.hpp"
#include "actions/UploadActionCreators.hpp"
#include "components/ActionArguments.hpp"
#include "lib/AttachmentFileInfo.hpp"
#include "lib/Base64.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/NerixError.hpp"

namespace nerix::UploadViewActions {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

namespace {

constexpr std::size_t MAX_FILENAME = 512;
constexpr std::size_t MAX_DESCRIPTION = 4096;

// Trims spaces, tabs, CR and LF at both ends; text made only of these becomes empty. For example,
// "  a b \n" becomes "a b".
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is two
// bytes, C3 A9, and counts as 1.
std::size_t codePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Attachment ids are non-negative counts, not Snowflake ids.
std::uint64_t attachmentIdOf(const object& args, std::string_view action) {
  return requireCount(args, action, "attachmentId");
}

}  // namespace

void addTo(ClientCore& core, const ActionTable& add) {
  // Declares the files about to be handed over; the limits are checked here, before any byte
  // moves. The ids to send each file's pieces under, or ok false (a dialog says why).
  add("composer.beginFiles", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.beginFiles");
        const auto channelId = requireId(object, "composer.beginFiles", "channelId");
        const auto source = requireText(object, "composer.beginFiles", "source");
        if (source != "picker" && source != "drop" && source != "instant") {
          throw ValidationError(
              "composer.beginFiles: source must be \"picker\", \"drop\" or \"instant\"");
        }
        const auto* files = object.if_contains("files");
        // An empty list is refused as well as a missing one or one that is not a list.
        if (!files || !files->is_array() || files->get_array().empty()) {
          throw ValidationError("composer.beginFiles: files must be a list of files");
        }
        std::vector<UploadActionCreators::DeclaredFile> declared;
        for (const auto& file : files->get_array()) {
          // Each file entry must be an object with text name and type and a count size.
          const auto& entry = argumentsOf(file, "composer.beginFiles");
          declared.push_back({requireText(entry, "composer.beginFiles", "name"),
                              requireText(entry, "composer.beginFiles", "type"),
                              requireCount(entry, "composer.beginFiles", "size")});
        }
        // After the check above, "drop" is the only source left for the last branch.
        const auto kind = source == "picker"    ? UploadActionCreators::Source::Picker
                          : source == "instant" ? UploadActionCreators::Source::Instant
                                                : UploadActionCreators::Source::Drop;
        const auto ids = core.uploadActions().beginFiles(channelId, declared, kind);
        // An empty result means beginFiles refused the files.
        if (!ids) return boost::json::object{{"ok", false}};
        array list;
        for (const auto id : *ids) list.push_back(value(id));
        return boost::json::object{{"ok", true}, {"copies", std::move(list)}};
      }));
  add("composer.fileChunk", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.fileChunk");
        const auto copy = requireCount(object, "composer.fileChunk", "copyId");
        const auto data = requireText(object, "composer.fileChunk", "data");
        // The length is checked before decoding so that oversized text is refused without decoding
        // it. Every 3 bytes become 4 Base64 characters, rounded up; a 1000-byte limit, for
        // example, would allow (1000 + 2) / 3 * 4 = 1336 characters.
        if (data.size() > (MAX_CHUNK_BYTES + 2) / 3 * 4) {
          throw ValidationError("composer.fileChunk: data is larger than one piece may be");
        }
        const auto bytes = base64Decode(data);
        if (!bytes) throw ValidationError("composer.fileChunk: data must be Base64");
        // ok carries appendFile's answer for this copy id.
        return boost::json::object{{"ok", core.uploadActions().appendFile(copy, *bytes)}};
      }));
  add("composer.finishFile", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.finishFile");
        const auto added =
            core.uploadActions().finishFile(requireCount(object, "composer.finishFile", "copyId"));
        if (!added) return boost::json::object{{"ok", false}};
        return boost::json::object{{"ok", true}, {"attachmentId", added->id}};
      }));
  add("composer.cancelFile", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.cancelFile");
        core.uploadActions().cancelFile(requireCount(object, "composer.cancelFile", "copyId"));
        return ok();
      }));
  add("composer.removeAttachment", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.removeAttachment");
        core.cloudUpload().removeAttachment(
            requireId(object, "composer.removeAttachment", "channelId"),
            attachmentIdOf(object, "composer.removeAttachment"));
        return ok();
      }));
  add("composer.spoilerAttachment", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.spoilerAttachment");
        const auto channelId = requireId(object, "composer.spoilerAttachment", "channelId");
        const auto id = attachmentIdOf(object, "composer.spoilerAttachment");
        const bool spoiler = optionalFlag(object, "composer.spoilerAttachment", "spoiler");
        // Only the attachment with a matching id is changed; when no id matches, nothing changes
        // and the answer is still ok.
        for (const auto& attachment : core.cloudUpload().getTextareaAttachments(channelId)) {
          if (attachment.id != id) continue;
          CloudUpload::AttachmentChanges changes;
          changes.spoiler = spoiler;
          // Only the spoiler bit is set or cleared; all other flag bits are kept.
          changes.flags = spoiler ? attachment.flags | AttachmentFileInfo::IS_SPOILER
                                  : attachment.flags & ~AttachmentFileInfo::IS_SPOILER;
          core.cloudUpload().updateAttachment(channelId, id, changes);
        }
        return ok();
      }));
  add("composer.editAttachment", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.editAttachment");
        const auto channelId = requireId(object, "composer.editAttachment", "channelId");
        const auto id = attachmentIdOf(object, "composer.editAttachment");
        const auto filename = requireText(object, "composer.editAttachment", "filename");
        const auto count = codePoints(filename);
        // The length is counted in code points, not bytes, so a 512-character name can be longer
        // than 512 bytes.
        if (count < 1 || count > MAX_FILENAME || filename.find('/') != std::string::npos) {
          throw ValidationError(
              "composer.editAttachment: filename must be 1 to 512 characters, without \"/\"");
        }
        CloudUpload::AttachmentChanges changes;
        changes.filename = filename;
        // Without "description" the change leaves the description unset; a description that is
        // only whitespace becomes nullopt.
        if (const auto* description = object.if_contains("description")) {
          if (!description->is_string()) {
            throw ValidationError("composer.editAttachment: description must be text");
          }
          auto text = trimmed(std::string(description->get_string()));
          // The limit applies after trimming, so surrounding whitespace does not count towards it.
          if (codePoints(text) > MAX_DESCRIPTION) {
            throw ValidationError("composer.editAttachment: description is too long");
          }
          changes.description =
              text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
        }
        return boost::json::object{
            {"ok", core.cloudUpload().updateAttachment(channelId, id, changes)}};
      }));
  add("composer.reorderAttachments", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "composer.reorderAttachments");
        const auto channelId = requireId(object, "composer.reorderAttachments", "channelId");
        const auto* ids = object.if_contains("attachmentIds");
        if (!ids || !ids->is_array()) {
          throw ValidationError("composer.reorderAttachments: attachmentIds must be a list");
        }
        std::vector<std::uint64_t> order;
        // Each element must be a count; a single bad one refuses the whole reorder.
        for (const auto& id : ids->get_array()) {
          order.push_back(
              requireCountValue(id, "composer.reorderAttachments", "each of attachmentIds"));
        }
        return boost::json::object{{"ok", core.cloudUpload().reorderAttachments(channelId, order)}};
      }));
  // The copies of an instant upload are complete: they go at once as a message of their own.
  add("upload.sendInstant", [&core](value args) -> boost::asio::awaitable<value> {
    const auto& object = argumentsOf(args, "upload.sendInstant");
    const auto channelId = requireId(object, "upload.sendInstant", "channelId");
    const auto* copies = object.if_contains("copyIds");
    if (!copies || !copies->is_array() || copies->get_array().empty()) {
      throw ValidationError("upload.sendInstant: copyIds must be a list of copies");
    }
    std::vector<std::uint64_t> ids;
    for (const auto& id : copies->get_array()) {
      ids.push_back(requireCountValue(id, "upload.sendInstant", "each of copyIds"));
    }
    // When finishInstant refuses the copies, nothing is sent and ok is false.
    auto attachments = core.uploadActions().finishInstant(channelId, ids);
    if (!attachments) co_return boost::json::object{{"ok", false}};
    const auto sent =
        co_await core.messageActions().sendAttachments(channelId, std::move(*attachments));
    // ok is true only when sendAttachments produced a value.
    co_return boost::json::object{{"ok", sent.has_value()}};
  });
  // "Cancel upload" on a message still sending its files.
  add("upload.cancel", now([&core](const value& args) -> value {
        const auto& object = argumentsOf(args, "upload.cancel");
        // The nonce is read as an id and, with the channel, names the message whose upload is
        // cancelled.
        core.messageActions().cancelMessageUpload(requireId(object, "upload.cancel", "channelId"),
                                                  requireId(object, "upload.cancel", "nonce"));
        return ok();
      }));
}

}  // namespace nerix::UploadViewActions
