// Commands that write messages: send (with files and replies), edit and delete. They go through
// the client core's write path, so a rate limit waits and a failure reads as the window says it.
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "CliClient.hpp"
#include "ErrorText.hpp"
#include "SessionCommands.hpp"
#include "actions/MessageActionCreators.hpp"
#include "actions/UploadActionCreators.hpp"
#include "lib/CloudUpload.hpp"
#include "lib/Logger.hpp"
#include "lib/SessionManager.hpp"
#include "stores/DialogStore.hpp"

namespace nerix::cli {
namespace {

namespace json = boost::json;

// What the write path told the user last, as one line: the dialog's title and text.
std::string dialogLine(ClientCore& core, std::string_view fallback) {
  // The newest dialog wins; with none, the caller's fallback text is used.
  const auto& dialogs = core.dialogs().dialogs();
  if (dialogs.empty()) return std::string(fallback);
  return dialogs.back().title + ": " + dialogs.back().text;
}

std::optional<Snowflake> idArgument(const std::string& text, std::string_view what,
                                    std::string_view command, std::ostream& errors) {
  // Reports a bad id itself, so callers only have to turn nullopt into status 2.
  const auto id = Snowflake::parse(text);
  if (!id)
    errors << "nerix-cli: " << command << ": \"" << text << "\" is not a " << what << " id\n";
  return id;
}

// The write path logs its failures; the command reports them itself in one line, so only errors
// of the core itself (and everything when debugging) reach the terminal.
class QuietWritePath {
 public:
  // Only the default Warn minimum is raised to Error. Any other setting, such as a debug level, is
  // left as it is.
  QuietWritePath() : before_(Logger::globalMinimum()) {
    if (before_ == LogLevel::Warn) Logger::setGlobalMinimum(LogLevel::Error);
  }
  // The saved level is restored on scope exit, including early returns.
  ~QuietWritePath() { Logger::setGlobalMinimum(before_); }
  QuietWritePath(const QuietWritePath&) = delete;
  QuietWritePath& operator=(const QuietWritePath&) = delete;

 private:
  LogLevel before_;
};

void printMessage(const json::value& message, bool json, std::string_view verb, std::ostream& out) {
  if (json) {
    out << json::serialize(message) << '\n';
    return;
  }
  const auto* object = message.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  // Text mode prints the verb and the message id, or "?" when the reply has no string id.
  out << verb << ' ' << (id && id->is_string() ? std::string(id->as_string()) : "?") << '\n';
}

}  // namespace

int runSendCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams) {
  std::vector<std::string> positional;
  std::optional<std::string> replyTo;
  std::vector<std::filesystem::path> files;
  // --reply and --file may stand anywhere. Each --file adds a path in order, --reply keeps its
  // last value, and every other word is positional.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    if ((argument == "--reply" || argument == "--file") && i + 1 >= arguments.size()) {
      streams.errors << "nerix-cli: send: " << argument << " needs a value\n";
      return 2;
    }
    if (argument == "--reply") {
      replyTo = arguments[++i];
    } else if (argument == "--file") {
      files.emplace_back(arguments[++i]);
    } else {
      positional.push_back(argument);
    }
  }
  // Example: `send 42 hello --file a.png` leaves the positional words [42, hello] and one file; a
  // third positional word is a usage error.
  if (positional.empty() || positional.size() > 2) {
    streams.errors << "nerix-cli: send: expected CHANNEL TEXT [--reply ID] [--file PATH...]\n";
    return 2;
  }
  const auto channelId = idArgument(positional[0], "channel", "send", streams.errors);
  if (!channelId) return 2;
  // The text may be absent only when at least one file is given.
  const std::string text = positional.size() == 2 ? positional[1] : std::string();
  if (text.empty() && files.empty()) {
    streams.errors << "nerix-cli: send: the message is empty\n";
    return 2;
  }
  // Files are checked before any client is started, so a wrong path fails early with status 1.
  for (const auto& file : files) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
      streams.errors << "nerix-cli: send: cannot read " << file.string() << '\n';
      return 1;
    }
  }
  std::optional<Snowflake> parent;
  // The reply id is checked only when --reply was given; the assignment inside the condition keeps
  // the parsed id.
  if (replyTo && !(parent = idArgument(*replyTo, "message", "send", streams.errors))) return 2;

  // Declared before the client, so the lowered log level covers the client's whole life, including
  // its destructor.
  const QuietWritePath quiet;
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  auto& actions = core.messageActions();
  // The text is normalised first, and the normalised flags travel with the content.
  auto normalised = MessageActionCreators::normaliseContent(text);
  MessageActionCreators::SendRequest request;
  request.nonce = actions.makeNonce();
  request.content = normalised.content;
  request.flags = normalised.flags;
  if (parent) {
    // A reply points at the parent in the same channel and lets the reply mention its author.
    request.messageReference = json::object{
        {"channel_id", channelId->toString()}, {"message_id", parent->toString()}, {"type", 0}};
    request.allowedMentions = json::object{{"replied_user", true}};
  }
  std::optional<ChangeNotifier::Subscription> progressLine;
  if (!files.empty()) {
    // The files are staged for this channel first; a failure reports the last dialog or the
    // fallback.
    if (!core.uploadActions().addLocalFiles(*channelId, files)) {
      streams.errors << "nerix-cli: send: "
                     << dialogLine(core, "a file cannot be read (is the path right?)") << '\n';
      return 1;
    }
    // The staged attachments are claimed for this message's nonce, together with its content,
    // reference, mentions and flags. The progress callback later finds the upload by the same
    // nonce.
    core.cloudUpload().claimAttachmentsForMessage(
        *channelId, request.nonce, std::nullopt,
        CloudUpload::Metadata{request.content, request.messageReference, request.allowedMentions,
                              request.flags});
    request.hasAttachments = true;
    // On a terminal, the upload's progress rewrites one line.
    if (!json && ::isatty(STDERR_FILENO)) {
      progressLine = core.cloudUpload().subscribe([&core, &streams, nonce = request.nonce] {
        const auto* upload = core.cloudUpload().getMessageUpload(nonce);
        if (!upload || !upload->sendingProgress) return;
        // lround turns a progress of 42.6 into 43, and the leading carriage return overwrites the
        // previous value.
        streams.errors << "\rsending files: " << std::lround(*upload->sendingProgress) << "% "
                       << std::flush;
      });
    }
  }
  // enqueueMessage yields the created message, or nothing when sending failed; in that case the
  // dialog line explains the failure.
  const auto sent = client.run(actions.enqueueMessage(*channelId, std::move(request)));
  // Ends the rewritten progress line so that later output starts on a line of its own.
  if (progressLine) streams.errors << '\n';
  if (!sent) {
    streams.errors << "nerix-cli: send: " << dialogLine(core, "the message was not sent") << '\n';
    return 1;
  }
  printMessage(*sent, json, "sent", streams.out);
  return 0;
}

