// The base protocol's framing, the position translation between the client's units and the
// engine's byte columns, and the names documents go by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/framing.h"
#include "lsp/text.h"
#include "lsp/uri.h"

namespace penlow::lsp {
namespace {

std::vector<Frame> ReadAll(FrameReader& r) {
  std::vector<Frame> out;
  while (std::optional<Frame> f = r.Next()) out.push_back(*f);
  return out;
}

TEST(Framing, MessagesInPiecesOfAnySize) {
  const std::string stream = FrameMessage("{\"a\":1}") + "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n" +
                             "content-length:  2\r\n\r\n{}" + FrameMessage("");
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
    FrameReader r;
    std::vector<Frame> got;
    for (size_t i = 0; i < stream.size(); i += piece) {
      r.Feed(std::string_view(stream).substr(i, piece));
      for (Frame& f : ReadAll(r)) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(got[0].body, "{\"a\":1}");
    EXPECT_EQ(got[1].body, "{}");
    EXPECT_EQ(got[2].body, "");
    for (const Frame& f : got) EXPECT_EQ(f.error, "");
    EXPECT_EQ(r.pending(), 0u);
  }
}

// Each bad header is one error, and the message after it still arrives whole, however the
// bytes are cut.
TEST(Framing, BadHeadersAreReportedAndTheNextMessageIsRead) {
  const std::string long_headers = [] {
    std::string h;
    while (h.size() <= FrameReader::kMaxHeaderBytes) h += "X-Padding: " + std::string(100, 'p') + "\r\n";
    return h;
  }();
  struct {
    std::string bytes;
    std::string error;
  } table[] = {
      {"Content-Type: x\r\n\r\n", "without a Content-Length"},
      {"Content-Length: twelve\r\n\r\n", "no number"},
      {"Content-Length: -3\r\n\r\n", "no number"},
      {"Content-Length 3\r\n\r\n", "without a colon"},
      {"Content-Length: 99999999999999999999999\r\n\r\n", "no number"},
      // A length beyond the limit: its body is passed over, not kept.
      {"Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'x'), "more than"},
      {std::string(FrameReader::kMaxHeaderBytes + 10, 'H') + "\r\n\r\n", "header block longer"},
      {long_headers + "\r\n{\"lost\":1}", "header block longer"},
      {long_headers + "Content-Length: 10\r\n\r\n{\"lost\":1}", "header block longer"},
      // Bytes before a header, as a message one byte short leaves them.
      {"}", "without a Content-Length"},
  };
  for (const auto& t : table) {
    const std::string stream = t.bytes + FrameMessage("{\"ok\":true}") + FrameMessage("{\"ok\":2}");
    for (size_t piece : {size_t{1000}, stream.size()}) {
      FrameReader r;
      std::vector<Frame> got;
      for (size_t i = 0; i < stream.size(); i += piece) {
        r.Feed(std::string_view(stream).substr(i, piece));
        for (Frame& f : ReadAll(r)) got.push_back(f);
      }
      ASSERT_EQ(got.size(), 3u) << t.error << ", pieces of " << piece << ": " << got[0].error << "/" << got[1].error
                                << got[1].body.substr(0, 40) << "/" << got[2].body.substr(0, 40);
      EXPECT_NE(got[0].error.find(t.error), std::string::npos) << got[0].error;
      EXPECT_EQ(got[1].body, "{\"ok\":true}") << t.error << ", pieces of " << piece;
      EXPECT_EQ(got[2].body, "{\"ok\":2}") << t.error << ", pieces of " << piece;
      EXPECT_EQ(got[1].error + got[2].error, "");
    }
  }
}

// A length that counts characters, not bytes, cuts the body short; once the reader is told the
// body was no message, it finds the next header without reporting the leftover bytes again.
TEST(Framing, AMessageCountedShortCostsOnlyItself) {
  const std::string body = "{\"text\":\"caf\xC3\xA9\"}";
  const std::string stream = "Content-Length: " + std::to_string(body.size() - 1) + "\r\n\r\n" + body +
                             FrameMessage("{\"id\":2}") + FrameMessage("{\"id\":3}");
  for (size_t piece : {size_t{1}, size_t{5}, stream.size()}) {
    FrameReader r;
    std::vector<Frame> got;
    for (size_t i = 0; i < stream.size(); i += piece) {
      r.Feed(std::string_view(stream).substr(i, piece));
      while (std::optional<Frame> f = r.Next()) {
        if (f->error.empty() && f->body == body.substr(0, body.size() - 1)) r.Resync();
        got.push_back(*f);
      }
    }
    ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(got[1].body, "{\"id\":2}") << "pieces of " << piece;
    EXPECT_EQ(got[2].body, "{\"id\":3}");
    for (const Frame& f : got) EXPECT_EQ(f.error, "");
  }
}

TEST(Framing, AnUnfinishedMessageWaitsForTheRest) {
  FrameReader r;
  r.Feed("Content-Length: 10\r\n\r\n12345");
  EXPECT_FALSE(r.Next().has_value());
  r.Feed("67890");
  std::optional<Frame> f = r.Next();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->body, "1234567890");
}

// "é" is one byte to the engine, one UTF-16 unit, two UTF-8 bytes; "😀" (outside the code page)
// becomes one "?" byte, and is two UTF-16 units and four UTF-8 bytes.
TEST(DocumentText, PositionsInEachEncoding) {
  DocumentText t("A = \"é😀\" ; B\r\nX\n");
  ASSERT_EQ(t.line_count(), 3);
  EXPECT_EQ(t.bytes(), "A = \"\xE9?\" ; B\r\nX\n");
  struct {
    Encoding e;
    int character;  // of the B
  } table[] = {{Encoding::kUtf16, 12}, {Encoding::kUtf8, 15}, {Encoding::kUtf32, 11}};
  for (const auto& c : table) {
    EXPECT_EQ(t.ByteColumn({0, c.character}, c.e), 11) << EncodingName(c.e);
    EXPECT_EQ(t.FromByteColumn(0, 11, c.e), (Position{0, c.character})) << EncodingName(c.e);
    // Beyond the line's end is its end.
    EXPECT_EQ(t.ByteColumn({0, 500}, c.e), 12);
  }
  // Inside a surrogate pair is its start.
  EXPECT_EQ(t.ByteColumn({0, 7}, Encoding::kUtf16), 6);
  EXPECT_FALSE(t.Offset({3, 0}, Encoding::kUtf16).has_value());
  EXPECT_FALSE(t.Offset({-1, 0}, Encoding::kUtf16).has_value());
  EXPECT_EQ(t.End(Encoding::kUtf16), (Position{2, 0}));
}

TEST(DocumentText, MarksAndLatin1RoundTrip) {
  std::string bytes;
  for (int c = 1; c < 256; ++c)
    if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
  DocumentText t = DocumentText::FromBytes(bytes);
  EXPECT_EQ(t.bytes(), bytes);
  EXPECT_EQ(t.FromByteColumn(0, 253, Encoding::kUtf16).character, 253);
  EXPECT_EQ(t.FromByteColumn(0, 253, Encoding::kUtf8).character, 127 - 2 + 2 * 128);
}

TEST(DocumentText, IncrementalReplacements) {
  DocumentText t("IF X THEN\n  Y = 1\nEND\n");
  ASSERT_TRUE(t.Replace({{1, 2}, {1, 3}}, "Zé", Encoding::kUtf16));
  EXPECT_EQ(t.utf8(), "IF X THEN\n  Zé = 1\nEND\n");
  ASSERT_TRUE(t.Replace({{0, 9}, {2, 0}}, "\n", Encoding::kUtf16));
  EXPECT_EQ(t.utf8(), "IF X THEN\nEND\n");
  ASSERT_TRUE(t.Replace({{2, 0}, {2, 0}}, "STOP", Encoding::kUtf16));
  EXPECT_EQ(t.utf8(), "IF X THEN\nEND\nSTOP");
  EXPECT_FALSE(t.Replace({{3, 0}, {3, 1}}, "x", Encoding::kUtf16));
  EXPECT_FALSE(t.Replace({{1, 0}, {0, 0}}, "x", Encoding::kUtf16));
  EXPECT_EQ(t.utf8(), "IF X THEN\nEND\nSTOP");
}

TEST(Uri, NamesOfFilesAndServerPrograms) {
  std::optional<DocumentName> n = ParseUri("file:///home/a%20b/BP/MAIN.bas");
  ASSERT_TRUE(n && n->path);
  EXPECT_EQ(*n->path, "/home/a b/BP/MAIN.bas");
  n = ParseUri("penlow://Dev%20Orvane/BP/MAIN");
  ASSERT_TRUE(n && n->program);
  EXPECT_EQ(*n->program, (ServerProgram{"Dev Orvane", "BP", "MAIN"}));
  EXPECT_EQ(ProgramUri(*n->program), "penlow://Dev%20Orvane/BP/MAIN");
  EXPECT_EQ(ParseUri(ProgramUri({"c:x", "F.B", "P%1\xE9"}))->program, (ServerProgram{"c:x", "F.B", "P%1\xE9"}));
  EXPECT_EQ(ParseUri(FileUri("/tmp/x y#z"))->path, "/tmp/x y#z");
}

// No URI names anything outside its program's file.
TEST(Uri, RefusedNames) {
  const char* table[] = {
      "penlow://C/BP/..",
      "penlow://C/BP/%2E%2E",
      "penlow://C/BP/a%2Fb",
      "penlow://C/../x",
      "penlow://C/BP",
      "penlow://C/BP/P/extra",
      "penlow:///BP/P",
      "penlow://C//P",
      "penlow://C/BP/%0A",
      "penlow://C/BP/%zz",
      "file://elsewhere/etc/passwd",
      "http://example.org/BP/P",
      "untitled:Untitled-1",
      "file:///a%00b",
  };
  for (const char* uri : table) {
    std::string why;
    EXPECT_FALSE(ParseUri(uri, &why).has_value()) << uri;
    EXPECT_FALSE(why.empty()) << uri;
  }
}

}  // namespace
}  // namespace penlow::lsp
