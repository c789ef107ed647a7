#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>

#include "lib/AppStorage.hpp"
#include "lib/HttpClient.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix::testing {

// The pieces of the client core a network test needs: a loop, virtual time, a REST client and
// in-memory storage.
struct ClientHarness {
  boost::asio::io_context context;
  ManualScheduler scheduler{0};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  StorePersistence persistence{*storage};
};

}  // namespace nerix::testing
