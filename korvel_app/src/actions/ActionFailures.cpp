#include "actions/ActionFailures.hpp"

#include <string_view>

#include "lib/HttpResponseError.hpp"
#include "stores/DialogStore.hpp"

namespace nerix {

namespace {
constexpr std::string_view FEATURE_DISABLED = "FEATURE_TEMPORARILY_DISABLED";
}  // namespace

const HttpResponseError* httpErrorOf(const std::exception_ptr& error) {
  return failureOf<HttpResponseError>(error);
}

bool isFeatureDisabled(const HttpResponseError* http) {
  return http && http->status() == 403 && http->code() == FEATURE_DISABLED;
}

void showFeatureDisabled(DialogStore& dialogs) {
  dialogs.show("Feature Temporarily Disabled",
               "This feature has been temporarily disabled. Please try again later.", "Understood");
}

}  // namespace nerix
