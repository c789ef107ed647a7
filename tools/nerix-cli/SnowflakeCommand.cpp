/*
 * Validates every id before printing anything, so one bad id yields status 2 and empty output.
 * Then, for each parsed id in argument order, prints one line with its timestamp as Unix ms and
 * ISO text, its worker and its sequence, as a JSON object or as text.
 */
#include "SnowflakeCommand.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "date_utils/IsoDateTime.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix::cli {

int runSnowflakeCommand(const std::vector<std::string>& ids, bool json, std::ostream& out,
                        std::ostream& errors) {
  if (ids.empty()) {
    errors << "nerix-cli: snowflake needs at least one id\n";
    return 2;
  }
  std::vector<Snowflake> parsed;
  for (const auto& text : ids) {
    const auto id = Snowflake::parse(text);
    if (!id) {
      // The echoed text is cut to 64 characters so that a long bad argument does not flood the
      // error line.
      errors << "nerix-cli: \"" << text.substr(0, 64)
             << "\" is not a snowflake id (a decimal number below 2^64 without leading zeros)\n";
      return 2;
    }
    parsed.push_back(*id);
  }
  for (const auto& id : parsed) {
    // Formatted once per id and used by both the JSON and the text output.
    const auto iso = formatIsoDateTime(id.timestamp());
    if (json) {
      out << boost::json::serialize(boost::json::value{{"id", id.toString()},
                                                       {"timestamp", id.timestamp()},
                                                       {"iso", iso},
                                                       {"workerId", id.workerId()},
                                                       {"sequence", id.sequence()}})
          << '\n';
    } else {
      out << id.toString() << "  " << iso << " (" << id.timestamp() << ")  worker " << id.workerId()
          << "  sequence " << id.sequence() << '\n';
    }
  }
  return 0;
}

}  // namespace nerix::cli
