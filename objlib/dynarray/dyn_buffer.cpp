/*
 * Holds a dynamic array as one byte block from the call-level library's allocator, where nested
 * levels are told apart by a separator byte per level, and lets views read, write, insert and
 * remove elements in place. DynBuffer is the root view and owns the block. Each view owns at most
 * one child view, a DynElement cursor that position() moves between elements, so a path of views
 * runs down from the root one level at a time. A view keeps an offset into its parent's bytes, a
 * length up to the next separator, an index, and in missing_ the count of elements asked for past
 * the end, which a write creates by adding separators. Each change goes through the root's splice
 * and then corrects lengths along the path; a failure sets the root's error_.
 */
#include "objlib/dynarray/dyn_buffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "objlib/errors/error_texts.h"
#include "objlib/vt.h"

namespace tavrin {

namespace {

// Each level above the text level gets its own separator byte, derived from the level; the text
// level gets none, and count and child refuse it.
char mark_between_children(int32_t level) { return level > kLevelText ? static_cast<char>(0xF9 + level) : 0; }

// Whether p points into the array's block (bytes to be written that the move could shift).
bool points_into(const char* block, int32_t capacity, const char* p) {
  auto b = reinterpret_cast<uintptr_t>(block), q = reinterpret_cast<uintptr_t>(p);
  return block != nullptr && q >= b && q < b + static_cast<uintptr_t>(capacity);
}

// Counts c in n bytes by repeated memchr: with c as '|', "x|y|" gives 2.
int32_t count_byte(const char* p, int32_t n, char c) {
  int32_t count = 0;
  const char* end = p + n;
  while (p < end) {
    const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
    if (hit == nullptr) break;
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

}  // namespace

// ---- DynNode ----

DynNode::DynNode(DynBuffer* root, DynNode* parent, int32_t level)
    : root_(root), parent_(parent), level_(level), child_mark_(mark_between_children(level)) {}

DynNode::~DynNode() { discard_child(); }

// The child was built by placement new in a vt().calloc block, so it is destroyed explicitly and
// freed through vt; its destructor discards its own child in turn.
void DynNode::discard_child() {
  if (child_ == nullptr) return;
  DynElement* c = std::exchange(child_, nullptr);
  c->~DynElement();
  vt().free(c);
}

// A view whose chain of parents does not end at its root is detached, and the root then records
// kCannotParse.
bool DynNode::attached() const {
  const DynNode* n = this;
  while (n->parent_ != nullptr) n = n->parent_;
  if (n == root_) return true;
  root_->error_ = kCannotParse;
  return false;
}

char* DynNode::content() const {
  int64_t at = 0;
  const DynNode* n = this;
  for (; n->parent_ != nullptr; n = n->parent_) at += n->offset_;
  if (n != root_ || root_->bytes_ == nullptr) return nullptr;
  return root_->bytes_ + at;
}

bool DynNode::exists() const {
  const DynNode* n = this;
  for (; n != root_; n = n->parent_) {
    // A view is absent when it is the unfilled slot after a last child, stands past the end, or
    // has an empty parent; any absent view on the path makes it absent too.
    if (n->parent_ == nullptr || (n->index_ == 0 && !n->at_end_) || n->missing_ != 0 || n->parent_->length_ == 0) {
      return false;
    }
  }
  return root_->bytes_ != nullptr;
}

std::string_view DynNode::bytes() const {
  // attached(), exists() and content() in one climb: a walk asks this of every element.
  bool present = true;
  int64_t at = 0;
  const DynNode* n = this;
  for (; n->parent_ != nullptr; n = n->parent_) {
    if ((n->index_ == 0 && !n->at_end_) || n->missing_ != 0 || n->parent_->length_ == 0) present = false;
    at += n->offset_;
  }
  if (n != root_) {
    root_->error_ = kCannotParse;
    return {};
  }
  if (!present || root_->bytes_ == nullptr || length_ == 0) return {};
  return {root_->bytes_ + at, static_cast<size_t>(length_)};
}

int32_t DynNode::count() const {
  if (level_ == kLevelText) {
    root_->error_ = kBadLevel;
    return 0;
  }
  std::string_view b = bytes();
  if (b.empty()) return 0;
  // An empty view has no children, but a nonempty one with n separators has n+1: "a|" has 2, and
  // the second is empty.
  return 1 + count_byte(b.data(), static_cast<int32_t>(b.size()), child_mark_);
}

DynElement* DynNode::child(int32_t n) {
  if (level_ == kLevelText) {
    root_->error_ = kBadLevel;
    return nullptr;
  }
  // There is one cursor per view, made on first use and moved by each call, so an earlier pointer
  // from child() now stands at n.
  if (child_ == nullptr) {
    void* mem = vt().calloc(static_cast<int32_t>(sizeof(DynElement)));
    if (mem == nullptr) {
      root_->error_ = kNoMemory;
      return nullptr;
    }
    child_ = new (mem) DynElement(root_, this, level_ - 1);
  }
  child_->position(n);
  return child_;
}

void DynNode::measure() {
  if (!exists()) {
    length_ = 0;
    return;
  }
  const char* p = parent_->content();
  const int32_t plen = parent_->length_;
  const void* hit = std::memchr(p + offset_, parent_->child_mark_, static_cast<size_t>(plen - offset_));
  length_ = hit != nullptr ? static_cast<int32_t>(static_cast<const char*>(hit) - (p + offset_)) : plen - offset_;
}

void DynNode::refresh_path() {
  // Levels fall by one per child, so a path holds at most kLevelRoot views below the root. The
  // root is left out because splice sets its length.
  DynNode* path[kLevelRoot];
  int n = 0;
  for (DynNode* v = this; v->parent_ != nullptr; v = v->parent_) path[n++] = v;
  // Top-down: each view is measured inside its parent's corrected length.
  while (n > 0) path[--n]->measure();
}

// Makes k bytes at p, first creating this view and any missing siblings. Example: parent "a" with
// the cursor at n = 3 (missing_ 2, offset 1); room for "x" asks the parent for 3 bytes at 1 and
// writes two separators, giving "a||", and "a||x" once x is copied at offset 3.
bool DynNode::open_room(int32_t p, int64_t k) {
  if (this == root_) return root_->splice(p, 0, k);
  const int32_t pad = missing_;
  if (!parent_->open_room(offset_ + p, k + pad)) return false;
  if (pad > 0) std::memset(parent_->content() + offset_, parent_->child_mark_, static_cast<size_t>(pad));
  offset_ += pad;
  missing_ = 0;
  length_ += static_cast<int32_t>(k);
  // An appended slot becomes the last child.
  if (index_ == 0) at_end_ = true;
  return true;
}

bool DynNode::resize(int32_t p, int32_t remove, int64_t insert) {
  int64_t at = p;
  for (DynNode* v = this; v->parent_ != nullptr; v = v->parent_) at += v->offset_;
  // The absolute position is p plus every offset on the path; each view on the path then changes
  // by the same delta, and the root does so through splice.
  if (!root_->splice(at, remove, insert)) return false;
  const int64_t delta = insert - remove;
  for (DynNode* v = this; v->parent_ != nullptr; v = v->parent_) v->length_ += static_cast<int32_t>(delta);
  return true;
}

bool DynNode::replace(std::string_view bytes) {
  if (!attached()) return false;
  if (bytes.size() > INT32_MAX) {
    root_->error_ = kNoMemory;
    return false;
  }
  // The block may move under bytes that point into it.
  std::string copy;
  if (points_into(root_->bytes_, root_->capacity_, bytes.data())) {
    copy.assign(bytes);
    bytes = copy;
  }
  const int64_t k = static_cast<int64_t>(bytes.size());
  // An existing element has its bytes swapped; an absent one is created first.
  if (exists() ? !resize(0, length_, k) : !open_room(0, k)) return false;
  if (k > 0) std::memcpy(content(), bytes.data(), static_cast<size_t>(k));
  // Cursor positions below no longer match. The written bytes may hold the parent's separator, so
  // the path is measured again: writing "x|y" leaves the element as "x", with "y" as its next
  // sibling.
  discard_child();
  refresh_path();
  return true;
}

bool DynNode::insert(std::string_view bytes) {
  if (!attached()) return false;
  if (!exists()) return replace(bytes);
  // k plus one separator must fit in int32.
  if (bytes.size() >= INT32_MAX) {
    root_->error_ = kNoMemory;
    return false;
  }
  std::string copy;
  if (points_into(root_->bytes_, root_->capacity_, bytes.data())) {
    copy.assign(bytes);
    bytes = copy;
  }
  const int64_t k = static_cast<int64_t>(bytes.size());
  // The root has no siblings, so the bytes go in front of its content with no separator.
  if (this == root_) {
    if (!open_room(0, k)) return false;
    if (k > 0) std::memcpy(content(), bytes.data(), static_cast<size_t>(k));
    discard_child();
    return true;
  }
  // The new bytes and a separator go in at this element's start, so the view names the new element
  // and the old one becomes its next sibling.
  if (!parent_->open_room(offset_, k + 1)) return false;
  char* at = parent_->content() + offset_;
  if (k > 0) std::memcpy(at, bytes.data(), static_cast<size_t>(k));
  at[k] = parent_->child_mark_;
  if (at_end_) {
    // No longer the last child: count where it stands.
    index_ = 1 + count_byte(parent_->content(), offset_, parent_->child_mark_);
    at_end_ = false;
  }
  length_ = static_cast<int32_t>(k);
  discard_child();
  refresh_path();
  return true;
}

// ---- DynElement ----

void DynElement::position(int32_t n) {
  if (parent_ == nullptr) return;
  // Index 0 reads as the first element; asking again for the current one keeps its measured place.
  if (n == 0) n = 1;
  if (n > 0 && n == index_ && !at_end_) return;
  discard_child();
  const int32_t plen = parent_->length_;
  if (n == index_ + 1 && index_ > 0 && !at_end_ && missing_ == 0 && offset_ + length_ < plen) {
    // The next sibling of a measured element starts just past the mark that ends it: a walk
    // by index costs one scan of each element, as a walk of the bytes would.
    // The parent has content, so it exists, and so does every sibling up to its end.
    index_ = n;
    offset_ += length_ + 1;
    const char* p = parent_->content() + offset_;
    const void* hit = std::memchr(p, parent_->child_mark_, static_cast<size_t>(plen - offset_));
    length_ = hit != nullptr ? static_cast<int32_t>(static_cast<const char*>(hit) - p) : plen - offset_;
    return;
  }
  // A negative n is the slot after the last child; in a nonempty parent, creating it needs one
  // separator first.
  if (n < 0) {
    index_ = 0;
    at_end_ = false;
    offset_ = plen;
    missing_ = plen != 0 ? 1 : 0;
    length_ = 0;
    return;
  }
  // Where the search for the next mark starts: the rest of the current element holds none.
  int32_t from = 0;
  // A backward move, or a move from the slot after the end, rescans from the first element; a
  // forward move resumes past the current element, or at the end once it stands past it.
  if (index_ == 0 || at_end_ || n < index_) {
    index_ = 1;
    offset_ = 0;
    missing_ = 0;
    at_end_ = false;
  } else {
    from = missing_ == 0 ? offset_ + length_ : plen;
  }
  const char* p = parent_->content();
  const char mark = parent_->child_mark_;
  while (index_ < n && plen > 0 && p != nullptr) {
    const void* hit = std::memchr(p + from, mark, static_cast<size_t>(plen - from));
    if (hit == nullptr) {
      offset_ = plen;
      break;
    }
    ++index_;
    offset_ = static_cast<int32_t>(static_cast<const char*>(hit) - p) + 1;
    from = offset_;
    if (offset_ == plen) break;  // the mark was the last byte: the element is the empty one at the end
  }
  // Too few separators: the rest are counted in missing_. For example, n = 4 in "a|b" leaves index
  // 4, missing_ 2 and offset 3, so writing "x" gives "a|b||x".
  if (index_ < n) {
    missing_ += n - index_;
    index_ = n;
    offset_ = plen;
  }
  measure();
}

// ---- DynBuffer ----

DynBuffer::DynBuffer(int32_t session) : DynNode(this, nullptr, kLevelRoot), session_(session) { index_ = 1; }

DynBuffer::~DynBuffer() {
  discard_child();
  if (bytes_ != nullptr) vt().free(bytes_);
}

bool DynBuffer::clear() {
  discard_child();
  // With no block there is nothing to free and false is returned, which is also what remove
  // answers for an empty root.
  if (bytes_ == nullptr) return false;
  vt().free(std::exchange(bytes_, nullptr));
  capacity_ = 0;
  length_ = 0;
  return true;
}

// Takes ownership of a vt-allocated block sized exactly to its length; a length of 0 or less frees
// it and leaves the array empty.
void DynBuffer::adopt(char* block, int32_t length) {
  clear();
  if (length <= 0) {
    if (block != nullptr) vt().free(block);
    return;
  }
  bytes_ = block;
  capacity_ = length;
  length_ = length;
}

bool DynBuffer::splice(int64_t pos, int64_t remove, int64_t insert) {
  const int64_t new_length = length_ - remove + insert;
  if (new_length > INT32_MAX) {
    error_ = kNoMemory;
    return false;
  }
  // The bytes after the removed range; they move behind the gap, which the caller fills.
  const int64_t tail = length_ - pos - remove;
  if (bytes_ == nullptr || new_length > capacity_) {
    // The first block is exactly as large as its content (a record read whole stays that
    // size); later growth is geometric, so that building an array piece by piece stays linear.
    int64_t capacity = new_length;
    // Example: with capacity 100, a need of 120 gives 150 and a need of 200 gives 200.
    if (bytes_ != nullptr)
      capacity = std::max<int64_t>(new_length, std::min<int64_t>(INT32_MAX, capacity_ + capacity_ / 2));
    char* block = static_cast<char*>(vt().malloc(static_cast<int32_t>(capacity)));
    if (block == nullptr) {
      error_ = kNoMemory;
      return false;
    }
    if (bytes_ != nullptr) {
      std::memcpy(block, bytes_, static_cast<size_t>(pos));
      std::memcpy(block + pos + insert, bytes_ + pos + remove, static_cast<size_t>(tail));
      vt().free(bytes_);
    }
    bytes_ = block;
    capacity_ = static_cast<int32_t>(capacity);
  } else if (tail > 0 && insert != remove) {
    std::memmove(bytes_ + pos + insert, bytes_ + pos + remove, static_cast<size_t>(tail));
  }
  length_ = static_cast<int32_t>(new_length);
  return true;
}

bool remove(DynNode& e) {
  if (!e.attached() || !e.exists()) return false;
  if (&e == e.root_) return e.root_->clear();
  DynNode* parent = e.parent_;
  const int32_t plen = parent->length_;
  bool ok = true;
  // Example: in "a|b", removing "a" takes bytes 0 and 1 and leaves "b", while removing "b" takes
  // bytes 1 and 2 and leaves "a".
  if (e.length_ < plen) {
    // One neighbouring mark goes with it: the following one, or the preceding one for the last child.
    ok = e.offset_ + e.length_ == plen ? parent->resize(e.offset_ - 1, e.length_ + 1, 0)
                                       : parent->resize(e.offset_, e.length_ + 1, 0);
  } else {
    // An only child that fills its parent leaves the parent empty, with no separator to take.
    ok = parent->resize(e.offset_, e.length_, 0);
  }
  if (!ok) return false;
  // Discards the parent's cursor, whose position no longer holds; when e is that cursor, as an
  // element from child() is, e is destroyed here and must not be used afterwards.
  parent->discard_child();
  return true;
}

}  // namespace tavrin
