// The local times scheduled messages name, read in their zone; nothing that is not a plain zone
// name reaches the zone database as a path.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScheduledMessageRoutes.hpp"

namespace nerix::instance {
namespace {

struct LocalTimeCase {
  const char* localAt;
  const char* zone;
  std::optional<std::int64_t> utcMs;
};

TEST(ScheduledTime, LocalTimesAreReadInTheirZone) {
  const LocalTimeCase cases[] = {
      {"2026-01-01T12:00", "UTC", 1767268800000},
      // Winter and summer time in Berlin.
      {"2026-01-01T12:00", "Europe/Berlin", 1767265200000},
      {"2026-07-01T12:00:30", "Europe/Berlin", 1782900030000},
      {"2026-07-01T12:00", "America/New_York", 1782921600000},
      {"2026-13-01T12:00", "UTC", std::nullopt},
      {"2026-01-01 12:00", "UTC", std::nullopt},
      {"2026-01-01T12:00Z", "UTC", std::nullopt},
      {"2026-01-01T12:00", "Mars/Olympus_Mons", std::nullopt},
      {"2026-01-01T12:00", "../../../etc/passwd", std::nullopt},
      {"2026-01-01T12:00", "/etc/localtime", std::nullopt},
      {"2026-01-01T12:00", "Europe/Berlin;rm", std::nullopt},
      {"2026-01-01T12:00", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScheduledMessageRoutes::utcOfLocal(c.localAt, c.zone), c.utcMs)
        << c.localAt << " in " << c.zone;
  }
}

}  // namespace
}  // namespace nerix::instance
