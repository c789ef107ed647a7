/*
 * Decides how each request is answered. plan handles the control routes and the fault table and
 * logs the request; answer produces the normal response from the update, media and API handlers.
 * The /_control/ routes are open only to loopback callers and let tests add and remove faults,
 * script the gateway and model, read the outbox and request log, fetch TOTP codes and move the
 * clock. Both answering and moving the clock first deliver scheduled messages that have come due.
 */
#include "Instance.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "PathPattern.hpp"
#include "QueryString.hpp"
#include "Totp.hpp"

namespace nerix::instance {
namespace {

constexpr std::string_view kControlPrefix = "/_control/";

}  // namespace

Instance::Instance(InstanceModel model, std::string origin, bool tls, const UpdateFiles& updates)
    : model_(std::move(model)),
      router_(model_, outbox_, editor_, origin, tls),
      updates_(updates, origin),
      media_(model_) {
  // Media URLs are built on the instance's own origin.
  model_.setMediaBase(origin + "/media");
  // Ended sessions are passed on to the gateway as hashes of their ids.
  model_.onSessionsEnded(
      [this](const std::vector<std::string>& idHashes) { gateway_.authSessionsEnded(idHashes); });
}

Reply Instance::plan(const ApiRequest& request) {
  Reply reply;
  if (request.path().starts_with(kControlPrefix)) {
    // Tests drive the instance through these routes; they are neither faulted nor logged.
    reply.response = control(request);
    return reply;
  }
  // The fault table is asked for a fault matching method and path; its id, if any, goes into the
  // log entry together with the session's user.
  const auto fault = faults_.take(request.method, request.path());
  log_.record(request, router_.sessionUser(request),
              fault ? std::optional(fault->id) : std::nullopt);
  // Without a fault the reply goes back default-constructed, which leaves the response to answer.
  if (!fault) return reply;
  reply.delay = fault->delay;
  switch (fault->kind) {
    case Fault::Kind::Status:
      reply.response = errorResponse(fault->status, fault->code, fault->message);
      break;
    case Fault::Kind::RateLimit:
      reply.response = rateLimitResponse(fault->retryAfter, fault->message);
      break;
    case Fault::Kind::Close:
      reply.mode = Reply::Mode::Close;
      break;
    case Fault::Kind::CloseMidBody:
      reply.mode = Reply::Mode::CloseMidBody;
      break;
    case Fault::Kind::EndlessBody:
      reply.mode = Reply::Mode::EndlessBody;
      break;
    // A pure delay sets no response, so after reply.delay the request is answered as usual.
    case Fault::Kind::Delay:
      break;
    case Fault::Kind::Respond: {
      ApiResponse response;
      response.status = fault->status;
      // A null fault body gives an empty body; any other JSON value is serialized as it stands.
      if (!fault->body.is_null()) response.body = boost::json::serialize(fault->body);
      response.headers = fault->headers;
      reply.response = std::move(response);
      break;
    }
  }
  return reply;
}

ApiResponse Instance::answer(const ApiRequest& request) {
  // Whatever came due goes out before the request is answered, so that it sees it sent.
  tick();
  // The first handler that claims the request wins: updates, then media, then the API router.
  if (auto update = updates_.handle(request)) return std::move(*update);
  if (auto media = media_.handle(request)) return std::move(*media);
  return router_.handle(request);
}

void Instance::tick() {
  editor_.deliverScheduledMessages();
}

ApiResponse Instance::control(const ApiRequest& request) {
  // Only local processes may script the instance.
  if (!request.fromLoopback) return errorResponse(404, "NOT_FOUND", "404: Not Found");
  const std::string_view path = request.path();
  const std::string_view method = request.method;
  if (path == "/_control/faults") {
    if (method == "GET")
      return jsonResponse(200, boost::json::object{{"faults", faults_.toJson()}});
    if (method == "DELETE") {
      faults_.clear();
      return noContent();
    }
    if (method == "POST") {
      boost::system::error_code error;
      const auto description = boost::json::parse(request.body, error);
      if (error) return errorResponse(400, "BAD_REQUEST", "The body is not valid JSON");
      try {
        boost::json::array added;
        // One description may add several faults; each added fault is echoed back as JSON.
        for (const auto& fault : faults_.add(description))
          added.push_back(FaultTable::toJson(fault));
        return jsonResponse(200, boost::json::object{{"faults", std::move(added)}});
      } catch (const InvalidFaultError& invalid) {
        return errorResponse(400, "INVALID_FORM_BODY", invalid.what());
      }
    }
  } else if (const auto params = matchPath("/_control/faults/*", path)) {
    if (method == "DELETE") {
      int id = 0;
      const auto text = params->front();
      // The whole segment must be a number: "12x" stops at x and "" fails to parse, and both get
      // 404, as does an id that is not in the table.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
      if (error != std::errc{} || end != text.data() + text.size() || !faults_.remove(id)) {
        return errorResponse(404, "NOT_FOUND", "No such fault");
      }
      return noContent();
    }
  } else if (path == "/_control/gateway") {
    return gateway_.control(request);
  } else if (path == "/_control/model") {
    return modelControl_.handle(request);
  } else if (path == "/_control/outbox") {
    // The clear text of links and codes lives only here, in memory, for local processes.
    if (method == "GET")
      return jsonResponse(200, boost::json::object{{"messages", outbox_.toJson()}});
    if (method == "DELETE") {
      outbox_.clear();
      return noContent();
    }
  } else if (path == "/_control/email-revert") {
    if (method == "POST") {
      boost::system::error_code error;
      const auto body = boost::json::parse(request.body, error);
      const auto* object = error ? nullptr : body.if_object();
      const auto* email = object != nullptr ? object->if_contains("email") : nullptr;
      // Anything but a JSON object with a string email, invalid JSON included, gets 400.
      if (email == nullptr || !email->is_string()) {
        return errorResponse(400, "INVALID_FORM_BODY", "email must be a string");
      }
      if (!router_.mailEmailRevert(email->get_string())) {
        return errorResponse(404, "NOT_FOUND", "No account has that e-mail");
      }
      return noContent();
    }
  } else if (path == "/_control/totp") {
    if (method == "GET") return controlTotp(request);
  } else if (path == "/_control/clock") {
    if (method == "GET" || method == "POST") return controlClock(request);
  } else if (path == "/_control/requests") {
    if (method == "GET") return jsonResponse(200, boost::json::object{{"requests", log_.toJson()}});
    if (method == "DELETE") {
      log_.clear();
      return noContent();
    }
  } else {
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  }
  // Known paths reach this point when their method is not handled.
  return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
}

ApiResponse Instance::controlTotp(const ApiRequest& request) const {
  const auto params = parseQuery(request.query());
  std::string email;
  if (params) {
    if (const auto found = params->find("email"); found != params->end()) email = found->second;
  }
  const User* user = model_.userByEmail(email);
  // No user, no stored secret, or a secret that fromBase32 rejects all end in the same 404.
  const auto totp =
      user != nullptr && user->totpSecret ? Totp::fromBase32(*user->totpSecret) : std::nullopt;
  if (!totp)
    return errorResponse(404, "NOT_FOUND", "No account with an authenticator has that e-mail");
  // The code follows the instance clock, so it reflects any advance made through /_control/clock.
  return jsonResponse(200, boost::json::object{{"code", totp->codeAt(model_.clock().now())}});
}

ApiResponse Instance::controlClock(const ApiRequest& request) {
  if (request.method == "POST") {
    boost::system::error_code error;
    const auto body = boost::json::parse(request.body, error);
    const auto* object = error ? nullptr : body.if_object();
    const auto* advance = object != nullptr ? object->if_contains("advance_ms") : nullptr;
    // is_int64 turns away fractions and values too large for int64; e.g. {"advance_ms": 1500}
    // moves the clock 1.5 s, while -1 or 1.5 gets 400.
    if (advance == nullptr || !advance->is_int64() || advance->as_int64() < 0) {
      return errorResponse(400, "INVALID_FORM_BODY", "advance_ms must be a non-negative integer");
    }
    model_.clock().advance(std::chrono::milliseconds(advance->as_int64()));
    // Messages scheduled inside the skipped interval are delivered right away.
    tick();
  }
  // now_ms is the shifted clock's time since the epoch; offset_ms is whatever the clock reports as
  // its offset.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      model_.clock().now().time_since_epoch());
  return jsonResponse(200, boost::json::object{{"now_ms", now.count()},
                                               {"offset_ms", model_.clock().offset().count()}});
}

}  // namespace nerix::instance
