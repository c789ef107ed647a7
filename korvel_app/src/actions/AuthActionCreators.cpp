#include "actions/AuthActionCreators.hpp"

#include "Endpoints.hpp"
#include "lib/HttpResponseError.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

void putOptional(boost::json::object& body, std::string_view key,
                 const std::optional<std::string>& value) {
  if (value && !value->empty()) body[key] = *value;
}

std::optional<std::string> optionalString(const boost::json::value& answer, std::string_view key) {
  const auto* object = answer.if_object();
  const auto* value = object ? object->if_contains(key) : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::string requiredString(const boost::json::value& answer, std::string_view key,
                           std::string_view what) {
  auto value = optionalString(answer, key);
  if (!value || value->empty()) {
    throw ProtocolError("Malformed " + std::string(what) + " answer: no " + std::string(key));
  }
  return std::move(*value);
}

}  // namespace

AuthActionCreators::AuthActionCreators(HttpClient& http, AuthRequestSettings settings,
                                       Logger logger)
    : http_(http), settings_(settings), logger_(std::move(logger)) {}

asio::awaitable<HttpResponse> AuthActionCreators::send(Call call) {
  HttpRequestOptions request;
  request.method = std::move(call.method);
  request.url = std::move(call.url);
  if (call.body) request.body = boost::json::value(std::move(*call.body));
  if (call.handoff) {
    request.skipAuth = true;
  } else {
    request.headers.emplace_back(PLATFORM_HEADER, platform());
  }
  if (call.captcha) {
    request.headers.emplace_back(CAPTCHA_TOKEN_HEADER, call.captcha->token);
    request.headers.emplace_back(CAPTCHA_TYPE_HEADER, call.captcha->provider.empty()
                                                          ? std::string(DEFAULT_CAPTCHA_TYPE)
                                                          : call.captcha->provider);
  }
  request.signal = std::move(call.signal);
  co_return co_await http_.request(std::move(request));
}

asio::awaitable<LoginResult> AuthActionCreators::login(std::string email, std::string password,
                                                       std::optional<std::string> inviteCode,
                                                       std::optional<CaptchaSolution> captcha) {
  boost::json::object body{{"email", std::move(email)}, {"password", std::move(password)}};
  putOptional(body, "invite_code", inviteCode);
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN);
  call.body = std::move(body);
  call.captcha = std::move(captcha);
  HttpResponse response;
  std::exception_ptr failure;
  try {
    response = co_await send(std::move(call));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const HttpResponseError& error) {
      if (error.status() == 403 && error.code() == std::string("IP_AUTHORIZATION_REQUIRED")) {
        co_return LoginResult::ipAuthorizationRequired(error.body());
      }
      throw;
    }
  }
  co_return LoginResult::fromAnswer(response.json);
}

asio::awaitable<LoginResult> AuthActionCreators::loginMfaTotp(
    std::string code, std::string ticket, std::optional<std::string> inviteCode) {
  boost::json::object body{{"code", std::move(code)}, {"ticket", std::move(ticket)}};
  putOptional(body, "invite_code", inviteCode);
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN_MFA_TOTP);
  call.body = std::move(body);
  const auto response = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(response.json);
}

asio::awaitable<void> AuthActionCreators::sendMfaSms(std::string ticket) {
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN_MFA_SMS_SEND);
  call.body = boost::json::object{{"ticket", std::move(ticket)}};
  co_await send(std::move(call));
}

asio::awaitable<LoginResult> AuthActionCreators::loginMfaSms(
    std::string code, std::string ticket, std::optional<std::string> inviteCode) {
  boost::json::object body{{"code", std::move(code)}, {"ticket", std::move(ticket)}};
  putOptional(body, "invite_code", inviteCode);
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN_MFA_SMS);
  call.body = std::move(body);
  const auto response = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(response.json);
}

asio::awaitable<boost::json::value> AuthActionCreators::mfaWebauthnOptions(std::string ticket) {
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN_MFA_WEBAUTHN_OPTIONS);
  call.body = boost::json::object{{"ticket", std::move(ticket)}};
  auto response = co_await send(std::move(call));
  co_return std::move(response.json);
}

