// The bytes that structure a dynamic array, as both ends of the protocol use them by default.
#pragma once

namespace zelrpc {

inline constexpr char kItemMark = '\xFF';
inline constexpr char kFieldMark = '\xFE';
inline constexpr char kValueMark = '\xFD';
inline constexpr char kSubvalueMark = '\xFC';
inline constexpr char kTextMark = '\xFB';
inline constexpr char kSqlNull = '\x80';

}  // namespace zelrpc
