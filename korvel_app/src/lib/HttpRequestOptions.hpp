#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/AbortSignal.hpp"
#include "lib/HttpBody.hpp"

namespace nerix {

struct UploadProgress {
  std::uint64_t loaded = 0;
  std::uint64_t total = 0;
};

// One REST call. `url` is a route path, or an absolute URL (contains "://" or starts with "//").
struct HttpRequestOptions {
  std::string method = "GET";
  std::string url;
  // Later values of a name replace earlier ones; nullopt values are skipped.
  std::vector<std::pair<std::string, std::optional<std::string>>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  HttpBody body;
  // Either of these makes the body a multipart form (and `body` is ignored).
  std::vector<FilePart> attachments;
  std::vector<FormField> fields;
  bool skipAuth = false;
  std::optional<std::string> reason;    // audit-log reason
  std::optional<std::int64_t> timeout;  // milliseconds; 0 means none; default 30000
  std::optional<int> retries;           // extra attempts for transient failures; default 0
  std::shared_ptr<AbortSignal> signal;
  std::function<void(const UploadProgress&)> onRequestProgress;
  bool binary = false;
  bool rejectWithError = true;
  // Answers beyond this size fail instead of filling memory.
  std::uint64_t maxResponseBytes = 256ull << 20;
};

}  // namespace nerix
