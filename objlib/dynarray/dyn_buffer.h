// The dynamic array engine: a byte string of fields (0xFE), values (0xFD), subvalues (0xFC)
// and text parts (0xFB), and views of its elements.
//
// A DynBuffer is the root. Each node caches at most one child view (a DynElement one level
// down), so only the views on the path from the root to the element in use exist; moving a
// view forward continues its scan, moving it back rescans from the parent's start. Every
// allocation goes through the call-level library's memory functions, so that blocks can be
// handed to it and taken from it as they are.
//
// Failures are recorded in the root's error code (never reset by a later success) and leave
// the content as it was: 14012 when a block or a view cannot be allocated, 40001 when a text
// part is asked for a child, 40100 when a view without a parent is asked for its bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "zelrpc/marks.h"

namespace tavrin {

// The array splits on the fixed bytes, whatever marks a session's map sets.
using zelrpc::kFieldMark;
using zelrpc::kItemMark;
using zelrpc::kTextMark;
using zelrpc::kValueMark;
inline constexpr char kSubValueMark = zelrpc::kSubvalueMark;

inline constexpr int32_t kLevelRoot = 5;
inline constexpr int32_t kLevelField = 4;
inline constexpr int32_t kLevelValue = 3;
inline constexpr int32_t kLevelSubValue = 2;
inline constexpr int32_t kLevelText = 1;

class DynBuffer;
class DynElement;

class DynNode {
 public:
  DynNode(const DynNode&) = delete;
  DynNode& operator=(const DynNode&) = delete;

  int32_t level() const { return level_; }
  DynBuffer& root() const { return *root_; }
  DynNode* parent() const { return parent_; }
  // Position among the parent's children from 1; 0 when unpositioned or at the append position
  // (a view written at the append position is the last child until it is positioned again).
  int32_t index() const { return index_; }
  // First byte inside the parent's content.
  int32_t offset() const { return offset_; }
  // Content bytes, marks excluded (0 when the element does not exist).
  int32_t length() const { return length_; }
  // Parent marks that would have to be written in front for the element to exist.
  int32_t missing() const { return missing_; }
  // The mark between this node's children (0 for a text part, which has none).
  char child_mark() const { return child_mark_; }

  bool exists() const;
  // The element's bytes; empty when it does not exist. Valid until the next change.
  std::string_view bytes() const;
  // Number of children: 0 when it does not exist or is empty, else 1 + its child marks.
  int32_t count() const;

  // The cached child view, positioned at n: 0 counts as 1, a negative n is the append position,
  // an n beyond the last child is an element that does not exist yet. Null on failure.
  DynElement* child(int32_t n);
  DynElement* cached_child() const { return child_; }
  void discard_child();

  // Replaces the element's content, creating it (and padding every level that lies beyond its
  // parent's end) when it does not exist. False on failure, the content unchanged.
  bool replace(std::string_view bytes);
  // Inserts a new element in front of this one, which then denotes the new element; on the
  // root the bytes are prepended. As replace when the element does not exist.
  bool insert(std::string_view bytes);

 protected:
  DynNode(DynBuffer* root, DynNode* parent, int32_t level);
  ~DynNode();

  // A view whose chain does not end at its root records 40100 and answers false.
  bool attached() const;
  char* content() const;
  // Opens k bytes at p (relative to the content), writing the pad marks of every level that
  // does not exist yet.
  bool open_room(int32_t p, int64_t k);
  // Replaces `remove` bytes at p by `insert` uninitialised bytes; lengths follow up the path.
  bool resize(int32_t p, int32_t remove, int64_t insert);
  // After a write, which may have put marks into the content: every view on the path gets the
  // length that a fresh scan would give it.
  void refresh_path();
  // The length from offset to the parent's next child mark.
  void measure();

  DynBuffer* root_;
  DynNode* parent_;
  int32_t level_;
  char child_mark_;
  int32_t index_ = 0;
  int32_t offset_ = 0;
  int32_t length_ = 0;
  int32_t missing_ = 0;
  // Written at the append position: the parent's last child, its index not counted.
  bool at_end_ = false;
  DynElement* child_ = nullptr;

  friend class DynBuffer;
  friend class DynElement;
  friend bool remove(DynNode& e);
};

class DynElement final : public DynNode {
 public:
  // Views are made by their parent's child(); one made with a null parent is detached.
  DynElement(DynBuffer* root, DynNode* parent, int32_t level) : DynNode(root, parent, level) {}
  ~DynElement() = default;

  void position(int32_t n);
};

class DynBuffer final : public DynNode {
 public:
  explicit DynBuffer(int32_t session = 0);
  ~DynBuffer();

  int32_t error() const { return error_; }
  void set_error(int32_t code) { error_ = code; }
  int32_t session() const { return session_; }
  void set_session(int32_t session) { session_ = session; }
  // The allocated block (null until the first write) and its size.
  const char* block() const { return bytes_; }
  int32_t capacity() const { return capacity_; }

  // Frees the block and empties the array; true when a block existed.
  bool clear();
  // Takes a block of the call-level library's allocator as the whole content, without a copy.
  void adopt(char* block, int32_t length);

 private:
  friend class DynNode;
  bool splice(int64_t pos, int64_t remove, int64_t insert);

  char* bytes_ = nullptr;
  int32_t capacity_ = 0;
  int32_t error_ = 0;
  int32_t session_ = 0;
};

// Deletes the element with one neighbouring mark (the following one, or the preceding one for
// the last child; none when it is the parent's whole content); the parent then drops its view
// of it, so `e` is gone afterwards unless it is the root. On the root: clear(). True when
// something was deleted.
bool remove(DynNode& e);

}  // namespace tavrin
