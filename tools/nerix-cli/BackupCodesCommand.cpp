/*
 * Shows the signed-in account's second-factor backup codes, and can replace them first. It accepts
 * one flag, starts a signed-in client, posts to the backup-codes endpoint and prints each code
 * with whether it was consumed, as text or JSON lines. The exit status is 2 for wrong arguments, 1
 * when start-up, the request or the shape of the reply fails, and 0 otherwise.
 */
#include <boost/json/serialize.hpp>

#include "CliClient.hpp"
#include "Endpoints.hpp"
#include "ErrorText.hpp"
#include "SessionCommands.hpp"
#include "lib/HttpClient.hpp"
#include "lib/SessionManager.hpp"

namespace nerix::cli {

int runBackupCodesCommand(const std::vector<std::string>& arguments, bool json,
                          LocalStorage& storage, CommandStreams streams) {
  bool regenerate = false;
  // Only --regenerate is accepted, and giving it twice does no harm; any other word ends with
  // status 2 before a client is built.
  for (const auto& argument : arguments) {
    if (argument != "--regenerate") {
      streams.errors << "nerix-cli: backup-codes: unknown argument \"" << argument << "\"\n";
      return 2;
    }
    regenerate = true;
  }
  CliClient client(storage, streams);
  if (!client.startSignedIn(streams.errors)) return 1;
  auto& core = client.core();
  // The instance asks for the owner's password or code first; the client core's identity prompt
  // is answered from standard input.
  const boost::json::object body{{"regenerate", regenerate}};
  HttpResponse response;
  try {
    // client.run drives the post on the client's loop, and a rejected request arrives as an
    // exception; errorText prefers the service's own message over the exception text.
    response = client.run(core.http().post(std::string(Endpoints::USER_MFA_BACKUP_CODES),
                                           HttpBody(boost::json::value(body))));
  } catch (const std::exception& error) {
    streams.errors << "nerix-cli: backup-codes: " << errorText(error) << '\n';
    return 1;
  }
  const auto* answer = response.json.if_object();
  const auto* codes = answer ? answer->if_contains("backup_codes") : nullptr;
  if (!codes || !codes->is_array()) {
    streams.errors << "nerix-cli: backup-codes: the instance sent no list of codes\n";
    return 1;
  }
  // Entries that are not objects, or whose code is not a string, are skipped without a message.
  for (const auto& entry : codes->get_array()) {
    const auto* item = entry.if_object();
    const auto* code = item ? item->if_contains("code") : nullptr;
    if (!code || !code->is_string()) continue;
    const auto* consumed = item->if_contains("consumed");
    // A missing or non-boolean consumed member counts as unused.
    const bool used = consumed && consumed->is_bool() && consumed->get_bool();
    if (json) {
      streams.out << boost::json::serialize(
                         boost::json::object{{"code", code->get_string()}, {"consumed", used}})
                  << '\n';
    } else {
      streams.out << std::string_view(code->get_string()) << (used ? "  (used)" : "") << '\n';
    }
  }
  return 0;
}

}  // namespace nerix::cli
