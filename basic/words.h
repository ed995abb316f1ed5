// The words the front end acts on, recognised case-blind. Any other word is a name: a
// variable, a function, a statement the grammar reads by its general form.
#pragma once

#include <cstdint>
#include <string_view>

namespace penlow::basic {

enum class W : uint16_t {
  kNone,
  // Blocks and clauses.
  kIf,
  kThen,
  kElse,
  kEnd,
  kBegin,
  kCase,
  kFor,
  kEach,
  kIn,
  kNext,
  kStep,
  kLoop,
  kRepeat,
  kWhile,
  kUntil,
  kDo,
  kLocked,
  kOn,
  kError,
  kTransaction,
  kLocal,
  kExit,
  kContinue,
  // Jumps and calls.
  kGosub,
  kGoto,
  kGo,
  kTo,
  kReturn,
  kCall,
  kChain,
  kEnter,
  kExecute,
  kPerform,
  // Declarations.
  kSubroutine,
  kFunction,
  kProgram,
  kDeffun,
  kCalling,
  kCommon,
  kDim,
  kEquate,
  kLit,
  kMat,
  kInclude,
  kDollarInclude,
  kDollarOptions,
  kDollarDirective,
  // Statements whose operands name variables they set, and their operand words.
  kRead,
  kMatRead,
  kReadNext,
  kReadSeq,
  kOpen,
  kInput,
  kLocate,
  kRemove,
  kFind,
  kFrom,
  kSetting,
  kBy,
  kCapturing,
  kReturning,
  kPasslist,
  kBefore,
  kUsing,
  kWith,
  kAt,
  kWrite,
  kDelete,
  kLock,
  kPrint,
  // Operators written as words.
  kAnd,
  kOr,
  kEq,
  kNe,
  kLt,
  kGt,
  kLe,
  kGe,
  kMatch,
  kCat,
  kLike,
};

// A word's meaning, or kNone.
W Classify(std::string_view word);

// Statement words that a THEN, ELSE, LOCKED or ON ERROR clause may follow (the file, lock and
// sequential statements): kept for a reader who wants to know; the grammar accepts clauses
// after any statement.
bool EndsClauses(W w);

}  // namespace penlow::basic
