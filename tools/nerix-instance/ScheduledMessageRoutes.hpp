#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "RouteAccess.hpp"

namespace nerix::instance {

// Messages sent later (for staff accounts): scheduled in a channel at a local time in a named
// zone, listed, changed and taken back by their author. The instance sends each when its clock
// passes the time.
class ScheduledMessageRoutes {
 public:
  explicit ScheduledMessageRoutes(InstanceModel& model);

  // Add these before the channel routes: the schedule path looks like a message's path.
  void addTo(std::vector<ApiRoute>& routes);

  // Unix milliseconds of a local "YYYY-MM-DDTHH:MM[:SS]" in an IANA zone ("Europe/Berlin");
  // nullopt for a malformed time or a zone the system does not know.
  static std::optional<std::int64_t> utcOfLocal(const std::string& localAt,
                                                const std::string& timezone);

 private:
  ApiResponse schedule(const ApiCall& call);
  ApiResponse list(const ApiCall& call);
  ApiResponse update(const ApiCall& call);
  ApiResponse cancel(const ApiCall& call);

  // The caller's own scheduled message named by the path.
  ScheduledMessage& ownMessage(const ApiCall& call);
  // `scheduled_local_at` and `timezone` of a body, checked to lie ahead.
  void setTime(ScheduledMessage& message, const boost::json::object& body) const;
  boost::json::object payloadOf(const ScheduledMessage& message) const;

  InstanceModel& model_;
  RouteAccess access_;
};

}  // namespace nerix::instance
