/*
 * Checks the argument codec and the packet header against exact byte layouts: descriptors, value
 * padding, byte order per transport, round trips of every type, and the refusals of bad input in
 * both directions. VecArea is a PackArea backed by a vector that grows to whatever pack_data asks
 * for. The pack helper packs a list of arguments through VecArea and trims the vector to the
 * length pack_data reports. Decoding is driven by unpack_data with an explicit argument count,
 * name length and result capacity, the way a header would supply them.
 */
#include "zelrpc/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zelrpc;

namespace {

// grows counts calls so a test can see whether packing had to enlarge the area. data and capacity
// are re-pointed after every resize because the vector may move.
class VecArea final : public PackArea {
 public:
  std::vector<uint8_t> v;
  int grows = 0;
  bool grow(size_t needed) override {
    ++grows;
    v.resize(needed);
    data = v.data();
    capacity = v.size();
    return true;
  }
};

ovrpc_arg str(const char* s) {
  ovrpc_arg a{};
  a.type = OVRPC_STRING;
  a.length = static_cast<int32_t>(std::strlen(s));
  a.value.s = const_cast<char*>(s);
  return a;
}
ovrpc_arg integer(int32_t v) {
  ovrpc_arg a{};
  a.type = OVRPC_INTEGER;
  a.length = 1;
  a.value.i = v;
  return a;
}
ovrpc_arg dbl(double d) {
  ovrpc_arg a{};
  a.type = OVRPC_DOUBLE;
  a.length = 1;
  a.value.d = d;
  return a;
}

// Returns only the bytes written. The status goes out through the pointer, so a refused pack still
// yields a vector, usually empty.
std::vector<uint8_t> pack(int transport, std::vector<ovrpc_arg> args, const char* name = nullptr,
                          int* status = nullptr) {
  VecArea area;
  size_t len = 0;
  int s = pack_data(transport, static_cast<int>(args.size()), args.data(), name, area, len);
  if (status) *status = s;
  area.v.resize(len);
  return area.v;
}

// Five descriptors of 8 bytes each come first. The values then take 8 (for "hello" and its
// terminator), 4 (the integer), 1 (the empty string), 3 (padding) and 4 (the last integer), which
// is 20 bytes after the 40.
TEST(Codec, LayoutOfValuesPaddingAndTerminators) {
  // "hello" takes 6 bytes, so the integer after it starts at the next multiple of 4.
  ovrpc_arg empty = str("");
  empty.value.s = nullptr;  // an empty string needs no pointer
  ovrpc_arg nullbin{};
  nullbin.type = OVRPC_BINARY;
  nullbin.length = 77;  // no bytes: the descriptor carries the record's length
  auto v = pack(OVRPC_TCP, {str("hello"), integer(0x01020304), empty, nullbin, integer(-1)});
  const size_t values = 5 * 8;
  ASSERT_EQ(v.size(), values + 8 + 4 + 1 + 3 + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&v[values]), 6), std::string("hello\0", 6));
  EXPECT_EQ((std::vector<uint8_t>(v.begin() + values + 8, v.begin() + values + 12)),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(v[values + 12], 0);  // the empty string is its terminator alone
  // descriptors {length, type} in network order
  EXPECT_EQ(get32(&v[0], OVRPC_TCP), 5u);
  EXPECT_EQ(get32(&v[4], OVRPC_TCP), uint32_t(OVRPC_STRING));
  // The third descriptor, at offset 16, holds length 0 for the empty string.
  EXPECT_EQ(get32(&v[16], OVRPC_TCP), 0u);
  EXPECT_EQ(get32(&v[24], OVRPC_TCP), 77u);
  EXPECT_EQ(get32(&v[28], OVRPC_TCP), uint32_t(OVRPC_BINARY));
  // null binary wrote nothing: the last integer sits right at the next multiple of 4
  EXPECT_EQ(get32(&v[values + 16], OVRPC_TCP), 0xFFFFFFFFu);
}

// With two arguments the descriptors take 16 bytes, so the integer sits at 16 and the double at
// 20. The double is placed on a 4-byte step, not an 8-byte one.
TEST(Codec, ByteOrderPerTransportAndDoublesAlwaysBigEndian) {
  for (int transport : {OVRPC_TCP, OVRPC_PIPE}) {
    auto v = pack(transport, {integer(1), dbl(1.0)});
    const uint8_t one_be[] = {0, 0, 0, 1}, one_le[] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&v[16], transport == OVRPC_TCP ? one_be : one_le, 4), 0) << transport;
    const uint8_t d[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    // The IEEE 754 encoding of 1.0, high byte first, on both transports.
    EXPECT_EQ(std::memcmp(&v[20], d, 8), 0) << transport;
  }
}

