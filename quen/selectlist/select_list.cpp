/*
 * Implements the library's list of item ids and its rule-module call on top of the request
 * channel. A SelectList is filled from a file (type 1), a dynamic array (type 3) or the
 * connection's last TCL select (type 4). The file and connection forms open a server list with "S"
 * and read ids in blocks with "n"; after a failure they fall back to one "N" request per id. The
 * dynamic array form reads only its own text. brReadnext drives read_step and keeps item_index,
 * bol and eol, and brReselect rebuilds the list from the saved parent through the same
 * initializers. RuleModule loads its rule once with "L", then sends each call as "M" and writes
 * the returned counted parts back into the caller's array.
 */
#include "quen/selectlist/select_list.h"

#include "quen/command/tcl_command.h"
#include "quen/common/members.h"
#include "quen/connection/connection.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/file/file.h"

namespace quenclodbc {

namespace {
constexpr char16_t kClass[] = u"clsQuenSelectList";

// Cuts the text up to the first attribute mark off the front of block and returns it. With no mark
// the whole block is returned and block becomes empty. So A, mark, B gives A and leaves B, and B
// alone gives B and leaves nothing.
std::u16string take_first(std::u16string& block) {
  size_t m = block.find(kAM);
  std::u16string v = block.substr(0, m);
  block = m == std::u16string::npos ? std::u16string() : block.substr(m + 1);
  return v;
}
}  // namespace

// Returns to the unopened state brReselect starts from, with block reading on again; parent_ and
// channel_ are left as they are.
void SelectList::reset() {
  list_handle_ = -1;
  name.clear();
  value.clear();
  eol = bol = false;
  item_index = 0;
  file_handle_ = -1;
  type = -1;
  block_.clear();
  end_pending_ = false;
  block_mode_ = true;
  count = 0;
}

void SelectList::rsOpen() {
  // list_handle_ goes to -1 before the request, so a failed open leaves nothing for the destructor
  // to close; type stays -1 until the caller sets it after success.
  list_handle_ = -1;
  type = -1;
  wrap(
      kClass, [] { return std::u16string(u"rsOpen"); },
      [&] {
        // "S" takes the file handle (kLastSelect for the last TCL select) and answers with the
        // list handle; a reply that is no number is a type mismatch.
        if (!read_number(channel_->request(quen::kOpenList, {number_text(file_handle_)}), list_handle_))
          throw QuenError(kTypeMismatch);
      });
}

void SelectList::rsInitializeConn(Connection& c, const std::u16string& count_text) {
  wrap(
      kClass, [] { return std::u16string(u"rsInitializeConn"); },
      [&] {
        double v = 0;
        // The count comes from count_text only when it parses as a number; anything else announces
        // 0 items.
        count = au::parse_number(count_text, &v) ? long_of(au::Variant(count_text)) : 0;
        parent_ = au::ComPtr<au::IDispatch>(&c);
        channel_ = c.channel();
        name = c.last_command();
        file_handle_ = quen::kLastSelect;
        rsOpen();
        // Set only after rsOpen returns, so a failed open leaves type at -1.
        type = 4;
      });
}

void SelectList::rsInitializeFile(File& f) {
  wrap(
      kClass, [] { return std::u16string(u"rsInitializeFile"); },
      [&] {
        parent_ = au::ComPtr<au::IDispatch>(&f);
        channel_ = f.channel();
        name = f.name;
        file_handle_ = f.handle_no;
        count = f.exact_count();
        rsOpen();
        type = 1;
      });
}

void SelectList::rsInitializeDynamicArray(DynamicArray& a) {
  channel_.reset();
  parent_ = au::ComPtr<au::IDispatch>(&a);
  name = a.name();
  // The whole text becomes the block, and the first id is taken at once, so value already holds it
  // and item_index is 1; the first brReadnext then yields the second id.
  block_ = a.text();
  count = count_of(a.text(), std::u16string(1, kAM), a.mode());
  // count is count_of's result plus one, or 0 for empty text.
  count = a.text().empty() ? 0 : count + 1;
  bol = true;
  item_index = 1;
  list_handle_ = -1;
  type = 3;
  value = take_first(block_);
  // Marks the block in hand as the last one, so an empty block means the end of the list and no
  // channel is asked.
  end_pending_ = true;
}

// A destructor must not throw, so a failing close is kept as the last error number instead. The
// handle is cleared before the request, so it is closed at most once.
SelectList::~SelectList() {
  if (list_handle_ >= 0 && channel_) {
    int32_t h = list_handle_;
    name.clear();
    value.clear();
    list_handle_ = -1;
    try {
      channel_->request(quen::kCloseList, {number_text(h)});
    } catch (const QuenError& e) {
      last_error_number() = e.number;
    }
  }
}

void SelectList::read_step() {
  for (;;) {
    try {
      // Ids left in the current block are served first, without a request.
      if (!block_.empty()) {
        value = take_first(block_);
      } else if (!block_mode_) {
        value = channel_->request(quen::kNextId, {number_text(list_handle_)});
      } else if (end_pending_) {
        end_pending_ = false;
        eol = true;
      } else {
        std::u16string r = quen::request<char16_t>(quen::kNextBlock, {number_text(list_handle_)});
        try {
          // r goes out as the request and is read back afterwards as the block, so the reply comes
          // back in it.
          channel_->rsCmd(r);
        } catch (const QuenError& e) {
          // End of List brings the last block with it.
          if (e.number != kEndOfListError) throw;
          last_error_number() = 0;
          block_ = r;
          end_pending_ = true;
          // Going round again yields the first id of a non-empty last block; an empty one ends the
          // list through end_pending_.
          continue;
        }
        block_ = r;
        value = take_first(block_);
      }
      return;
    } catch (const QuenError& e) {
      // Outside block mode, or with no channel as for a dynamic array, errors go to the caller. In
      // block mode any error, including one rethrown above, switches to one "N" per id and
      // retries.
      if (!block_mode_ || !channel_) {
        if (e.number == kEndOfListError) {
          last_error_number() = 0;
          eol = true;
          throw;  // the caller ends without counting this step
        }
        // Any other error becomes a library error whose source is brReadnext followed by the list
        // name.
        throw RaiseLibraryError(e.number, kClass, u"brReadnext" + name);
      }
      last_error_number() = 0;
      block_mode_ = false;
    }
  }
}

bool SelectList::brReadnext(au::Variant* out) {
  value.clear();
  // Once eol is set, later calls return false with an empty value and send nothing.
  if (eol) return false;
  bool counted = true;
  try {
    read_step();
  } catch (const QuenError& e) {
    if (!(eol && e.number == kEndOfListError)) throw;
    // Only the End of List error that arrives with eol already set is swallowed, and that step is
    // not counted. The end reached through end_pending_ is counted: a file list of three ids ends
    // with item_index 4.
    counted = false;
  }
  if (counted) {
    ++item_index;
    // bol is true only right after the first counted read.
    bol = item_index == 1;
  }
  if (out != nullptr) *out = au::Variant(value);
  return !eol;
}

bool SelectList::brReselect() {
  // The type, parent and channel are saved because reset clears type. Each type calls its
  // initializer again on the same parent. A parent that no longer converts to the expected class
  // leaves the list reset and still returns true.
  int32_t t = type;
  au::ComPtr<au::IDispatch> parent = parent_;
  ChannelPtr ch = channel_;
  reset();
  try {
    if (t == 1) {
      if (File* f = object_of<File>(au::Variant(parent.get()))) rsInitializeFile(*f);
    } else if (t == 3) {
      if (DynamicArray* a = object_of<DynamicArray>(au::Variant(parent.get()))) rsInitializeDynamicArray(*a);
    } else if (t == 4) {
      if (Connection* c = object_of<Connection>(au::Variant(parent.get()))) {
        // A connection list is remade by running a new TclCommand on the connection with omitted
        // arguments. Blanks in its captured output become attribute marks, and attribute 3 of that
        // is handed over as the count text.
        auto cmd = au::ComPtr<TclCommand>::adopt(new TclCommand());
        cmd->rsInitialize(*c, false);
        cmd->brExecute(au::Variant::omitted(), au::Variant::omitted());
        std::u16string out = cmd->captured;
        for (auto& ch16 : out)
          if (ch16 == u' ') ch16 = kAM;
        rsInitializeConn(*c, extract(out, 3, 0, 0));
      }
    } else {
      // For any other type, such as a list never initialized, only parent and channel are put
      // back.
      parent_ = parent;
      channel_ = ch;
    }
    return true;
  } catch (const QuenError&) {
    return false;
  }
}

// ---- rule module ----

void RuleModule::rsLoad(Connection& c) {
  conn_ = au::ComPtr<Connection>(&c);
  channel_ = c.channel();
  name = c.rule_module_name();
  // State 1: the name is known but the rule is not yet loaded on the server.
  state = 1;
}

bool RuleModule::brCall(au::Variant& arguments) {
  return wrap(
      u"clsQuenRuleModule", [&] { return u"brRun " + name; },
      [&] {
        au::Variant& v = arguments.value();
        if (!v.is_array()) throw QuenError(kTypeMismatch);
        // The rule is loaded with "L" on the first call only; its reply is the handle every later
        // "M" uses.
        if (state != 2) {
          if (!read_number(channel_->request(quen::kLoadRule, {name}), handle_no)) throw QuenError(kTypeMismatch);
          state = 2;
        }
        au::VariantArray& arr = v.array();
        std::vector<std::u16string> args;
        // Arguments run from index 0 up to the first omitted element; elements after it are not
        // sent.
        for (size_t k = 0; k < arr.items.size() && !arr.items[k].value().is_omitted(); ++k)
          args.push_back(text_of(arr.items[k]));
        const size_t n = args.size();
        // With handle 7 and arguments A and BC, and ] standing for the attribute mark, the request
        // is M]7]2]1]A]2]BC.
        std::u16string r = quen::call_request<char16_t>(number_text(handle_no), args);
        channel_->rsCmd(r);
        // With no arguments there is nothing to write back.
        if (n == 0) return true;
        // The reply holds n counted parts, the arguments as the rule module left them; each
        // replaces the element at the same position, and a position the array lacks is a subscript
        // error.
        auto parts = take_counted(r, n);
        for (size_t i = 0; i < n; ++i) {
          au::Variant* slot = arr.at(static_cast<int32_t>(i));
          if (slot == nullptr) throw QuenError(kSubscript);
          slot->value() = au::Variant(std::move(parts[i]));
        }
        return true;
      });
}

// The member tables, in the order clients and the type library know them.
using namespace members;

const au::InterfaceInfo& SelectList::interface_info() {
  using Self = SelectList;
  // brItemId and brValue both read value, and brIndex and brItemIndex both read item_index. An
  // omitted ItemId passes nullptr, so brReadnext writes nothing back.
  static const au::InterfaceInfo info(kIidSelectList, u"clsQuenSelectList", u"A list of item ids", {
    QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The list's name", r = Variant(self.name);),
        QM(u"brItemId", 2, kGet, PS(), VT_BSTR, u"The last item id read", r = Variant(self.value);),
        QM(u"brValue", 3, kGet, PS(), VT_BSTR, u"The last item id read", r = Variant(self.value);),
        QM(u"brEOL", 4, kGet, PS(), VT_BOOL, u"At the end", r = Variant(self.eol);),
        QM(u"brBOL", 5, kGet, PS(), VT_BOOL, u"At the start", r = Variant(self.bol);),
        QM(u"brCount", 6, kGet, PS(), VT_I4, u"Items announced", r = Variant(self.count);),
        QM(u"brItemIndex", 7, kGet, PS(), VT_I4, u"Reads so far", r = Variant(self.item_index);),
        QM(u"brIndex", 8, kMethod, PS(), VT_I4, u"Reads so far", r = Variant(self.item_index);),
        QM(u"brReadnext", 9, kMethod, PS(optref(u"ItemId")), VT_BOOL, u"The next item id",
           r = Variant(self.brReadnext(a.omitted(0) ? nullptr : &a[0].value()));),
        HANDLE(10),
        QM(u"brReselect", 11, kMethod, PS(), VT_BOOL, u"Starts the list again", r = Variant(self.brReselect());),
        IS_ODBC(12),
  });
  return info;
}

const au::InterfaceInfo& RuleModule::interface_info() {
  using Self = RuleModule;
  static const au::InterfaceInfo info(kIidRuleModule, u"clsQuenRuleModule", u"A cataloged rule module", {
    QM(u"brName", 1, kGet, PS(), VT_BSTR, u"The qualified name", r = Variant(self.name);),
        QM(u"brCall", 2, kMethod, PS(ref(u"Arguments")), VT_BOOL, u"Calls the module", r = Variant(self.brCall(a[0]));),
        QM(u"brHandle", 3, kGet, PS(), VT_VARIANT, u"The object's handle", r = Variant(self.handle());), IS_ODBC(4),
        QM(u"brTelnet", 5, kPut, PS(), VT_DISPATCH, u"Accepted and ignored", ),
        QM(u"brVirtualMachine", 6, kPut, PS(), VT_DISPATCH, u"Accepted and ignored", ),
  });
  return info;
}

}  // namespace quenclodbc
