// The engine and the array object from inside the library: the same results as a fresh
// computation after any sequence of calls, failures that leave the content alone, and every
// allocation made and released through the call-level library's memory functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objlib/dynarray/zel_dyn_array.h"
#include "objlib/errors/error_texts.h"
#include "objlib/tests/support.h"
#include "objlib/vt.h"
#include "platform/codepage/codepage.h"

namespace tavrin_test {
namespace {

namespace cp = platform::codepage;
using tavrin::DynBuffer;
using tavrin::DynElement;
using tavrin::DynNode;
using tavrin::ZelDynArray;

// Puts counting (and, on request, failing) memory functions in place of the call-level
// library's for the life of the object.
class FakeMemory {
 public:
  FakeMemory() : saved_(tavrin::vt()) {
    current_ = this;
    tavrin::vt().malloc = [](int32_t n) { return current_->take(n, false); };
    tavrin::vt().calloc = [](int32_t n) { return current_->take(n, true); };
    tavrin::vt().free = [](void* p) {
      if (p != nullptr) {
        EXPECT_EQ(current_->live_.erase(p), 1u) << "freed a block it was not given";
      }
      current_->saved_.free(p);
    };
  }
  ~FakeMemory() {
    tavrin::vt() = saved_;
    current_ = nullptr;
  }
  FakeMemory(const FakeMemory&) = delete;
  FakeMemory& operator=(const FakeMemory&) = delete;

  bool fail_malloc = false;
  bool fail_calloc = false;
  size_t live() const { return live_.size(); }
  int made = 0;