// A procedure name adds one OVRPC_NAME record after the arguments, so six arguments decode into
// seven results.
TEST(Codec, RoundTripOfEveryTypeWithProcedureName) {
  int32_t ints[] = {7, -8, 1 << 30};
  double dbls[] = {0.5, -2.25};
  char bin[] = {'\0', '\xff', 'x'};
  ovrpc_arg a[6] = {integer(-42), dbl(3.5), str("text"), {}, {}, {}};
  a[3].type = OVRPC_BINARY;
  a[3].length = 3;
  a[3].value.b = {3, bin};
  a[4].type = OVRPC_INT_ARRAY;
  a[4].length = 3;
  a[4].value.ia = ints;
  a[5].type = OVRPC_DOUBLE_ARRAY;
  a[5].length = 2;
  a[5].value.da = dbls;
  for (int transport : {OVRPC_TCP, OVRPC_PIPE}) {
    auto v = pack(transport, std::vector<ovrpc_arg>(a, a + 6), "PROC");
    ovrpc_arg r[7];
    int32_t n = 0;
    // The count of 6 and the name length of 4 stand in for what a header would carry. The capacity
    // of 7 leaves room for the name record.
    ASSERT_EQ(unpack_data(transport, v.data(), int32_t(v.size()), 6, 4, r, 7, n), 0);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(r[0].value.i, -42);
    EXPECT_EQ(r[1].value.d, 3.5);
    EXPECT_EQ(std::string(r[2].value.s, size_t(r[2].length)), "text");
    EXPECT_EQ(std::string(r[3].value.b.data, size_t(r[3].value.b.count)), std::string(bin, 3));
    int32_t i2;
    // Array elements are copied out with memcpy, so the test makes no aligned load through the
    // decoded pointer.
    std::memcpy(&i2, &r[4].value.ia[2], 4);
    EXPECT_EQ(i2, 1 << 30);
    double d1;
    std::memcpy(&d1, &r[5].value.da[1], 8);
    EXPECT_EQ(d1, -2.25);
    EXPECT_EQ(r[6].type, OVRPC_NAME);
    EXPECT_EQ(std::string(r[6].value.b.data, 4), "PROC");
  }
}

TEST(Codec, PackingRefusals) {
  struct Case {
    const char* what;
    ovrpc_arg arg;
    int status;
  } cases[] = {
      {"unknown type", {7, 1, {}}, OVRPC_BAD_ARG_TYPE},
      {"string without pointer", {OVRPC_STRING, 3, {}}, OVRPC_BAD_ARG_TYPE},
      {"int array without pointer", {OVRPC_INT_ARRAY, 2, {}}, OVRPC_BAD_ARG_TYPE},
      {"double array without pointer", {OVRPC_DOUBLE_ARRAY, 2, {}}, OVRPC_BAD_ARG_TYPE},
      {"negative string length", {OVRPC_STRING, -1, {}}, OVRPC_BAD_ARG_TYPE},
  };
  for (const auto& c : cases) {
    int s = 0;
    pack(OVRPC_TCP, {c.arg}, nullptr, &s);
    EXPECT_EQ(s, c.status) << c.what;
  }
  VecArea area;
  size_t len = 0;
  // A null argument array is refused when the count is positive, and a negative count is refused
  // outright.
  EXPECT_EQ(pack_data(OVRPC_TCP, 1, nullptr, nullptr, area, len), OVRPC_BAD_ARGS);
  EXPECT_EQ(pack_data(OVRPC_TCP, -1, nullptr, nullptr, area, len), OVRPC_BAD_ARGS);
  std::vector<ovrpc_arg> many(2049, integer(1));
  // 2048 arguments are accepted and 2049 are refused.
  EXPECT_EQ(pack_data(OVRPC_TCP, 2049, many.data(), nullptr, area, len), OVRPC_BAD_ARGS);
  EXPECT_EQ(pack_data(OVRPC_TCP, 2048, many.data(), nullptr, area, len), 0);
  // Each integer takes an 8-byte descriptor plus a 4-byte value: 2048 × 12.
  EXPECT_EQ(len, 2048u * 12);
  EXPECT_EQ(pack_data(OVRPC_TCP, 0, nullptr, nullptr, area, len), 0);
  EXPECT_EQ(len, 0u);  // no arguments, no name: an empty data area
}

