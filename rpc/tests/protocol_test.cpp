// The protocol module both ends use: the framer, the keys and the encryption step, and the
// procedure-code table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "zelrpc/alloc.h"
#include "zelrpc/codec.h"
#include "zelrpc/framer.h"
#include "zelrpc/procedures.h"
#include "zelrpc/transform.h"

namespace {

using zelrpc::Framer;
using zelrpc::PacketView;

// A whole packet: header in the transport's order, then `data`.
std::vector<uint8_t> packet(int transport, const std::string& data, uint16_t sequence = 0) {
  // Only the header's length field matters to the framer, so the data bytes are copied raw rather
  // than packed as arguments.
  zelrpc::Header h;
  h.sequence = sequence;
  h.message_length = static_cast<uint32_t>(data.size());
  h.arg_count = 1;
  std::vector<uint8_t> out(zelrpc::kHeaderSize + data.size());
  zelrpc::encode_header(h, transport, out.data());
  std::memcpy(out.data() + zelrpc::kHeaderSize, data.data(), data.size());
  return out;
}

TEST(Framer, CutsAStreamIntoPacketsWhereverTheReadsEnd) {
  for (int transport : {OVRPC_TCP, OVRPC_PIPE}) {
    std::vector<uint8_t> stream;
    for (const std::string& d : {std::string("first"), std::string(), std::string(3000, 'x')}) {
      // Being static, seq keeps counting across both transports, so the second pass uses sequences
      // 3 to 5.
      static uint16_t seq = 0;
      auto p = packet(transport, d, seq++);
      stream.insert(stream.end(), p.begin(), p.end());
    }
    // Every split of the stream into two reads gives the same three packets.
    for (size_t cut = 0; cut <= stream.size(); cut += 7) {
      // A fresh framer for each cut. The cut runs from 0 (an empty first feed) to the whole stream
      // in steps of 7, so splits fall inside headers as well as inside data areas.
      Framer f(transport);
      std::vector<std::string> got;
      auto drain = [&] {
        PacketView v;
        while (f.next(v) == Framer::kPacket) got.emplace_back(reinterpret_cast<char*>(v.data()), v.data_size());
      };
      // The first drain may find nothing or part of a packet. The test needs only that the two
      // drains together yield all three packets.
      ASSERT_TRUE(f.feed(stream.data(), cut));
      drain();
      ASSERT_TRUE(f.feed(stream.data() + cut, stream.size() - cut));
      drain();
      ASSERT_EQ(got.size(), 3u) << "cut at " << cut;
      EXPECT_EQ(got[0], "first");
      EXPECT_EQ(got[1], "");
      EXPECT_EQ(got[2], std::string(3000, 'x'));
      // Nothing is left over once the stream ends exactly on a packet boundary.
      EXPECT_EQ(f.buffered(), 0u);
    }
  }
}

TEST(Framer, SaysHowMuchIsMissingAndKeepsTheRestForItsOwner) {
  auto a = packet(OVRPC_TCP, "abcdef");
  auto b = packet(OVRPC_TCP, "second packet");
  Framer f(OVRPC_TCP);
  // Before any byte, the framer is waiting for a whole header.
  EXPECT_EQ(f.missing(), size_t(zelrpc::kHeaderSize));
  ASSERT_TRUE(f.feed(a.data(), 10));
  EXPECT_EQ(f.missing(), size_t(zelrpc::kHeaderSize) - 10);
  ASSERT_TRUE(f.feed(a.data() + 10, zelrpc::kHeaderSize - 10));
  // The count switches from header bytes to data bytes as soon as the header is complete.
  EXPECT_EQ(f.missing(), 6u);  // the data area, once the header tells its length
  std::vector<uint8_t> rest(a.begin() + zelrpc::kHeaderSize, a.end());
  rest.insert(rest.end(), b.begin(), b.begin() + 5);
  ASSERT_TRUE(f.feed(rest.data(), rest.size()));
  PacketView v;
  ASSERT_EQ(f.next(v), Framer::kPacket);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()), v.data_size()), "abcdef");
  std::vector<uint8_t> kept;
  // take_rest moves out the 5 bytes of the second packet that arrived with the first, so they can
  // be kept for their connection.
  f.take_rest(kept);
  EXPECT_EQ(kept, std::vector<uint8_t>(b.begin(), b.begin() + 5));
  // The packet handed out is still intact after its rest was taken.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()), v.data_size()), "abcdef");
  // The rest was taken, so the framer no longer holds the partial second packet.
  EXPECT_EQ(f.next(v), Framer::kNeedMore);
}

