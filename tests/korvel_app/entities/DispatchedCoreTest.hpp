/*
 * A test fixture that builds a full ClientCore over in-memory storage and a manual scheduler, and
 * lets tests push gateway events into the core's dispatcher by name. The constructor points the
 * dispatch context at lastSessionId, so a READY can record its session id there.
 */
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientCore.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix::test {

// A client core without a connection, fed gateway events by hand.
class DispatchedCoreTest : public ::testing::Test {
 protected:
  DispatchedCoreTest() { dispatchContext.lastReadySessionId = &lastSessionId; }

  bool dispatch(std::string_view name, const boost::json::value& payload) {
    return core->dispatcher().dispatch(name, payload, dispatchContext);
  }

  boost::asio::io_context loop;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  // Declared after storage, so the storage exists before the core that takes a reference to it.
  std::unique_ptr<ClientCore> core =
      std::make_unique<ClientCore>(loop, scheduler, *storage, nullptr, ClientCore::Options{});
  std::optional<std::string> lastSessionId;
  DispatchContext dispatchContext;
};

}  // namespace nerix::test