 private:
  void* take(int32_t n, bool zeroed) {
    if (zeroed ? fail_calloc : fail_malloc) return nullptr;
    void* p = zeroed ? saved_.calloc(n) : saved_.malloc(n);
    live_.insert(p);
    ++made;
    return p;
  }
  static inline FakeMemory* current_ = nullptr;
  tavrin::Vt saved_;
  std::set<void*> live_;
};

au::ComPtr<ZelDynArray> make_array(std::string_view start_notation) {
  au::ComPtr<ZelDynArray> a = ZelDynArray::create(0, false);
  a->replace(text(start_notation));
  return a;
}

std::string content(ZelDynArray& a) { return notation(a.buffer().bytes()); }

TEST(DynEngine, EveryBlockAndViewComesFromAndGoesBackToTheCallLevelAllocator) {
  FakeMemory mem;
  {
    au::ComPtr<ZelDynArray> a = ZelDynArray::create(0, false);
    a->select_subvalue(3, 2, 2);
    a->set_string_value(u"x");
    a->select_field(-1);
    a->replace(std::u16string(1000, u'y'));
    a->select_value(2, 1);
    a->insert(u"z");
    EXPECT_EQ(a->count(), 4);
    EXPECT_GT(mem.made, 3);
    EXPECT_GT(mem.live(), 0u);
  }
  EXPECT_EQ(mem.live(), 0u);
}

TEST(DynEngine, ABlockThatCannotGrowLeavesTheContentAndRecords14012) {
  au::ComPtr<ZelDynArray> a = make_array("A FE B");
  FakeMemory mem;
  mem.fail_malloc = true;
  a->set_exception_on_error(-1);  // stored only: nothing is raised, whatever it holds
  a->select_field(3);
  a->replace(u"longer than the block");
  EXPECT_EQ(content(*a), "A FE B");
  EXPECT_EQ(a->error(), tavrin::kNoMemory);
  a->select_value(1, 3);
  a->insert(u"q");
  EXPECT_EQ(content(*a), "A FE B");
  // Shrinking needs no block; the code stays until something else is recorded.
  mem.fail_malloc = false;
  a->select_field(2);
  EXPECT_TRUE(a->remove());
  EXPECT_EQ(content(*a), "A");
  EXPECT_EQ(a->error(), tavrin::kNoMemory);
}

TEST(DynEngine, AViewThatCannotBeMadeSelectsNothingRatherThanTheRoot) {
  au::ComPtr<ZelDynArray> a = make_array("A FE B");
  FakeMemory mem;
  mem.fail_calloc = true;
  a->select_field(2);
  a->set_string_value(u"X");  // must not become the whole content
  EXPECT_EQ(content(*a), "A FE B");
  EXPECT_EQ(a->error(), tavrin::kNoMemory);
  a->select_value(2, 1);
  EXPECT_FALSE(a->remove());
  EXPECT_EQ(content(*a), "A FE B");
  // The failed selection served its one call: the context is the root again.
  EXPECT_EQ(a->count(), 2);
  mem.fail_calloc = false;
  a->select_field(2);
  a->set_string_value(u"X");
  EXPECT_EQ(content(*a), "A FE X");
}

TEST(DynEngine, DispatchCallsReportSuccessWhenTheEngineFails) {
  au::ComPtr<ZelDynArray> a = make_array("A");
  au::Auto client(au::ComPtr<au::IDispatch>(static_cast<au::IDispatch*>(a.get())));
  ASSERT_TRUE(client.put(u"ExceptionOnError", int32_t{-1}).ok());
  FakeMemory mem;
  mem.fail_malloc = mem.fail_calloc = true;
  for (const au::CallResult& r : {client.call(u"Replace", u"much longer"), client.call(u"Field", 2),
                                  client.put(u"TextValue", u"a\r\nb"), client.call(u"Count")}) {
    EXPECT_TRUE(r.ok()) << au::to_utf8(r.message());
  }
  EXPECT_EQ(client.get(u"Error").value.i4(), tavrin::kNoMemory);
  EXPECT_EQ(content(*a), "A");
}

TEST(DynEngine, ATextPartHasNoChildren) {
  DynBuffer b;
  ASSERT_TRUE(b.replace(bytes("a FB b")));
  DynNode* n = &b;
  for (int level = tavrin::kLevelRoot; level > tavrin::kLevelText; --level) {
    n = n->child(1);
    ASSERT_NE(n, nullptr);
  }
  EXPECT_EQ(n->level(), tavrin::kLevelText);
  EXPECT_EQ(notation(n->bytes()), "a");
  EXPECT_EQ(b.error(), 0);
  EXPECT_EQ(n->child(1), nullptr);
  EXPECT_EQ(b.error(), tavrin::kBadLevel);
  b.set_error(0);
  EXPECT_EQ(n->count(), 0);
  EXPECT_EQ(b.error(), tavrin::kBadLevel);
}

TEST(DynEngine, AViewWithoutParentHasNoBytes) {
  DynBuffer b;
  ASSERT_TRUE(b.replace(bytes("a FE b")));
  DynElement detached(&b, nullptr, tavrin::kLevelField);
  EXPECT_TRUE(detached.bytes().empty());
  EXPECT_EQ(b.error(), tavrin::kCannotParse);
  b.set_error(0);
  EXPECT_FALSE(detached.replace("x"));
  EXPECT_FALSE(tavrin::remove(detached));
  EXPECT_EQ(b.error(), tavrin::kCannotParse);
  EXPECT_EQ(notation(b.bytes()), "a FE b");
}

TEST(DynEngine, BytesFromInsideTheArrayMayBeWrittenBackIntoIt) {
  DynBuffer b;
  ASSERT_TRUE(b.replace(bytes("abc FE d")));
  DynElement* f = b.child(1);
  ASSERT_NE(f, nullptr);
  std::string_view first = f->bytes();
  DynElement* third = b.child(3);  // beyond the end: the block must grow under `first`
  ASSERT_TRUE(third->replace(first));
  EXPECT_EQ(notation(b.bytes()), "a b c FE d FE a b c");
}

// ---- a fresh computation of every result, to hold the cached views against ----

constexpr char kMarks[] = {'\xFE', '\xFD', '\xFC', '\xFB'};

struct Where {
  size_t off = 0, len = 0;
  size_t missing = 0;
  bool exists = false;
};

Where locate(std::string_view parent, bool parent_exists, char mark, int32_t n) {
  if (n == 0) n = 1;
  if (n < 0) return {parent.size(), 0, parent.empty() ? 0u : 1u, false};
  size_t off = 0;
  int32_t index = 1;
  while (index < n) {
    size_t m = parent.find(mark, off);
    if (m == std::string_view::npos) break;
    ++index;
    off = m + 1;
  }
  if (index < n) return {parent.size(), 0, static_cast<size_t>(n - index), false};
  Where w{off, 0, 0, parent_exists && !parent.empty()};
  if (w.exists) {
    size_t end = parent.find(mark, off);
    w.len = (end == std::string_view::npos ? parent.size() : end) - off;
  }
  return w;
}

// The element at path (empty: the root) of s.
struct Element {
  std::string bytes;
  bool exists;
};
Element element(const std::string& s, bool s_exists, const std::vector<int32_t>& path) {
  Element e{s, s_exists};
  for (size_t d = 0; d < path.size(); ++d) {
    Where w = locate(e.bytes, e.exists, kMarks[d], path[d]);
    e = {w.exists ? e.bytes.substr(w.off, w.len) : std::string(), w.exists};
  }
  return e;
}

enum class Edit { kReplace, kInsert, kDelete };

// Applies an edit to the element at path[d..] of s; `done` tells whether Del found something.
std::string edit(const std::string& s, bool s_exists, const std::vector<int32_t>& path, size_t d, Edit what,
                 const std::string& text, bool* done) {
  if (d == path.size()) {  // the root
    *done = s_exists;
    if (what == Edit::kDelete) return {};
    return what == Edit::kInsert && s_exists ? text + s : text;
  }
  Where w = locate(s, s_exists, kMarks[d], path[d]);
  std::string head = s.substr(0, w.off), tail = s.substr(w.off + w.len);
  if (d + 1 == path.size()) {
    if (what == Edit::kDelete) {
      *done = w.exists;
      if (!w.exists) return s;
      if (w.len == s.size()) return {};
      if (w.off + w.len == s.size()) return s.substr(0, w.off - 1);
      return head + s.substr(w.off + w.len + 1);
    }
    if (what == Edit::kInsert && w.exists) return head + text + kMarks[d] + s.substr(w.off);
    return head + std::string(w.missing, kMarks[d]) + text + tail;
  }
  std::string child = w.exists ? s.substr(w.off, w.len) : std::string();
  if (what == Edit::kDelete && !w.exists) {
    *done = false;
    return s;
  }
  return head + std::string(w.missing, kMarks[d]) + edit(child, w.exists, path, d + 1, what, text, done) + tail;
}

class Model {
 public:
  std::string s;
  bool exists = false;