TEST(Codec, DecodingRefusesWhatTheDataAreaDoesNotHold) {
  // good is 2 descriptors (16 bytes), then "abcdef" with its terminator padded to 8, then a 4-byte
  // integer: 28 bytes in all. The truncated case drops 2 of them, and 200 descriptors alone would
  // need 1600 bytes.
  auto good = pack(OVRPC_TCP, {str("abcdef"), integer(5)});
  ovrpc_arg r[4];
  int32_t n = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t count, name_len, capacity;
    int status;
  } cases[] = {
      {"empty area", {}, 0, 0, 4, OVRPC_BAD_ARGS},
      {"truncated value", std::vector<uint8_t>(good.begin(), good.end() - 2), 2, 0, 4, OVRPC_BAD_ARGS},
      {"more descriptors than bytes", good, 200, 0, 400, OVRPC_BAD_ARGS},
      {"name longer than the area", good, 2, 5000, 4, OVRPC_BAD_ARGS},
      {"result array too small", good, 2, 0, 1, OVRPC_BAD_ARGS},
      {"room for the args but not the name record", good, 2, 1, 2, OVRPC_BAD_ARGS},
      {"whole", good, 2, 0, 2, 0},
  };
  for (auto& c : cases) {
    // An empty case is passed as a null pointer. The test expects even a count of 0 to be refused
    // then.
    EXPECT_EQ(unpack_data(OVRPC_TCP, c.data.empty() ? nullptr : c.data.data(), int32_t(c.data.size()), c.count,
                          c.name_len, r, c.capacity, n),
              c.status)
        << c.what;
  }
  auto bad = good;
  // Offset 4 is the type word of the first descriptor.
  put32(&bad[4], 9, OVRPC_TCP);  // type 9
  EXPECT_EQ(unpack_data(OVRPC_TCP, bad.data(), int32_t(bad.size()), 2, 0, r, 4, n), OVRPC_BAD_ARG_TYPE);
  auto neg = good;
  put32(&neg[0], 0xFFFFFFF0u, OVRPC_TCP);  // negative string length
  // A length that is negative as a signed value gives OVRPC_BAD_ARGS here, where the packing test
  // gave OVRPC_BAD_ARG_TYPE.
  EXPECT_EQ(unpack_data(OVRPC_TCP, neg.data(), int32_t(neg.size()), 2, 0, r, 4, n), OVRPC_BAD_ARGS);
}

TEST(Codec, EmptyStringDecodesToNull) {
  ovrpc_arg e = str("");
  auto v = pack(OVRPC_PIPE, {e});
  // The descriptor takes 8 bytes and the terminator 1. No padding follows the last value.
  ASSERT_EQ(v.size(), 9u);
  ovrpc_arg r[1];
  int32_t n = 0;
  ASSERT_EQ(unpack_data(OVRPC_PIPE, v.data(), int32_t(v.size()), 1, 0, r, 1, n), 0);
  EXPECT_EQ(r[0].length, 0);
  EXPECT_EQ(r[0].value.s, nullptr);
}

TEST(Codec, HeaderWordsAndChecks) {
  Header h;
  h.version = 2;
  h.sequence = 5;
  h.message_length = 0x1234;
  h.compression = 1;
  h.encryption = 1;
  h.return_code = -7;
  h.arg_count = 3;
  h.name_length = 2;
  uint8_t b[24];
  encode_header(h, OVRPC_TCP, b);
  EXPECT_EQ(b[0], 0x6C);  // magic first on the wire
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[12], 2);  // high version
  Header back = decode_header(b, OVRPC_TCP);
  // Word 3 holds the high version 2, then the two 1s of compression and encryption, then 0.
  EXPECT_EQ(back.word(3), 0x02010100u);
  EXPECT_EQ(back.return_code, -7);
  EXPECT_EQ(back.arg_count, 3);
  EXPECT_EQ(back.name_length, 2);
  EXPECT_EQ(check_header(back), 0);
  encode_header(h, OVRPC_PIPE, b);
  // On TCP the first word is written high byte first, so the magic lands in byte 0. In host order
  // on a little-endian machine the same word puts it in byte 3.
  EXPECT_EQ(b[3], 0x6C);  // host order on the pipe
  // Versions 1 and 2 pass, as the decoded header above shows for 2. Versions 0 and 3 and any other
  // magic byte are refused.
  for (auto [magic, version, status] : {std::tuple{0x6C, 1, 0},
                                        {0x6C, 3, OVRPC_BAD_HEADER},
                                        {0x6C, 0, OVRPC_BAD_HEADER},
                                        {0x6D, 2, OVRPC_BAD_HEADER}}) {
    Header x;
    x.magic = uint8_t(magic);
    x.version = uint8_t(version);
    EXPECT_EQ(check_header(x), status);
  }
}

}  // namespace
