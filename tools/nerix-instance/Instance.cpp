#include "Instance.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "ErrorBody.hpp"
#include "PathPattern.hpp"

namespace nerix::instance {
namespace {

constexpr std::string_view kControlPrefix = "/_control/";

ApiResponse noContent() {
  ApiResponse response;
  response.status = 204;
  return response;
}

}  // namespace

Instance::Instance(InstanceModel model, std::string origin, bool tls)
    : model_(std::move(model)), router_(model_, std::move(origin), tls) {
  model_.onMessagePosted([this](const Message& message) { gateway_.messageCreated(message); });
}

Reply Instance::plan(const ApiRequest& request) {
  Reply reply;
  if (request.path().starts_with(kControlPrefix)) {
    // Tests drive the instance through these routes; they are neither faulted nor logged.
    reply.response = control(request);
    return reply;
  }
  const auto fault = faults_.take(request.method, request.path());
  log_.record(request, router_.sessionUser(request),
              fault ? std::optional(fault->id) : std::nullopt);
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
    case Fault::Kind::Delay:
      break;
    case Fault::Kind::Respond: {
      ApiResponse response;
      response.status = fault->status;
      if (!fault->body.is_null()) response.body = boost::json::serialize(fault->body);
      response.headers = fault->headers;
      reply.response = std::move(response);
      break;
    }
  }
  return reply;
}

ApiResponse Instance::answer(const ApiRequest& request) {
  return router_.handle(request);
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
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
      if (error != std::errc{} || end != text.data() + text.size() || !faults_.remove(id)) {
        return errorResponse(404, "NOT_FOUND", "No such fault");
      }
      return noContent();
    }
  } else if (path == "/_control/gateway") {
    return gateway_.control(request);
  } else if (path == "/_control/requests") {
    if (method == "GET") return jsonResponse(200, boost::json::object{{"requests", log_.toJson()}});
    if (method == "DELETE") {
      log_.clear();
      return noContent();
    }
  } else {
    return errorResponse(404, "NOT_FOUND", "404: Not Found");
  }
  return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
}

}  // namespace nerix::instance
