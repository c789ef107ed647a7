/*
 * Keeps a bounded list of outgoing mails in send order and lists them as JSON, with each secret
 * stored under its own field name.
 */
#include "Outbox.hpp"

#include <boost/json/object.hpp>

namespace nerix::instance {

void Outbox::send(Mail mail) {
  // When the list is full, the oldest mail is discarded to make room.
  if (mails_.size() >= kCapacity) mails_.erase(mails_.begin());
  mails_.push_back(std::move(mail));
}

boost::json::array Outbox::toJson() const {
  boost::json::array list;
  for (const auto& mail : mails_) {
    boost::json::object item{{"to", mail.to}, {"kind", mail.kind}};
    item[mail.secretName] = mail.secret;
    if (mail.ticket) item["ticket"] = *mail.ticket;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace nerix::instance
