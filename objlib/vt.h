// The call-level library functions the object library uses, bound by ordinal through
// ovclnt32's ordinal table (as the library was designed to bind them).
#pragma once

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
  X(read_next, VTReadNext, 21)                \
  X(release, VTRelease, 23)                   \
  X(iconv, VTIConv, 28)                       \
  X(oconv, VTOConv, 29)                       \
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
  // Fills it with a copy of `bytes` in a block of the library's allocator (for in/out
  // arguments); false when the block cannot be had.
  bool assign(std::string_view bytes);

 private:
  VTBuffer b_{};
};

// The size of a byte string as the call-level interface counts it.
inline int32_t length_of(std::string_view s) { return static_cast<int32_t>(s.size()); }

}  // namespace tavrin
