#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "stores/AuthSessionStore.hpp"

namespace nerix {

// Loads the user's active sessions and ends chosen ones.
class AuthSessionActionCreators {
 public:
  static constexpr int FETCH_RETRIES = 2;
  static constexpr std::int64_t LOGOUT_TIMEOUT_MS = 10000;
  static constexpr std::string_view EMPTY_LOGOUT_WARNING =
      "Attempted to logout with empty session list";

  AuthSessionActionCreators(HttpClient& http, AuthSessionStore& store,
                            Logger logger = Logger("AuthSessionActionCreators"));

  // GET AUTH_SESSIONS (2 retries); malformed entries are skipped. Rethrows a failure after the
  // store noted it.
  boost::asio::awaitable<void> fetch();
  // POST AUTH_SESSIONS_LOGOUT with `session_id_hashes` (10000 ms, no retries). An empty list is
  // refused with a warning.
  boost::asio::awaitable<void> logout(std::vector<std::string> idHashes);

 private:
  HttpClient& http_;
  AuthSessionStore& store_;
  Logger logger_;
};

}  // namespace nerix
