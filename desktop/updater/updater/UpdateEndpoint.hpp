#pragma once

#include <string>
#include <string_view>

#include "updater/UpdaterSettings.hpp"

namespace nerix::updater {

// Fills the placeholders of an endpoint template, both as written ("{{target}}") and in their
// percent-encoded form ("%7B%7Btarget%7D%7D", either case of hex digits). Values are
// percent-encoded as single path segments, so no value can change the endpoint's path.
std::string fillEndpoint(std::string_view endpointTemplate, const UpdaterSettings& settings);

}  // namespace nerix::updater