TEST(Framer, RefusesABadHeaderAndALengthAboveTheLimit) {
  auto good = packet(OVRPC_TCP, std::string(100, 'y'));
  // The third argument is the length limit: a data area of 100 bytes exceeds 99. The framer
  // refuses once the header alone is in, before any data arrives.
  Framer limited(OVRPC_TCP, 0, 99);
  ASSERT_TRUE(limited.feed(good.data(), zelrpc::kHeaderSize));
  PacketView v;
  std::string why;
  // why receives a readable reason, which the test checks only by a substring.
  EXPECT_EQ(limited.next(v, &why), Framer::kMalformed);
  EXPECT_NE(why.find("above the limit"), std::string::npos) << why;

  auto bad = good;
  bad[0] = 0x6D;  // not the magic byte
  Framer f(OVRPC_TCP);
  ASSERT_TRUE(f.feed(bad.data(), bad.size()));
  EXPECT_EQ(f.next(v, &why), Framer::kMalformed);
  EXPECT_NE(why.find("magic"), std::string::npos) << why;
}

// Fails every allocation: the framer reports it instead of crashing.
void* no_malloc(size_t) { return nullptr; }
void* no_calloc(size_t, size_t) { return nullptr; }
void* no_realloc(void*, size_t) { return nullptr; }

TEST(Framer, ABufferThatCannotGrowIsReported) {
  // set_allocator is process-wide, so it is restored at the end of the test before later tests
  // run.
  const zelrpc::Allocator none{no_malloc, no_calloc, no_realloc, free};
  zelrpc::set_allocator(&none);
  Framer f(OVRPC_TCP);
  uint8_t byte = 0x6C;
  size_t room = 1;
  // space reports room 0 along with the null pointer, so a caller cannot write into it.
  EXPECT_EQ(f.space(16, room), nullptr);
  EXPECT_EQ(room, 0u);
  EXPECT_FALSE(f.feed(&byte, 1));
  zelrpc::set_allocator(nullptr);
  // The same framer works once allocation succeeds again, so a failed grow leaves it usable.
  EXPECT_TRUE(f.feed(&byte, 1));
}

TEST(Keys, SettingsAreReadOneWayForBothEnds) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t key;
  } cases[] = {{"0", true, 0},    {"255", true, 255}, {"0x5a", true, 0x5A}, {"017", true, 15},
               {"256", false, 0}, {"-1", false, 0},   {"12a", false, 0},    {"", false, 0}};
  for (const auto& c : cases) {
    uint8_t k = 0;
    // k is checked only on success, since a refused text makes no promise about it.
    EXPECT_EQ(zelrpc::parse_key(c.text, k), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(k, c.key) << c.text;
    }
  }
  bool valid = true;
  setenv("ZELRPC_PROTOCOL_TEST_KEY", "oops", 1);
  // An unparsable value returns the fallback and clears valid.
  EXPECT_EQ(zelrpc::key_from_environment("ZELRPC_PROTOCOL_TEST_KEY", 0x11, &valid), 0x11);
  EXPECT_FALSE(valid);
  setenv("ZELRPC_PROTOCOL_TEST_KEY", "0x22", 1);
  EXPECT_EQ(zelrpc::key_from_environment("ZELRPC_PROTOCOL_TEST_KEY", 0x11, &valid), 0x22);
  EXPECT_TRUE(valid);
  unsetenv("ZELRPC_PROTOCOL_TEST_KEY");
  // An unset variable also returns the fallback, but valid stays true.
  EXPECT_EQ(zelrpc::key_from_environment("ZELRPC_PROTOCOL_TEST_KEY", 0x11, &valid), 0x11);
  EXPECT_TRUE(valid);

  std::string data =
      "\xFE\xFD"
      "abc";
  std::string copy = data;
  ASSERT_TRUE(zelrpc::apply_encryption(1, reinterpret_cast<uint8_t*>(copy.data()), copy.size(), 0x5A));
  EXPECT_NE(copy, data);
  // Applying XOR a second time with the same key restores the bytes.
  ASSERT_TRUE(zelrpc::apply_encryption(1, reinterpret_cast<uint8_t*>(copy.data()), copy.size(), 0x5A));
  EXPECT_EQ(copy, data);
  // Encryption types other than 0 and 1 are refused.
  EXPECT_FALSE(zelrpc::apply_encryption(2, reinterpret_cast<uint8_t*>(copy.data()), copy.size(), 0x5A));
}

TEST(Procedures, OneNamePerCodeAndTheLoginSharesClearSelect) {
  std::set<std::string> names;
  for (const auto& p : zelrpc::proc::procedures()) {
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
    EXPECT_STREQ(zelrpc::proc::procedure_name(p.code), p.name);
  }
  // The table holds 70 entries.
  EXPECT_EQ(zelrpc::proc::procedures().size(), 70u);
  EXPECT_STREQ(zelrpc::proc::procedure_name(zelrpc::proc::kRead), "read");
  // Codes 7 and 63 fall between entries, so the lookup must miss rather than return a neighbour.
  EXPECT_EQ(zelrpc::proc::procedure_name(7), nullptr);
  EXPECT_EQ(zelrpc::proc::procedure_name(63), nullptr);
  // The login shares the code of clear select, so a login code reads back as "clear select".
  EXPECT_EQ(zelrpc::proc::kLogin, zelrpc::proc::kClearSelect);
}

}  // namespace
