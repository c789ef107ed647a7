#pragma once

#include <exception>

namespace nerix {

class DialogStore;
class HttpResponseError;

// How action creators read a failed request, and the dialogs several of them share.

// The failure as an `Error`, or null when it is another one (or none). The pointer lives as long
// as `error` holds the exception.
template <typename Error>
const Error* failureOf(const std::exception_ptr& error) {
  if (!error) return nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const Error& typed) {
    return &typed;
  } catch (...) {
    return nullptr;
  }
}

// The service's answer a failure carries, or null for a failure without one. The pointer lives
// as long as `error` holds the exception.
const HttpResponseError* httpErrorOf(const std::exception_ptr& error);

// The service switched the feature off for a while (403 FEATURE_TEMPORARILY_DISABLED).
bool isFeatureDisabled(const HttpResponseError* http);

// Tells the user so: sends, edits, deletes and reactions show the same dialog.
void showFeatureDisabled(DialogStore& dialogs);

}  // namespace nerix
