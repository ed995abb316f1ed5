// Handles, the message table, library errors and the reply decoders.
#include <gtest/gtest.h>

#include <thread>

#include "quen/channel/channel.h"
#include "quen/errors/errors.h"
#include "quen/tests/notation.h"

namespace {

using namespace quenclodbc;
using quen_test::M;

TEST(QuenErrors, MakeHandle) {
  // The handle is A55A, then the first number as four hex digits (512 is 0200, 61952 is F200),
  // then the second as eight (255 is 000000FF).
  EXPECT_EQ(MakeHandle(512, 255), u"A55A0200000000FF");
  EXPECT_EQ(MakeHandle(61952, 0xFFFFFFFFu), u"A55AF200FFFFFFFF");
  // 771 is 0x0303. The first four characters are compared with themselves, so only the rest is
  // actually checked.
  EXPECT_EQ(MakeHandle(771, 1), MakeHandle(771, 1).substr(0, 4) + u"0303" + u"00000001");
}

TEST(QuenErrors, MessageTableAndStatusNumbers) {
  struct Row {
    int32_t status;
    int32_t number;
    const char16_t* text;
  };
  const Row rows[] = {
      {2, -2147220478, u"Item is missing"},    {5, -2147220475, u"File/Item is locked"},
      {9, -2147220471, u"File not present"},   {11, -2147220469, u"Bad column (attribute) name/number"},
      {22, -2147220458, u"No Index ID found"}, {36, -2147220444, u"End of List"},
      {34, -2147220446, u"Bad Parameters"},
  };
  for (const auto& r : rows) {
    // Each status maps to kSrvErr plus the status: 2 gives -2147220478, so kSrvErr is -2147220480.
    EXPECT_EQ(kSrvErr + r.status, r.number);
    EXPECT_EQ(LibraryErrorText(r.number), r.text);
  }
  EXPECT_EQ(LibraryErrorText(-2147220223), u"Unidentify Internal Error");
  EXPECT_EQ(LibraryErrorText(-2147217413), u"Feature not implemented for ODBC connection.");
  EXPECT_NE(LibraryErrorText(-2147217409).find(u"QuenFsi.Exe xor QuenVme.Exe is running.\""), std::u16string::npos);
  // Statuses without a row still say what they are.
  EXPECT_EQ(kSrvErr + 300, -2147220180);
  // 300 and 1 have no row, so they get the generic text with their status.
  EXPECT_EQ(LibraryErrorText(kSrvErr + 300), u"Server status 300");
  EXPECT_EQ(LibraryErrorText(kSrvErr + 1), u"Server status 1");
}

TEST(QuenErrors, RaiseLibraryErrorFillsSourceAndLastNumber) {
  // last_error_number() returns a reference. It is reset here so the later check sees only what
  // RaiseLibraryError set.
  last_error_number() = 0;
  QuenError e = RaiseLibraryError(kSrvErr + 2, u"clsQuenFile", u"brRead CUSTOMERS 1001");
  // The source is the fixed prefix, then the class and the context joined by a dot.
  EXPECT_EQ(e.source, u"Quen Class Library (ODBC Only) (ODBC) clsQuenFile.brRead CUSTOMERS 1001");
  EXPECT_EQ(e.description, u"Item is missing");
  EXPECT_EQ(last_error_number(), kSrvErr + 2);
  // One last number per thread.
  int32_t other = -1;
  // The new thread sees its own value, which is still 0.
  std::thread([&] { other = last_error_number(); }).join();
  EXPECT_EQ(other, 0);
}

TEST(QuenErrors, WrapKeepsTheInnerNumberAndTakesTheOuterSource) {
  try {
    // The innermost throw carries kSrvErr+9 and the source clsQuenODBC. The number must pass
    // through both wraps unchanged, while the source becomes the outermost wrap's class and
    // context.
    wrap(
        u"clsQuenConnection", [] { return std::u16string(u"brOpenFile DEMO BP"); },
        [] {
          wrap(
              u"clsQuenFile", [] { return std::u16string(u"rsInitialize BP"); },
              [] { throw RaiseLibraryError(kSrvErr + 9, u"clsQuenODBC", u""); });
        });
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const QuenError& e) {
    EXPECT_EQ(e.number, kSrvErr + 9);
    EXPECT_EQ(e.source, u"Quen Class Library (ODBC Only) (ODBC) clsQuenConnection.brOpenFile DEMO BP");
  }
}

TEST(QuenErrors, PasswordsLeaveContexts) {
  const std::pair<const char16_t*, const char16_t*> rows[] = {
      {u"DSN=Q;UID=u;PWD=secret;ACCOUNT=A", u"DSN=Q;UID=u;PWD=;ACCOUNT=A"},
      {u"DSN=Q;pwd=secret", u"DSN=Q;pwd="},
      {u"DSN=Q;PWD={se;cret};X=1", u"DSN=Q;PWD=;X=1"},
      {u"PENLOW.QUEN", u"PENLOW.QUEN"},
  };
  // The PWD value is removed whatever the key's case. A braced value is removed whole even with a
  // ; inside it, and the other keys stay.
  for (const auto& [in, out] : rows) EXPECT_EQ(without_password(in), out);
}

TEST(QuenReply, Forms) {
  struct Row {
    const char16_t* text;
    int32_t code;
    const char16_t* payload;
  };
  const Row rows[] = {
      {u"0000 12", 0, u"12"}, {u"0036 A", 36, u"A"}, {u"0005", 5, u""},
      {u"0022 k", 22, u"k"},  {u"0000", 0, u""},     {u"0000 ", 0, u""},
  };
  for (const auto& r : rows) {
    // The first four characters are the decimal code. After an optional space the rest is the
    // payload, so "0000 " and "0000" both give an empty payload.
    Reply x = decode_reply(r.text);
    EXPECT_EQ(x.code, r.code) << std::string(r.text, r.text + 4);
    EXPECT_EQ(x.payload, r.payload);
  }
  // A code that is too short, contains a non-digit, carries a sign or starts with a space raises
  // kInternalError with "status" in the description.
  for (const char16_t* bad : {u"", u"00", u"000", u"00a0 x", u"-001 x", u" 000"}) {
    try {
      decode_reply(bad);
      ADD_FAILURE();
    } catch (const QuenError& e) {
      EXPECT_EQ(e.number, kInternalError);
      EXPECT_NE(e.description.find(u"status"), std::u16string::npos);
    }
  }
}

TEST(QuenReply, CountedParts) {
  // Each part is a length, a mark and that many characters: 5^hello, then 2^11. A length of 0
  // gives an empty part.
  auto p = take_counted(M("5^hello^2^11"), 2);
  EXPECT_EQ(p[0], u"hello");
  EXPECT_EQ(p[1], u"11");
  p = take_counted(M("0^^0^"), 2);
  EXPECT_EQ(p[0], u"");
  EXPECT_EQ(p[1], u"");
  p = take_counted(M("1^X^2^YZ"), 2);
  EXPECT_EQ(p[1], u"YZ");
  // Each of these throws: an empty text, a missing second part, a count that is not a number, an
  // empty count, or a count beyond 32 bits.
  for (const char* bad : {"", "5^hi", "x^a^1^b", "^a", "2^ab", "99999999999^a"}) {
    EXPECT_THROW(take_counted(M(bad), 2), QuenError) << bad;
  }
}

TEST(QuenChannel, ARequestOnAChannelThatIsNotOpenAndTheTransportChoice) {
  Channel closed(u"ODBC", u"NOWHERE");
  std::u16string r = M("Z^0");
  try {
    // rsCmd on a channel that was never initialized throws kInternalError, and the source ends
    // with the request text.
    closed.rsCmd(r);
    ADD_FAILURE();
  } catch (const QuenError& e) {
    EXPECT_EQ(e.number, kInternalError);
    EXPECT_EQ(e.source, u"Quen Class Library (ODBC Only) (ODBC) clsQuenODBC.rsCmd " + M("Z^0"));
  }
  const std::pair<const char16_t*, bool> domains[] = {{u"ODBC", true}, {u"ODBC;", false}, {u"odbc;x", false},
                                                      {u"ODB", true},  {u"", true},       {u"ODBCX", true}};
  // Only the domains that contain a semicolon turn call_interface off; "ODBC", "ODB", "" and
  // "ODBCX" all keep it on.
  for (const auto& [d, call] : domains) EXPECT_EQ(Channel(d, u"x").call_interface(), call);
  // A data source nobody registered: both attempts fail, nothing stays allocated.
  Channel nowhere(u"ODBC", u"NO.SUCH.SOURCE.ANYWHERE");
  EXPECT_THROW(nowhere.rsInitialize(), QuenError);
  EXPECT_FALSE(nowhere.initialized());
}

}  // namespace
