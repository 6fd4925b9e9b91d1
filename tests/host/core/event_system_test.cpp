#include "host/core/event_system.h"

#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/life.h"
#include "host/core/testing/log_capture.h"
#include "host/core/testing/clean_state.h"

namespace ostrel {

enum class EnumUiEvent { OPEN, CLOSE };
BOOST_DESCRIBE_ENUM(EnumUiEvent, OPEN, CLOSE)

namespace {

using testing::CaptureLog;

class EventSystemTest : public testing::CleanState {
 protected:
  std::vector<std::string> calls;
  MyAction<> Record(const std::string& name) {
    return MyAction<>([this, name] { calls.push_back(name); });
  }
};

// An object that can die while handlers still point at it.
struct Listener {
  std::vector<std::string>* calls;
  engine::LifeToken life = std::make_shared<engine::LifeBlock>();
  engine::WeakLife Life() const { return life; }
  void OnEvent(int v) { calls->push_back("listener " + std::to_string(v)); }
};

TEST_F(EventSystemTest, HandlersRunInOrderAndDuplicatesRunTwice) {
  auto log = CaptureLog();
  SEventSystem bus;
  bus.Publish("nobody");  // nobody subscribed: nothing happens, nothing is logged
  auto a = Record("a");
  bus.Subscribe("k", a);
  bus.Subscribe("k", Record("b"));
  bus.Subscribe("k", a);
  bus.Publish("k");
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(log->lines().empty());

  calls.clear();
  std::string got;
  bus.Subscribe<std::string, int>("typed", [&](const std::string& s, int n) { got = s + std::to_string(n); });
  bus.Publish("typed", "seven", 7);  // a string literal reaches a string parameter
  EXPECT_EQ(got, "seven7");
}

TEST_F(EventSystemTest, ChangesDuringAPublishAndHandlersThatAreGone) {
  SEventSystem bus;
  Receipt c;
  bool added = false;
  bus.Subscribe("k", Record("a"));
  bus.Subscribe("k", MyAction<>([&] {
    calls.push_back("b");
    bus.Unsubscribe(c);  // removed during the walk: not called in it any more
    if (!added) bus.Subscribe("k", Record("d")), added = true;  // first called by the next publish
  }));
  c = bus.Subscribe("k", Record("c"));
  bus.Publish("k");
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  calls.clear();
  bus.Publish("k");
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "d"}));

  // A register destroyed by an earlier handler, and a target destroyed by an
  // earlier handler: neither is called, and nothing freed is read.
  SubscribeSystem<int> ints;
  auto listener = std::make_unique<Listener>(Listener{&calls});
  auto reg = std::make_unique<Subscriber<int>>(ints);
  calls.clear();
  ints.Subscribe(1, MyAction<int>([&](int) {
    reg.reset();
    listener.reset();
  }));
  reg->Subscribe<int>(1, [&](int) { calls.push_back("register"); });
  ints.Subscribe(1, MyAction<int>::Bind(listener.get(), &Listener::OnEvent));
  ints.Publish(1, 5);
  EXPECT_TRUE(calls.empty());
  ints.Publish(1, 6);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventSystemTest, AFailingHandlerEndsThatPublishOnly) {
  auto log = CaptureLog();
  SEventSystem bus;
  bus.Subscribe<int>("k", [&](int) { calls.push_back("a"); });
  bus.Subscribe<int>("k", [&](int) {
    calls.push_back("b");
    throw std::runtime_error("boom");
  });
  bus.Subscribe<int>("k", [&](int) { calls.push_back("c"); });
  bus.Publish("k", 1);
  bus.Publish("k", 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a", "b"}));
  EXPECT_EQ(log->Count("[Error]:SEventSystem.Publish event k err: boom \n "), 2);

  // Arguments that do not fit: nobody is called, one error.
  calls.clear();
  bus.Publish("k", 1, 2);
  bus.Publish("k", std::string("x"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(log->Count("SEventSystem.Publish event k err: arguments (int, int) do not match the handler MyAction<int>"), 1);
  EXPECT_EQ(log->Count("SEventSystem.Publish event k err: arguments (string) do not match"), 1);

  // The other buses name themselves.
  SubscribeSystem<EnumUiEvent> ui;
  ui.Subscribe(EnumUiEvent::CLOSE, MyAction<>([] { throw std::runtime_error("bad"); }));
  ui.Publish(EnumUiEvent::CLOSE);
  EXPECT_EQ(log->Count("[Error]:SubscribeSystem.Publish event CLOSE err: bad"), 1);
  GameEventor game;
  game.Subscribe("g", GameEventor::Handler([](std::string_view, const EventBase&) { throw std::runtime_error("worse"); }));
  game.Publish("g", EventInt{});
  EXPECT_EQ(log->Count("[Error]:GameEventor.Publish event g err: worse"), 1);
}

TEST_F(EventSystemTest, OneSignaturePerKey) {
  auto log = CaptureLog();
  SEventSystem bus;
  Receipt first = bus.Subscribe("k", Record("plain"));
  Receipt refused = bus.Subscribe<int>("k", [&](int) { calls.push_back("int"); });
  EXPECT_EQ(log->Count("[Error]:can't combine two deferent delegate!  source MyAction target MyAction<int> evt k"), 1);
  ASSERT_NE(refused, nullptr);
  bus.Unsubscribe(refused);  // inert
  bus.Publish("k");
  EXPECT_EQ(calls, (std::vector<std::string>{"plain"}));

  // Once the key has no handler left, another signature may take it.
  bus.Unsubscribe(first);
  bus.Unsubscribe(first);  // a second time does nothing
  bus.Unsubscribe(nullptr);
  bus.Unsubscribe(std::make_shared<GameEventor::ReceiptInfo>("k", nullptr, 1));  // another bus type's receipt
  EXPECT_EQ(bus.SubscriberCount("k"), 0u);
  calls.clear();
  bus.Subscribe<int>("k", [&](int v) { calls.push_back("int " + std::to_string(v)); });
  bus.Publish("k", 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"int 3"}));

  // A text by value and by const reference is one signature.
  calls.clear();
  bus.Subscribe("t", MyAction<const std::string&>([&](const std::string& v) { calls.push_back("ref " + v); }));
  bus.Subscribe("t", MyAction<std::string>([&](std::string v) { calls.push_back("value " + v); }));
  bus.Publish("t", std::string("x"));
  EXPECT_EQ(calls, (std::vector<std::string>{"ref x", "value x"}));
}

TEST_F(EventSystemTest, RegistersDropOnlyTheirOwnSubscriptions) {
  SEventSystem bus;
  auto shared = Record("shared");
  std::optional<SEventRegister> mine(std::in_place, bus);
  Receipt r = mine->Subscribe("k", shared);
  mine->Subscribe("other", Record("mine"));
  bus.Unsubscribe(r);  // dropped directly on the bus
  bus.Subscribe("k", shared);  // someone else subscribes an equal handler
  mine.reset();  // destruction clears: only its own remaining receipt goes
  bus.Publish("k");
  bus.Publish("other");
  EXPECT_EQ(calls, (std::vector<std::string>{"shared"}));

  // Add takes a receipt from the bus; Clear empties the list.
  SEventRegister reg(bus);
  reg.Add(bus.Subscribe("k", Record("added")));
  EXPECT_EQ(reg.size(), 1u);
  reg.Clear();
  EXPECT_EQ(reg.size(), 0u);
  calls.clear();
  bus.Publish("k");
  EXPECT_EQ(calls, (std::vector<std::string>{"shared"}));

  // A register that outlives its bus does nothing when cleared.
  auto gone = std::make_unique<GameEventor>();
  EventRegister late(*gone);
  late.Subscribe("e", GameEventor::Handler([](std::string_view, const EventBase&) {}));
  gone.reset();
  late.Clear();
  EXPECT_EQ(late.Subscribe("e", GameEventor::Handler([](std::string_view, const EventBase&) {})), nullptr);
}

TEST_F(EventSystemTest, SharedBusesAndPayloads) {
  EventRegister reg;  // the shared GameEventor
  std::string seen;
  reg.Subscribe("notice", GameEventor::Handler([&](std::string_view key, const EventBase& ev) {
    if (auto* n = dynamic_cast<const EventNotice*>(&ev)) seen = std::string(key) + ":" + n->content;
  }));
  EventNotice notice;
  notice.content = "hello";
  GameEventor::Instance().Publish("notice", notice);
  EXPECT_EQ(seen, "notice:hello");

  Subscriber<EnumUiEvent> ui;
  int opened = 0;
  ui.Subscribe<int>(EnumUiEvent::OPEN, [&](int n) { opened += n; });
  SubscribeSystem<EnumUiEvent>::Instance().Publish(EnumUiEvent::OPEN, 2);
  SEventRegister s;
  s.Subscribe("VIDEO_AD_LOADED", Record("ad"));
  SEventSystem::Instance().Publish("VIDEO_AD_LOADED");
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"ad"}));
}

TEST_F(EventSystemTest, PublishingFromAHandlerHasADepthLimit) {
  auto log = CaptureLog();
  SEventSystem bus;
  int depth = 0;
  bus.Subscribe("again", MyAction<>([&] {
    ++depth;
    bus.Publish("again");
  }));
  bus.Publish("again");
  EXPECT_EQ(depth, event_detail::kMaxPublishDepth);
  EXPECT_EQ(log->Count("SEventSystem.Publish event again err: publish nested too deeply"), 1);
  depth = 0;
  bus.Publish("again");  // the count went back down
  EXPECT_EQ(depth, event_detail::kMaxPublishDepth);
}

}  // namespace
}  // namespace ostrel
