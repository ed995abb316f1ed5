// A record seen through its file's dictionary, and the small expression language of I-type
// dictionary items:
//
//   literals      12  1.5  "text"  'text'  and text between backslashes
//   fields        NAME (a D- or I-type item of the dictionary), @ID, @RECORD, Fn (field n when
//                 the dictionary has no item of that name), X<f[,v[,s]]>, X[start,length]
//   operators     + - * /  :  (concatenation)  = # <> < > <= >= (EQ NE LT GT LE GE)  AND OR
//                 IF c THEN a ELSE b, parentheses
//   functions     OCONV ICONV TRANS UPCASE DOWNCASE LEN TRIM FIELD EXTRACT COUNT DCOUNT ABS INT
//                 MOD NOT INDEX FILETYPE
//
// Nothing in an expression reaches outside the session: TRANS reads files of the account,
// FILETYPE looks at the VOC pointer of one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/engine/session.h"

namespace devserver::engine {

// The dictionary items one query has read, by the name it asked for (no value: no such item),
// so that a query over many records reads each item once.
using DictItems = std::map<std::string, std::optional<std::string>, std::less<>>;

class RecordView {
 public:
  // dict may be null (a file without a dictionary): then only Fn, @ID and @RECORD resolve.
  RecordView(Session& session, std::shared_ptr<Store> dict, std::string id, std::string record,
             DictItems* items = nullptr)
      : session_(session), dict_(std::move(dict)), id_(std::move(id)), record_(std::move(record)), items_(items) {}

  const std::string& id() const { return id_; }
  const std::string& record() const { return record_; }
  Session& session() { return session_; }

  // The value of a dictionary name for this record. kOk, or kITypeError with the reason.
  int32_t value(std::string_view name, std::string& out, std::string& why, int depth = 0);

 private:
  Session& session_;
  std::shared_ptr<Store> dict_;
  std::string id_;
  std::string record_;
  DictItems* items_;
};

// A dictionary item's type letter and its location (field 2), read from the item itself.
struct DictItem {
  char type = 0;         // 'D', 'I', or 0 when the item is neither
  std::string location;  // field number (D) or expression (I)
  std::string conversion;
};
bool parse_dict_item(std::string_view record, DictItem& item);

// Evaluates an I-type expression for the record. kOk, or kITypeError with the reason.
int32_t evaluate(std::string_view expression, RecordView& view, std::string& out, std::string& why, int depth = 0);

}  // namespace devserver::engine
