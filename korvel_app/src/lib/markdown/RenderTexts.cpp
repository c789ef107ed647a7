/*
 * Builds, as one JSON object keyed by use, the fixed English texts that rendered content needs:
 * the link-warning dialog, three one-button dialogs, and plain labels and error messages. The
 * placeholders "{hostname}" and "{0}" are left in the strings for the receiver to fill in.
 */
#include "lib/markdown/RenderTexts.hpp"

#include <boost/json/array.hpp>

namespace nerix::markdown {

namespace {

// Shared shape of the simple dialogs: title, body and one confirm button. Only the warning dialog
// has more fields, so it is written out in full.
boost::json::object dialog(const char* title, const char* body, const char* confirm) {
  return boost::json::object{{"title", title}, {"body", body}, {"confirm", confirm}};
}

}  // namespace

// Builds a fresh object on every call, so each caller gets its own copy to change.
boost::json::object RenderTexts::toJson() {
  boost::json::object texts;
  // Link action "warn": the address is shown after "Destination URL:"; the option to trust the
  // host only when the link has one. "<0>…</0>" marks the host, drawn in bold.
  texts["warn"] =
      boost::json::object{{"title", "External Link Warning"},
                          {"heading", "You are about to leave Nerix"},
                          {"body", "External links can be dangerous. Please be careful."},
                          {"destination", "Destination URL:"},
                          {"trust", "Always trust <0>{hostname}</0> — skip this warning next time"},
                          {"cancel", "Cancel"},
                          {"confirm", "Visit Site"}};
  texts["denied"] =
      dialog("Channel Access Denied",
             "You do not have access to the channel where this message was sent.", "Okay");
  texts["secret"] =
      dialog("Secret Link Found!", "You found a secret link, but it wasn't meant for you!", "Okay");
  texts["missingConnect"] = dialog(
      "Missing Permissions", "You don't have permission to connect to this voice channel.", "Okay");
  texts["spoiler"] = "Click to reveal spoiler";
  texts["copyCode"] = "Copy code";
  texts["copied"] = "Copied!";
  texts["emojiFailed"] = "(failed to load)";
  texts["latexError"] = "Error rendering LaTeX: {0}";
  texts["unknownError"] = "Unknown error";
  texts["renderError"] = "Error rendering content";
  return texts;
}

}  // namespace nerix::markdown