  void write(const std::vector<int32_t>& path, Edit what, const std::string& text) {
    bool done = false;
    s = edit(s, exists, path, 0, what, text, &done);
    exists = true;
  }
  bool del(const std::vector<int32_t>& path) {
    bool done = false;
    std::string next = edit(s, exists, path, 0, Edit::kDelete, "", &done);
    if (path.empty()) exists = false;
    s = next;
    return done;
  }
};

// The path with each append position (negative index) replaced by the index it stands for,
// so that several writes reach the one element a selection made.
std::vector<int32_t> resolved(const Model& m, std::vector<int32_t> path) {
  Element e{m.s, m.exists};
  for (size_t d = 0; d < path.size(); ++d) {
    if (path[d] < 0) {
      path[d] = e.bytes.empty() ? 1 : 2 + static_cast<int32_t>(std::count(e.bytes.begin(), e.bytes.end(), kMarks[d]));
    }
    Where w = locate(e.bytes, e.exists, kMarks[d], path[d]);
    e = {w.exists ? e.bytes.substr(w.off, w.len) : std::string(), w.exists};
  }
  return path;
}

void select(ZelDynArray& a, const std::vector<int32_t>& path) {
  if (path.size() == 1) a.select_field(path[0]);
  if (path.size() == 2) a.select_value(path[0], path[1]);
  if (path.size() == 3) a.select_subvalue(path[0], path[1], path[2]);
}

TEST(DynEngine, CachedViewsGiveWhatAFreshComputationGives) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto random_bytes = [&](int max_len) {
      static const char alphabet[] = {'a', 'b', 'c', '\xFE', '\xFD', '\xFC', '\xFB', '\r', '\n'};
      std::string out(static_cast<size_t>(pick(max_len + 1)), ' ');
      // Mostly letters, so that elements have content; marks often enough to matter.
      for (char& c : out) c = pick(3) == 0 ? alphabet[pick(9)] : alphabet[pick(3)];
      return out;
    };
    au::ComPtr<ZelDynArray> a = ZelDynArray::create(0, false);
    Model m;
    for (int step = 0; step < 1500; ++step) {
      std::vector<int32_t> path(static_cast<size_t>(pick(4)));
      for (int32_t& i : path) i = pick(8) - 1;  // -1 (append) .. 6
      std::string what;
      switch (pick(10)) {
        case 0:
        case 1: {
          std::string t = random_bytes(6);
          select(*a, path);
          a->replace(cp::to_text(t));
          m.write(path, Edit::kReplace, t);
          what = "Replace " + notation(t);
          break;
        }
        case 2: {
          std::string t = random_bytes(4);
          select(*a, path);
          a->insert(cp::to_text(t));
          m.write(path, Edit::kInsert, t);
          what = "Ins " + notation(t);
          break;
        }
        case 3: {
          select(*a, path);
          bool got = a->remove();
          ASSERT_EQ(got, m.del(path)) << "Del, seed " << seed << " step " << step;
          what = "Del";
          break;
        }
        case 4: {
          select(*a, path);
          Element e = element(m.s, m.exists, path);
          int32_t want =
              e.bytes.empty()
                  ? 0
                  : 1 + static_cast<int32_t>(std::count(e.bytes.begin(), e.bytes.end(), kMarks[path.size()]));
          ASSERT_EQ(a->count(), want) << "Count, seed " << seed << " step " << step;
          what = "Count";
          break;
        }
        case 5: {
          select(*a, path);
          ASSERT_EQ(a->length(), static_cast<int32_t>(element(m.s, m.exists, path).bytes.size()));
          what = "Length";
          break;
        }
        case 6: {
          // Several lines, as TextValue put gives them: line i into child i.
          std::vector<std::string> lines(static_cast<size_t>(1 + pick(3)));
          std::string joined;
          for (size_t i = 0; i < lines.size(); ++i) {
            lines[i] = random_bytes(3);
            // No CR inside a line, so that the only line breaks are the ones put between them.
            lines[i].erase(std::remove(lines[i].begin(), lines[i].end(), '\r'), lines[i].end());
            if (i > 0) joined += "\r\n";
            joined += lines[i];
          }
          select(*a, path);
          a->set_text_value(cp::to_text(joined));
          if (!joined.empty()) {
            const std::vector<int32_t> target = resolved(m, path);
            for (size_t i = 0; i < lines.size(); ++i) {
              std::vector<int32_t> child = target;
              child.push_back(static_cast<int32_t>(i + 1));
              m.write(child, Edit::kReplace, lines[i]);
            }
          }
          what = "TextValue = " + notation(joined);
          break;
        }
        default: {
          select(*a, path);
          ASSERT_EQ(notation(cp::to_bytes(a->string_value())), notation(element(m.s, m.exists, path).bytes))
              << "StringValue, seed " << seed << " step " << step;
          what = "StringValue";
          break;
        }
      }
      ASSERT_EQ(content(*a), notation(m.s))
          << what << " at depth " << path.size() << ", seed " << seed << " step " << step;
      ASSERT_EQ(a->error(), 0);
    }
  }
}