asio::awaitable<LoginResult> AuthActionCreators::loginMfaWebauthn(
    boost::json::value response, boost::json::value challenge, std::string ticket,
    std::optional<std::string> inviteCode) {
  boost::json::object body{{"response", std::move(response)},
                           {"challenge", std::move(challenge)},
                           {"ticket", std::move(ticket)}};
  putOptional(body, "invite_code", inviteCode);
  Call call;
  call.url = std::string(Endpoints::AUTH_LOGIN_MFA_WEBAUTHN);
  call.body = std::move(body);
  const auto answer = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(answer.json);
}

asio::awaitable<boost::json::value> AuthActionCreators::webauthnOptions() {
  Call call;
  call.url = std::string(Endpoints::AUTH_WEBAUTHN_OPTIONS);
  auto response = co_await send(std::move(call));
  co_return std::move(response.json);
}

asio::awaitable<LoginResult> AuthActionCreators::webauthnAuthenticate(
    boost::json::value response, boost::json::value challenge,
    std::optional<std::string> inviteCode) {
  boost::json::object body{{"response", std::move(response)}, {"challenge", std::move(challenge)}};
  putOptional(body, "invite_code", inviteCode);
  Call call;
  call.url = std::string(Endpoints::AUTH_WEBAUTHN_AUTHENTICATE);
  call.body = std::move(body);
  const auto answer = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(answer.json);
}

asio::awaitable<LoginResult> AuthActionCreators::registerAccount(
    boost::json::object body, std::optional<CaptchaSolution> captcha) {
  Call call;
  call.url = std::string(Endpoints::AUTH_REGISTER);
  call.body = std::move(body);
  call.captcha = std::move(captcha);
  const auto response = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(response.json);
}

asio::awaitable<std::vector<std::string>> AuthActionCreators::usernameSuggestions(
    std::string globalName) {
  Call call;
  call.url = std::string(Endpoints::AUTH_USERNAME_SUGGESTIONS);
  call.body = boost::json::object{{"global_name", std::move(globalName)}};
  const auto response = co_await send(std::move(call));
  std::vector<std::string> suggestions;
  const auto* object = response.json.if_object();
  const auto* list = object ? object->if_contains("suggestions") : nullptr;
  if (list && list->is_array()) {
    for (const auto& item : list->get_array()) {
      if (item.is_string()) suggestions.emplace_back(item.get_string());
    }
  }
  co_return suggestions;
}

asio::awaitable<void> AuthActionCreators::forgotPassword(std::string email) {
  Call call;
  call.url = std::string(Endpoints::AUTH_FORGOT_PASSWORD);
  call.body = boost::json::object{{"email", std::move(email)}};
  co_await send(std::move(call));
}

asio::awaitable<LoginResult> AuthActionCreators::resetPassword(std::string token,
                                                               std::string password) {
  Call call;
  call.url = std::string(Endpoints::AUTH_RESET_PASSWORD);
  call.body = boost::json::object{{"token", std::move(token)}, {"password", std::move(password)}};
  const auto response = co_await send(std::move(call));
  co_return LoginResult::fromAnswer(response.json);
}

asio::awaitable<LoginResult> AuthActionCreators::revertEmail(std::string token,
                                                             std::string password) {
  Call call;
  call.url = std::string(Endpoints::AUTH_EMAIL_REVERT);
  call.body = boost::json::object{{"token", std::move(token)}, {"password", std::move(password)}};
  const auto response = co_await send(std::move(call));
  co_return LoginResult::fromTokenAnswer(response.json);
}

