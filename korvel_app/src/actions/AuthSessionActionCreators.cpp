#include "actions/AuthSessionActionCreators.hpp"

#include "Endpoints.hpp"

namespace nerix {

namespace asio = boost::asio;

AuthSessionActionCreators::AuthSessionActionCreators(HttpClient& http, AuthSessionStore& store,
                                                     Logger logger)
    : http_(http), store_(store), logger_(std::move(logger)) {}

asio::awaitable<void> AuthSessionActionCreators::fetch() {
  store_.fetchPending();
  HttpRequestOptions request;
  request.method = "GET";
  request.url = std::string(Endpoints::AUTH_SESSIONS);
  request.retries = FETCH_RETRIES;
  HttpResponse response;
  std::exception_ptr failure;
  try {
    response = co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to fetch auth sessions", failure);
    store_.fetchError();
    std::rethrow_exception(failure);
  }
  const auto* list = response.json.if_array();
  if (!list) {
    logger_.error("Malformed auth sessions answer");
    store_.fetchError();
    throw ProtocolError("Malformed auth sessions answer");
  }
  std::vector<AuthSession> sessions;
  for (const auto& entry : *list) {
    try {
      sessions.push_back(AuthSession::fromJson(entry));
    } catch (const JsonTypeError& error) {
      logger_.warn("Skipping a malformed auth session:", error);
    }
  }
  store_.fetchSuccess(std::move(sessions));
}

asio::awaitable<void> AuthSessionActionCreators::logout(std::vector<std::string> idHashes) {
  if (idHashes.empty()) {
    logger_.warn(EMPTY_LOGOUT_WARNING);
    co_return;
  }
  store_.logoutPending();
  boost::json::array hashes;
  for (const auto& hash : idHashes) hashes.emplace_back(hash);
  HttpRequestOptions request;
  request.method = "POST";
  request.url = std::string(Endpoints::AUTH_SESSIONS_LOGOUT);
  request.body = boost::json::value(boost::json::object{{"session_id_hashes", std::move(hashes)}});
  request.timeout = LOGOUT_TIMEOUT_MS;
  request.retries = 0;
  std::exception_ptr failure;
  try {
    co_await http_.request(std::move(request));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to log out auth sessions", failure);
    store_.logoutError();
    std::rethrow_exception(failure);
  }
  store_.logoutSuccess(idHashes);
}

}  // namespace nerix