// A walk by index continues from the element it stands on; every step must still give what a
// scan from the start gives, at every level, with edits, the append position, index 0 and
// indexes beyond the end in between.
TEST(DynEngine, AWalkByIndexGivesWhatAScanFromTheStartGives) {
  for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto random_bytes = [&](int max_len) {
      static const char alphabet[] = {'a', 'b', 'c', '\xFE', '\xFD', '\xFC', '\xFB'};
      std::string out(static_cast<size_t>(pick(max_len + 1)), ' ');
      for (char& c : out) c = pick(3) == 0 ? alphabet[pick(7)] : alphabet[pick(3)];
      return out;
    };
    DynBuffer b;
    Model m;
    const std::string start = random_bytes(60);
    ASSERT_TRUE(b.replace(start));
    m.write({}, Edit::kReplace, start);
    for (int walk = 0; walk < 40; ++walk) {
      // A fixed prefix of 0..3 levels, then the walking index one level below it.
      std::vector<int32_t> path(static_cast<size_t>(pick(4)));
      for (int32_t& i : path) i = 1 + pick(3);
      DynNode* parent = &b;
      for (int32_t i : path) parent = parent->child(i);
      ASSERT_NE(parent, nullptr);
      const size_t level = path.size();
      int32_t n = 1;
      for (int step = 0; step < 30; ++step) {
        DynElement* e = parent->child(n);
        ASSERT_NE(e, nullptr);
        std::vector<int32_t> at = path;
        at.push_back(n);
        Element want = element(m.s, m.exists, at);
        ASSERT_EQ(notation(e->bytes()), notation(want.bytes))
            << "seed " << seed << " walk " << walk << " level " << level << " index " << n;
        ASSERT_EQ(e->length(), static_cast<int32_t>(want.bytes.size()));
        if (!want.bytes.empty()) {
          ASSERT_TRUE(e->exists());
        }
        switch (pick(8)) {
          case 0: {  // an edit of the element stood on, marks of any level included
            std::string t = random_bytes(5);
            ASSERT_TRUE(e->replace(t));
            m.write(resolved(m, at), Edit::kReplace, t);
            break;
          }
          case 1: {  // an element inserted in front of it
            std::string t = random_bytes(3);
            ASSERT_TRUE(e->insert(t));
            m.write(resolved(m, at), Edit::kInsert, t);
            break;
          }
          case 2:
            n = -1;  // the append position, then on from 1
            continue;
          case 3:
            n = pick(2) == 0 ? 0 : 40 + pick(5);  // index 0 reads as 1; far beyond the end
            continue;
          default: break;
        }
        ASSERT_EQ(notation(b.bytes()), notation(m.s)) << "seed " << seed << " walk " << walk;
        n = n <= 0 ? 1 : n + 1;
      }
    }
    ASSERT_EQ(b.error(), 0);
  }
}

}  // namespace
}  // namespace tavrin_test