asio::awaitable<AuthLinkResult> AuthActionCreators::linkCheck(Call call, bool resend) {
  std::exception_ptr failure;
  try {
    co_await send(std::move(call));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return AuthLinkResult::Success;
  logger_.warn("Link check failed:", failure);
  try {
    std::rethrow_exception(failure);
  } catch (const HttpResponseError& error) {
    if (!resend && error.status() == 400) co_return AuthLinkResult::ExpiredToken;
    if (resend && error.status() == 429) co_return AuthLinkResult::RateLimited;
  } catch (...) {
  }
  co_return AuthLinkResult::ServerError;
}

asio::awaitable<AuthLinkResult> AuthActionCreators::verifyEmail(std::string token) {
  Call call;
  call.url = std::string(Endpoints::AUTH_VERIFY_EMAIL);
  call.body = boost::json::object{{"token", std::move(token)}};
  co_return co_await linkCheck(std::move(call), false);
}

asio::awaitable<AuthLinkResult> AuthActionCreators::resendVerification() {
  Call call;
  call.url = std::string(Endpoints::AUTH_RESEND_VERIFICATION);
  co_return co_await linkCheck(std::move(call), true);
}

asio::awaitable<AuthLinkResult> AuthActionCreators::authorizeIp(std::string token) {
  Call call;
  call.url = std::string(Endpoints::AUTH_AUTHORIZE_IP);
  call.body = boost::json::object{{"token", std::move(token)}};
  co_return co_await linkCheck(std::move(call), false);
}

asio::awaitable<void> AuthActionCreators::resendIpAuthorization(std::string ticket) {
  Call call;
  call.url = std::string(Endpoints::AUTH_IP_AUTHORIZATION_RESEND);
  call.body = boost::json::object{{"ticket", std::move(ticket)}};
  co_await send(std::move(call));
}

asio::awaitable<IpAuthorizationPollResult> AuthActionCreators::pollIpAuthorization(
    std::string ticket) {
  Call call;
  call.method = "GET";
  call.url = Endpoints::AUTH_IP_AUTHORIZATION_POLL(ticket);
  const auto response = co_await send(std::move(call));
  const auto* object = response.json.if_object();
  if (!object) throw ProtocolError("Malformed IP authorization answer");
  IpAuthorizationPollResult result;
  const auto* completed = object->if_contains("completed");
  result.completed = completed && completed->is_bool() && completed->get_bool();
  result.token = optionalString(response.json, "token");
  result.userId = optionalString(response.json, "user_id");
  co_return result;
}

asio::awaitable<std::string> AuthActionCreators::startSso(std::string redirectTo) {
  Call call;
  call.url = std::string(Endpoints::AUTH_SSO_START);
  call.body = boost::json::object{{"redirect_to", std::move(redirectTo)}};
  const auto response = co_await send(std::move(call));
  co_return requiredString(response.json, "authorization_url", "SSO start");
}

asio::awaitable<SsoCompletion> AuthActionCreators::completeSso(
    std::string code, std::string state, std::shared_ptr<AbortSignal> signal) {
  Call call;
  call.url = std::string(Endpoints::AUTH_SSO_COMPLETE);
  call.body = boost::json::object{{"code", std::move(code)}, {"state", std::move(state)}};
  call.signal = std::move(signal);
  const auto response = co_await send(std::move(call));
  SsoCompletion completion;
  completion.token = requiredString(response.json, "token", "SSO");
  completion.userId = requiredString(response.json, "user_id", "SSO");
  completion.redirectTo = optionalString(response.json, "redirect_to");
  co_return completion;
}

asio::awaitable<std::string> AuthActionCreators::initiateHandoff() {
  Call call;
  call.url = std::string(Endpoints::AUTH_HANDOFF_INITIATE);
  call.handoff = true;
  const auto response = co_await send(std::move(call));
  co_return requiredString(response.json, "code", "hand-off");
}

asio::awaitable<void> AuthActionCreators::completeHandoff(std::string code, std::string token,
                                                          std::string userId) {
  Call call;
  call.url = std::string(Endpoints::AUTH_HANDOFF_COMPLETE);
  call.handoff = true;
  call.body = boost::json::object{
      {"code", std::move(code)}, {"token", std::move(token)}, {"user_id", std::move(userId)}};
  co_await send(std::move(call));
}

asio::awaitable<HandoffStatus> AuthActionCreators::handoffStatus(std::string code) {
  Call call;
  call.method = "GET";
  call.url = Endpoints::AUTH_HANDOFF_STATUS(code);
  call.handoff = true;
  const auto response = co_await send(std::move(call));
  HandoffStatus status;
  status.status = optionalString(response.json, "status").value_or("");
  status.token = optionalString(response.json, "token");
  status.userId = optionalString(response.json, "user_id");
  co_return status;
}

}  // namespace nerix
