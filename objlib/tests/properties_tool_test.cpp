// tavrin-properties from the command line: --print, its refusals, and a picture of the pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "objlib/persist/saved_properties.h"
#include "objlib/session/zeloaif_ctrl.h"
#include "objlib/tests/support.h"
#include "platform/testing/run_tool.h"

namespace tavrin_test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool and writes its input files into dir_, the fixture directory from
// TempRegistry.
class PropertiesTool : public TempRegistry {
 protected:
  int run(const std::vector<std::string>& args, std::string* out) {
    return platform::testing::run_tool(TAVRIN_PROPERTIES_TOOL, args, out, true);
  }
  // The stream is a temporary, so it is closed and flushed before the path is returned and the
  // tool runs.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Reads a whole file as bytes; a missing file reads as empty.
  std::vector<uint8_t> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// The non-ASCII host name, the non-initial release strategy and the password give the print test
// values to check, plus one value that must stay hidden.
std::vector<uint8_t> saved_session() {
  au::ComPtr<au::IDispatch> d;
  EXPECT_EQ(au::create_object<tavrin::ZeloaifCtrl>(au::IDispatch::iid, d.out()), au::S_OK);
  au::Auto s(d);
  EXPECT_TRUE(s.put(u"HostName", u"db\u00fe1"));
  EXPECT_TRUE(s.put(u"DefaultReleaseStrategy", 10));
  EXPECT_TRUE(s.put(u"Password", u"never"));
  au::ComPtr<au::IPersistProperties> p;
  EXPECT_EQ(d.query(&p), au::S_OK);
  std::vector<uint8_t> out;
  EXPECT_EQ(p->Save(&out, true), au::S_OK);
  return out;
}

TEST_F(PropertiesTool, PrintListsTheSavedPropertiesInOrder) {
  const std::string file = write("form.tvp", saved_session());
  std::string out;
  ASSERT_EQ(run({"--print", file}, &out), 0) << out;
  // Text values are quoted and the byte 0xFE is escaped as \xFE. Booleans print as True and False.
  // Properties never set keep their initial values, such as 847 for both extents.
  EXPECT_EQ(out,
            "_cx = 847\n_cy = 847\nConnectionString = \"\"\nTimeout = 0\nShow Connect Dialog = True\n"
            "HostName = \"db\\xFE1\"\nAccountPath = \"\"\nUserName = \"\"\nTransport = 0\nDataBaseType = 0\n"
            "OnError = False\nLock Value = 0\nRelease Value = 10\nBlocking Value = 2\n");
  // An older set's password is named but not shown.
  const std::string old =
      write("old.tvp", tavrin::encode_saved_properties({{"Password", tavrin::SavedType::kText, 0, "pw"}}));
  ASSERT_EQ(run({"--print", old}, &out), 0) << out;
  // The quoted password value must not appear anywhere in the output.
  EXPECT_EQ(out.find("pw\""), std::string::npos) << out;
  EXPECT_NE(out.find("Password = (saved by an older version; not shown)"), std::string::npos) << out;
}

// Usage errors must end with status 2 and file errors with status 1. Each output must contain the
// given message.
TEST_F(PropertiesTool, WrongArgumentsAndDamagedFilesAreRefusedClearly) {
  std::vector<uint8_t> cut = saved_session();
  cut.resize(cut.size() - 3);
  const std::string damaged = write("cut.tvp", cut);
  const std::string good = write("good.tvp", saved_session());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{}, 2, "no FILE given"},
      {{"--print"}, 2, "no FILE given"},
      {{"--frobnicate", good}, 2, "unknown option --frobnicate"},
      {{good, good}, 2, "one FILE only"},
      {{"--page", "5", good}, 2, "--page takes 0, 1 or 2"},
      {{"--screenshot"}, 2, "--screenshot needs a value"},
      {{"--print", (dir_ / "missing.tvp").string()}, 1, "missing.tvp: no such file"},
      {{"--print", damaged}, 1, "cut.tvp: the saved property set is truncated"},
      {{"--screenshot", (dir_ / "x.png").string(), damaged}, 1, "cut.tvp: the saved property set is truncated"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.args, &out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // A screenshot request on a damaged file fails before any PNG is written.
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
}

TEST_F(PropertiesTool, ScreenshotShowsAPageAndLeavesTheFileAlone) {
  // Lets the tool render its pages with no display attached.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::vector<uint8_t> bytes = saved_session();
  const std::string file = write("form.tvp", bytes);
  const std::string png = (dir_ / "page.png").string();
  std::string out;
  ASSERT_EQ(run({"--screenshot", png, "--page", "2", file}, &out), 0) << out;
  const std::vector<uint8_t> picture = read(png);
  ASSERT_GT(picture.size(), 8u);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  EXPECT_EQ(std::string(picture.begin() + 1, picture.begin() + 4), "PNG");
  // Taking a screenshot must not rewrite the input file.
  EXPECT_EQ(read(file), bytes);
}

}  // namespace
}  // namespace tavrin_test
