// The call-level library functions the object library uses, bound by ordinal through
// ovclnt32's ordinal table (as the library was designed to bind them).
#pragma once

#include <climits>
#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "ovclnt32.h"

namespace tavrin {

// member name, exported function, ordinal
#define TAVRIN_VT_FUNCTIONS(X)                \
  X(open_session, VTOpenSession, 2)           \
  X(quit, VTQuit, 3)                          \
  X(set_session, VTSetSession, 4)             \
  X(open, VTOpen, 5)                          \
  X(close, VTClose, 6)                        \
  X(clear_file, VTClearFile, 7)               \
  X(file_lock, VTFileLock, 8)                 \
  X(file_unlock, VTFileUnlock, 9)             \
  X(record_lock, VTRecordLock, 10)            \
  X(read, VTRead, 11)                         \
  X(readv, VTReadv, 12)                       \
  X(remove, VTDelete, 13)                     \
  X(write, VTWrite, 14)                       \
  X(writev, VTWritev, 15)                     \
  X(select, VTSelect, 18)                     \
  X(read_list, VTReadList, 19)                \
  X(clear_select, VTClearSelect, 20)          \
  X(read_next, VTReadNext, 21)                \
  X(get_list, VTGetList, 22)                  \
  X(release, VTRelease, 23)                   \
  X(iconv, VTIConv, 28)                       \
  X(oconv, VTOConv, 29)                       \
  X(select_index, VTSelectIndex, 30)          \
  X(lock, VTLock, 31)                         \
  X(unlock, VTUnlock, 32)                     \
  X(open_seq, VTOpenSeq, 33)                  \
  X(close_seq, VTCloseSeq, 34)                \
  X(read_seq, VTReadSeq, 35)                  \
  X(read_blk, VTReadBlk, 36)                  \
  X(write_seq, VTWriteSeq, 37)                \
  X(write_blk, VTWriteBlk, 38)                \
  X(seek, VTSeek, 39)                         \
  X(get_value, VTGetValue, 45)                \
  X(set_value, VTSetValue, 46)                \
  X(form_list, VTFormList, 47)                \
  X(itype, VTIType, 52)                       \
  X(weof_seq, VTWeofSeq, 53)                  \
  X(transaction, VTTransaction, 65)           \
  X(execute, VTExecute, 67)                   \
  X(execute_continue, VTExecuteContinue, 68)  \
  X(input_reply, VTInputReply, 69)            \
  X(indices, VTIndices, 70)                   \
  X(sub_call, VTSubCallInternal, 71)          \
  X(calloc, VTCalloc, 73)                     \
  X(malloc, VTMalloc, 74)                     \
  X(free, VTFree, 75)                         \
  X(time_out, VTTimeOut, 76)                  \
  X(session_info, VTSessionInfo, 77)          \
  X(cancel, VTCancel, 78)                     \
  X(set_comms_timeout, VTSetCommsTimeout, 79) \
  X(set_map, VTSetMap, 81)                    \
  X(get_map, VTGetMap, 82)                    \
  X(set_locale, VTSetLocale, 83)              \
  X(get_locale, VTGetLocale, 84)              \
  X(get_mark_value, VTGetMarkValue, 85)

struct Vt {
#define TAVRIN_VT_MEMBER(member, function, ordinal) decltype(&function) member = nullptr;
  TAVRIN_VT_FUNCTIONS(TAVRIN_VT_MEMBER)
#undef TAVRIN_VT_MEMBER
};

// Bound on first use. Mutable so that tests can put fakes in (one thread, as everything here).
Vt& vt();

// A buffer the call-level library fills (or replaces in place); released with VTFree.
class VtBuffer {
 public:
  VtBuffer() = default;
  VtBuffer(const VtBuffer&) = delete;
  VtBuffer& operator=(const VtBuffer&) = delete;
  ~VtBuffer() { reset(); }

  VTBuffer* get() { return &b_; }
  std::string_view bytes() const {
    return b_.length > 0 ? std::string_view(b_.data, static_cast<size_t>(b_.length)) : std::string_view();
  }
  void reset() {
    if (b_.length != 0 && b_.data != nullptr) vt().free(b_.data);
    b_ = VTBuffer{};
  }
  // Hands the block over to the caller (who frees it with VTFree); the buffer is empty after.
  VTBuffer release() {
    VTBuffer out = b_;
    b_ = VTBuffer{};
    return out;
  }
  // Fills it with a copy of `bytes` in a block of the library's allocator (for in/out
  // arguments); false when the block cannot be had.
  bool assign(std::string_view bytes);

 private:
  VTBuffer b_{};
};

// A standard allocator over the call-level library's memory functions, for tables whose size a
// client chooses: a block they cannot give, or a size beyond the 32 bits they take, is
// std::bad_alloc, which the owner reports as 14012.
template <class T>
struct VtAllocator {
  using value_type = T;
  VtAllocator() = default;
  template <class U>
  VtAllocator(const VtAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(INT32_MAX) / sizeof(T)) throw std::bad_alloc();
    void* p = vt().malloc(static_cast<int32_t>(n * sizeof(T)));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { vt().free(p); }
  template <class U>
  bool operator==(const VtAllocator<U>&) const noexcept {
    return true;
  }
};

// The size of a byte string as the call-level interface counts it.
inline int32_t length_of(std::string_view s) { return static_cast<int32_t>(s.size()); }

}  // namespace tavrin