// CHANNEL MESSAGE and `extra` more arguments; nullopt (with the usage line) when they are not.
std::optional<std::pair<Snowflake, Snowflake>> messageTarget(
    const std::vector<std::string>& arguments, std::size_t extra, std::string_view command,
    std::string_view usage, std::ostream& errors) {
  // Edit needs three words (extra 1) and delete two (extra 0); any other count prints the usage
  // line.
  if (arguments.size() != 2 + extra) {
    errors << "nerix-cli: " << command << ": expected " << usage << '\n';
    return std::nullopt;
  }
  const auto channelId = idArgument(arguments[0], "channel", command, errors);
  // The message id is parsed only when the channel id was valid, so at most one error line is
  // printed.
  const auto messageId =
      channelId ? idArgument(arguments[1], "message", command, errors) : std::nullopt;
  if (!messageId) return std::nullopt;
  return std::pair(*channelId, *messageId);
}

int runEditCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams) {
  const auto target = messageTarget(arguments, 1, "edit", "CHANNEL MESSAGE TEXT", streams.errors);
  if (!target) return 2;
  const auto [channelId, messageId] = *target;
  const QuietWritePath quiet;
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  const auto edited =
      client.run(core.messageActions().enqueueEdit(channelId, messageId, arguments[2]));
  if (!edited) {
    streams.errors << "nerix-cli: edit: " << dialogLine(core, "the message was not edited") << '\n';
    return 1;
  }
  printMessage(*edited, json, "edited", streams.out);
  return 0;
}

int runDeleteCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams) {
  const auto target = messageTarget(arguments, 0, "delete", "CHANNEL MESSAGE", streams.errors);
  if (!target) return 2;
  const auto [channelId, messageId] = *target;
  const QuietWritePath quiet;
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  try {
    // Unlike send and edit, delete reports failure by exception; the dialog's line is still
    // preferred over the error text.
    client.run(core.messageActions().deleteMessage(channelId, messageId));
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: delete: " << dialogLine(core, errorText(error)) << '\n';
    return 1;
  }
  if (json) {
    // Success prints the deleted message's id, as JSON or as text.
    streams.out << json::serialize(json::object{{"deleted", messageId.toString()}}) << '\n';
  } else {
    streams.out << "deleted " << messageId.toString() << '\n';
  }
  return 0;
}

}  // namespace nerix::cli
