// The statement words the engine acts on, recognised case-blind. Everything else a program
// says is a name or one of the syntax data's keywords.
#pragma once

#include <cstdint>
#include <string_view>

namespace penlow::analysis {

enum class Kw : uint8_t {
  kNone,
  kIf,
  kThen,
  kElse,
  kEnd,
  kBegin,
  kCase,
  kFor,
  kNext,
  kLoop,
  kRepeat,
  kWhile,
  kUntil,
  kDo,
  kLocked,
  kOn,
  kError,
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
  kSubroutine,
  kFunction,
  kProgram,
  kDeffun,
  kCommon,
  kDim,
  kEquate,
  kLit,
  kOpen,
  kRead,
  kMatRead,
  kMat,
  kSetting,
  kInput,
  kInclude,
  kDollarInclude,
  kTransaction,
};

Kw Classify(std::string_view word);

}  // namespace penlow::analysis
