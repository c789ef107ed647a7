#pragma once

#include <boost/json/array.hpp>
#include <optional>
#include <string>
#include <vector>

namespace nerix::instance {

// The e-mails and text messages the instance "sent". Nothing leaves the machine: tests and
// developers read them through the control surface to follow the links and codes in them.
class Outbox {
 public:
  struct Mail {
    std::string to;                     // e-mail address or phone number
    std::string kind;                   // ip_authorization, password_reset, verify_email, …
    std::string secretName;             // "token" for links, "code" for text messages
    std::string secret;                 // what the recipient would type or click
    std::optional<std::string> ticket;  // the login the message belongs to, if any
  };

  void send(Mail mail);
  void clear() { mails_.clear(); }
  [[nodiscard]] boost::json::array toJson() const;

  static constexpr std::size_t kCapacity = 1000;

 private:
  std::vector<Mail> mails_;
};

}  // namespace nerix::instance
