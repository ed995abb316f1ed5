// The server's string and dynamic-array functions, as BASIC has them: pure functions over
// bytes, with the mark bytes 0xFF..0xFB of engine/store.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::engine {

std::vector<std::string_view> split_marks(std::string_view s, char mark);

// Element addressing: a field (value 0), a value (subvalue 0) or a subvalue. A field, value or
// subvalue of -1 appends one; positions beyond the end are padded with marks when written.
std::string extract(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue);
std::string replace(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue, std::string_view text);
std::string insert(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue, std::string_view text);
std::string remove_element(std::string_view dyn, int32_t field, int32_t value, int32_t subvalue);

// LOCATE: searches the fields (field 0), the values of a field (value 0) or the subvalues of a
// value, from position `start` (when above 1). Orders: "" none, "AL"/"AR" ascending, "DL"/"DR"
// descending, left- (text) or right-justified (numbers by value). found: 1 or 0; position:
// where it is, or where it would be inserted. False for an order the server does not know.
bool locate(std::string_view text, std::string_view dyn, int32_t field, int32_t value, int32_t start,
            std::string_view order, int32_t& found, int32_t& position);

// FIELD: `count` fields from the occurrence-th, delimited by the first byte of delimiter.
// col1/col2: 1-based positions of the delimiters around the result (col2 = length + 1 at the
// end), both 0 when the occurrence does not exist.
std::string field(std::string_view text, std::string_view delimiter, int32_t occurrence, int32_t count, int32_t& col1,
                  int32_t& col2);
// FIELDSTORE: count > 0 replaces that many fields from start, 0 inserts, < 0 deletes -count
// fields and inserts.
std::string field_store(std::string_view text, std::string_view delimiter, int32_t start, int32_t count,
                        std::string_view new_text);

int32_t count(std::string_view text, std::string_view sub);         // overlapping occurrences
int32_t dcount(std::string_view text, std::string_view delimiter);  // 0 for empty text
std::string convert(std::string_view from, std::string_view to, std::string_view text);
std::string lower_marks(std::string_view dyn);
std::string raise_marks(std::string_view dyn);
bool alpha(std::string_view text);
// TRIM; option "R"/"D" (default) ends and runs, "A" all, "B" both ends, "L"/"F" leading,
// "T"/"E" trailing. False for an unknown option.
bool trim(std::string_view text, std::string_view character, std::string_view option, std::string& out);

// Numbers as BASIC sees them: optional sign, digits, one point. Empty is not a number here.
bool is_number(std::string_view s);
// A double in BASIC's shortest form: integers without a point, no trailing zeros.
std::string number_text(double v);

}  // namespace devserver::engine
