#include "platform/event_bus.h"

#include <gtest/gtest.h>

namespace tessary::platform {
namespace {

TEST(EventBus, ListenOnceAndUnlisten) {
  EventBus bus;
  std::vector<std::string> seen;
  const EventId kept = bus.listen("tick", [&](const Event& e) { seen.push_back("listen " + e.payload.dump()); });
  bus.once("tick", [&](const Event& e) { seen.push_back("once " + e.payload.dump()); });
  bus.listen("other", [&](const Event&) { seen.push_back("other"); });

  bus.deliver({"tick", 1, {}});
  bus.deliver({"tick", 2, {}});
  bus.unlisten(kept);
  bus.deliver({"tick", 3, {}});

  EXPECT_EQ(seen, (std::vector<std::string>{"listen 1", "once 1", "listen 2"}));
}

TEST(EventBus, AHandlerMayUnlistenItself) {
  EventBus bus;
  int calls = 0;
  EventId id = 0;
  id = bus.listen("tick", [&](const Event&) {
    ++calls;
    bus.unlisten(id);
  });
  bus.deliver({"tick", nullptr, {}});
  bus.deliver({"tick", nullptr, {}});
  EXPECT_EQ(calls, 1);
}

TEST(EventBus, NamesAllowOnlyTheirCharacters) {
  for (const char* good : {"pocket-fs-event", "progress-event::copy_files", "log://log", "a/b_C9"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  for (const char* bad : {"", "with space", "dot.name", "semi;colon", "quote\""}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessary::platform
