// The rules that bound connections, on a clock the test gives: login and packet deadlines, the
// cap on connections not yet logged in, and the summing of a peer's repeated log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver/connection_limits.h"
#include "devserver/engine/log.h"

namespace {

using devserver::Clock;
using devserver::ConnectionClock;
using devserver::ConnectionGate;
using devserver::ConnectionLimits;
using devserver::MaxStartups;
using devserver::RepeatCounter;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ConnectionClock, RequestsBeforeLoginAndTricklesDoNotPushTheDeadlines) {
  ConnectionLimits l;
  l.idle_timeout = 100;
  l.login_grace_time = 10;
  l.packet_timeout = 4;
  const Clock::time_point t0{};
  ConnectionClock c(l, t0);
  EXPECT_EQ(c.wait_seconds(t0), 10);
  // Whole packets before login change nothing: the deadline counts from the connect.
  c.packet_begun(t0 + seconds(3));
  c.packet_done();
  EXPECT_EQ(c.wait_seconds(t0 + milliseconds(8500)), 2) << "rounded up, never short of the deadline";
  EXPECT_EQ(c.wait_seconds(t0 + seconds(10)), 0);
  EXPECT_EQ(c.silence(0, 24, "packet", t0 + seconds(10)).kind, std::string("login deadline"));

  c.logged_in();
  EXPECT_EQ(c.wait_seconds(t0 + seconds(10)), 100);
  // A packet's bytes, however spaced, are due within its time from the first.
  c.packet_begun(t0 + seconds(20));
  c.packet_begun(t0 + seconds(23));  // later bytes of the same packet
  EXPECT_EQ(c.wait_seconds(t0 + seconds(23)), 1);
  EXPECT_EQ(c.wait_seconds(t0 + seconds(24)), 0);
  EXPECT_EQ(c.silence(5, 24, "packet", t0 + seconds(24)).why,
            "5 of 24 bytes of a packet in the 4 s since its first byte");
  c.packet_done();
  EXPECT_EQ(c.wait_seconds(t0 + seconds(24)), 100);
}

TEST(ConnectionClock, ZeroMeansNoLimit) {
  ConnectionLimits l;
  l.idle_timeout = 0;
  l.login_grace_time = 0;
  l.packet_timeout = 0;
  ConnectionClock c(l, Clock::time_point{});
  c.packet_begun(Clock::time_point{});
  EXPECT_EQ(c.wait_seconds(Clock::time_point{} + seconds(100000)), -1);
}

TEST(MaxStartups, ParsesBothForms) {
  struct Case {
    const char* text;
    bool ok;
    int start, rate, full;
  } cases[] = {
      {"10:30:60", true, 10, 30, 60}, {"5", true, 5, 100, 5},     {"1:0:1", true, 1, 0, 1},
      {"0", false, 0, 0, 0},          {"5:30:4", false, 0, 0, 0}, {"5:101:9", false, 0, 0, 0},
      {"5:30", false, 0, 0, 0},       {"a:b:c", false, 0, 0, 0},  {"", false, 0, 0, 0},
  };
  for (const auto& k : cases) {
    MaxStartups m;
    EXPECT_EQ(devserver::parse_max_startups(k.text, m), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ((std::vector<int>{m.start, m.rate, m.full}), (std::vector<int>{k.start, k.rate, k.full})) << k.text;
    }
  }
}

// Connections that never log in hold no session's place, and make room for new ones.
TEST(ConnectionGate, WaitingConnectionsMakeRoomAndNeverTakeASessionPlace) {
  ConnectionLimits l;
  l.max_connections = 2;
  l.startups = {3, 100, 3};
  ConnectionGate gate(l, "conn");
  std::vector<int> closed;
  auto enter = [&](int id) { return gate.enter(id, "127.0.0.1:1", [&closed, id] { closed.push_back(id); }); };
  for (int id = 1; id <= 5; ++id) EXPECT_TRUE(enter(id)) << id;
  EXPECT_EQ(closed, (std::vector<int>{1, 2})) << "the longest waiting made room";
  EXPECT_EQ(gate.waiting(), 3u);
  EXPECT_FALSE(gate.log_in(1)) << "closed for a newer connection";
  EXPECT_TRUE(gate.log_in(4));
  EXPECT_TRUE(gate.log_in(5));
  EXPECT_FALSE(gate.log_in(3)) << "both session places taken";
  EXPECT_FALSE(enter(6)) << "no login could succeed";
  gate.leave(4);
  EXPECT_TRUE(gate.log_in(3));
  EXPECT_EQ(gate.logged_in(), 2u);
  EXPECT_EQ(gate.waiting(), 0u);
}

TEST(ConnectionGate, EarlyDropRisesFromTheRateAtStartToAllAtFull) {
  for (int rate : {0, 100}) {
    ConnectionLimits l;
    l.startups = {2, rate, 6};
    ConnectionGate gate(l, "conn", 1);
    int closed = 0;
    // The third comes with `start` waiting: the chance is the rate itself.
    for (int id = 1; id <= 3; ++id) gate.enter(id, "p", [&closed] { ++closed; });
    EXPECT_EQ(closed, rate == 100 ? 1 : 0) << rate;
  }
  ConnectionLimits l;
  l.startups = {2, 0, 4};
  ConnectionGate gate(l, "conn", 1);
  for (int id = 1; id <= 50; ++id) gate.enter(id, "p", [] {});
  EXPECT_LE(gate.waiting(), 4u) << "never beyond full";
}

TEST(RepeatCounter, APeersRepeatedLinesBecomeOneCountPerInterval) {
  RepeatCounter r(seconds(10));
  const Clock::time_point t0{};
  EXPECT_TRUE(r.first("10.0.0.1:1000", "login refused", t0));
  for (int i = 0; i < 1999; ++i)
    EXPECT_FALSE(r.first("10.0.0.1:" + std::to_string(2000 + i), "login refused", t0 + seconds(1)));
  EXPECT_TRUE(r.first("10.0.0.1:3", "idle", t0 + seconds(1))) << "another kind";
  EXPECT_TRUE(r.first("10.0.0.2:3", "login refused", t0 + seconds(1))) << "another peer";
  EXPECT_TRUE(r.over(t0 + seconds(9)).empty());
  const auto lines = r.over(t0 + seconds(10));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "1999 more \"login refused\" from 10.0.0.1 in the last 10 s");
  // Counting goes on through the next interval; after a quiet one the next line is written.
  EXPECT_FALSE(r.first("10.0.0.1:5", "login refused", t0 + seconds(11)));
  EXPECT_EQ(r.over(t0 + seconds(20)).size(), 1u);
  EXPECT_TRUE(r.over(t0 + seconds(30)).empty());
  EXPECT_TRUE(r.first("10.0.0.1:5", "login refused", t0 + seconds(31)));
}

}  // namespace
