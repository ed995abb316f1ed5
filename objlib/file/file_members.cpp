// The member tables of ZelFile and ZelDictionary: the same members, each interface with its
// own dispatch identifiers.
#include <new>

#include "objlib/common/values.h"
#include "objlib/errors/members.h"
#include "objlib/file/zel_file.h"

namespace tavrin {

namespace {

using au::Args;
using au::HRESULT;
using au::IDispatch;
using au::kGet;
using au::kMethod;
using au::kPut;
using au::MemberInfo;
using au::S_OK;
using au::Variant;
using au::VT_BOOL;
using au::VT_BSTR;
using au::VT_DISPATCH;
using au::VT_EMPTY;
using au::VT_I4;
using au::VT_VARIANT;

// The static_cast does no check: an entry built from Members<T> must only be invoked on an object
// of type T. The result is that object's FileCore base.
template <class T>
FileCore& core(IDispatch& d) {
  return static_cast<T&>(d);
}

// Entry factories shared by both classes. Each returns one MemberInfo whose lambda forwards to
// FileCore, and the caller supplies the dispatch identifier, so one entry can sit under different
// numbers in each interface.
template <class T>
struct Members {
  static MemberInfo record_id_get(au::DispId id) {
    // Converts the stored bytes to text with text_of; reading makes no server call and leaves the
    // block alone.
    return {u"RecordId",
            id,
            kGet,
            {},
            VT_BSTR,
            u"The id of the record the next operation acts on",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = text_of(core<T>(d).record_id());
              return S_OK;
            }};
  }
  // set_record_id may first release the previous record's lock when the release strategy asks for
  // it. The put itself always reports S_OK.
  static MemberInfo record_id_put(au::DispId id) {
    return {u"RecordId",
            id,
            kPut,
            {},
            VT_BSTR,
            u"The id of the record the next operation acts on",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              core<T>(d).set_record_id(bytes_of(a[0].text()));
              return S_OK;
            }};
  }
  // Reports the handle kept from FileSetup; no server call is made.
  static MemberInfo identifier(au::DispId id) {
    return {u"Identifier", id, kGet, {}, VT_I4, u"The file handle", [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).handle());
              return S_OK;
            }};
  }

  static MemberInfo lock_get(au::DispId id) {
    return {u"LockStrategy",
            id,
            kGet,
            {},
            VT_I4,
            u"0 no locks, 1 exclusive, 2 shared",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).lock_strategy());
              return S_OK;
            }};
  }
  // The value goes to set_lock_strategy as a 32-bit integer. read_mode later maps strategy 1 to
  // mode 2, strategy 2 to mode 4 and anything else to 0.
  static MemberInfo lock_put(au::DispId id) {
    return {u"LockStrategy",
            id,
            kPut,
            {},
            VT_I4,
            u"0 no locks, 1 exclusive, 2 shared",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              core<T>(d).set_lock_strategy(a[0].i4());
              return S_OK;
            }};
  }
  static MemberInfo blocking_get(au::DispId id) {
    return {u"BlockingStrategy",
            id,
            kGet,
            {},
            VT_I4,
            u"1 wait for a lock, 2 return at once",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).blocking_strategy());
              return S_OK;
            }};
  }
  // The blocking strategy feeds wait(), which is added to every read, write, delete and lock mode.
  static MemberInfo blocking_put(au::DispId id) {
    return {u"BlockingStrategy",
            id,
            kPut,
            {},
            VT_I4,
            u"1 wait for a lock, 2 return at once",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              core<T>(d).set_blocking_strategy(a[0].i4());
              return S_OK;
            }};
  }
  static MemberInfo release_get(au::DispId id) {
    return {u"ReleaseStrategy",
            id,
            kGet,
            {},
            VT_I4,
            u"When locks are released: 1, 2, 4, plus 8",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).release_strategy());
              return S_OK;
            }};
  }
  // The release bits decide whether set_record_id, reads and writes release the record lock.
  static MemberInfo release_put(au::DispId id) {
    return {u"ReleaseStrategy",
            id,
            kPut,
            {},
            VT_I4,
            u"When locks are released: 1, 2, 4, plus 8",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              core<T>(d).set_release_strategy(a[0].i4());
              return S_OK;
            }};
  }
  // file_name adds the "DICT " prefix for a dictionary: "DICT ORDERS" for "ORDERS".
  static MemberInfo file_name(au::DispId id) {
    return {
        u"FileName", id, kGet, {}, VT_BSTR, u"The name of the file", [](IDispatch& d, Args&, Variant& r) -> HRESULT {
          r = text_of(core<T>(d).file_name());
          return S_OK;
        }};
  }
  static MemberInfo file_type(au::DispId id) {
    return {u"FileType",
            id,
            kGet,
            {},
            VT_I4,
            u"The file type the server reported at the open",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).file_type());
              return S_OK;
            }};
  }
  // The first get creates an empty array; set_record and get_ak_info fill it in place, and reads
  // replace it.
  static MemberInfo record_get(au::DispId id) {
    return {u"Record",
            id,
            kGet,
            {},
            VT_DISPATCH,
            u"The record buffer, a dynamic array",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              au::ComPtr<ZelDynArray> a = core<T>(d).record();
              // A failed creation stores kNoMemory and returns a null object, and exit_check
              // decides between S_OK and DISP_E_EXCEPTION.
              if (!a) core<T>(d).store(kNoMemory);
              r = object_of(a);
              return core<T>(d).exit_check();
            }};
  }
  // Typed VT_VARIANT so set_record can take text or a dynamic-array object. set_record's own
  // HRESULT is returned, including its raise for values it cannot convert.
  static MemberInfo record_put(au::DispId id) {
    return {u"Record",
            id,
            kPut,
            {},
            VT_VARIANT,
            u"The record buffer, a dynamic array",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT { return core<T>(d).set_record(a[0]); }};
  }

  // Parameterised on a FileCore member pointer, so one factory serves every argumentless method
  // returning an HRESULT. Each table line names only the method, name, identifier and help text.
  template <HRESULT (FileCore::*Op)()>
  static MemberInfo plain(const char16_t* name, au::DispId id, const char16_t* help) {
    return {name,
            id,
            kMethod,
            {},
            VT_EMPTY,
            help,
            [](IDispatch& d, Args&, Variant&) -> HRESULT { return (core<T>(d).*Op)(); }};
  }
  // LockType 1 means exclusive and 2 shared; any other value returns S_OK with nothing done.
  static MemberInfo lock_record(au::DispId id) {
    return {u"LockRecord",
            id,
            kMethod,
            {{u"LockType", VT_I4}},
            VT_EMPTY,
            u"Locks the record: 1 exclusive, 2 shared",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT { return core<T>(d).lock_record(a[0].i4()); }};
  }
  // Only non-negative indexes reach the server. The field's value replaces the whole record buffer
  // instead of one field of it.
  static MemberInfo read_field(au::DispId id) {
    return {u"ReadField",
            id,
            kMethod,
            {{u"FieldIndex", VT_I4}},
            VT_EMPTY,
            u"Reads one field into the record buffer",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT { return core<T>(d).read_field(a[0].i4()); }};
  }
  // The converted value becomes the whole record buffer. It is kept also when the server reports a
  // bad dictionary record or a failed conversion.
  static MemberInfo read_named_field(au::DispId id) {
    return {
        u"ReadNamedField",
        id,
        kMethod,
        {{u"FieldName", VT_BSTR}},
        VT_EMPTY,
        u"Reads a field named in the dictionary, converted for output",
        [](IDispatch& d, Args& a, Variant&) -> HRESULT { return core<T>(d).read_named_field(bytes_of(a[0].text())); }};
  }
  // The index facts fill the current buffer in place; after a failure the buffer still holds what
  // it held before.
  static MemberInfo get_ak_info(au::DispId id) {
    return {u"GetAkInfo",
            id,
            kMethod,
            {{u"AkName", VT_BSTR}},
            VT_EMPTY,
            u"Reads facts about a secondary index into the record buffer",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT { return core<T>(d).get_ak_info(bytes_of(a[0].text())); }};
  }
  // Writes field FieldIndex of record RecordId on the server; the local record buffer is neither
  // read nor changed.
  static MemberInfo write_field(au::DispId id) {
    return {u"WriteField",
            id,
            kMethod,
            {{u"FieldIndex", VT_I4}, {u"StringValue", VT_BSTR}},
            VT_EMPTY,
            u"Writes one field of the record",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              return core<T>(d).write_field(a[0].i4(), bytes_of(a[1].text()));
            }};
  }
  // Converts the value by the field's dictionary item and writes it to the field the item names;
  // when any step fails nothing is written.
  static MemberInfo write_named_field(au::DispId id) {
    return {u"WriteNamedField",
            id,
            kMethod,
            {{u"FieldName", VT_BSTR}, {u"StringValue", VT_BSTR}},
            VT_EMPTY,
            u"Writes a field named in the dictionary, converted for input",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              return core<T>(d).write_named_field(bytes_of(a[0].text()), bytes_of(a[1].text()));
            }};
  }
  // Reports the local open flag, which CloseFile and file connection-loss codes clear; no server
  // call is made.
  static MemberInfo is_open(au::DispId id) {
    return {u"IsOpen",
            id,
            kMethod,
            {},
            VT_BOOL,
            u"Whether the file is open",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              r = Variant(core<T>(d).is_open());
              return S_OK;
            }};
  }

  // A dictionary field property: field N of the dictionary record RecordId names.
  template <int N>
  static MemberInfo dict_get(const char16_t* name, au::DispId id) {
    return {name,
            id,
            kGet,
            {},
            VT_BSTR,
            u"A field of the dictionary record",
            [](IDispatch& d, Args&, Variant& r) -> HRESULT {
              // dictionary_field returns empty text on failure, so the get yields "" and
              // exit_check reports the code. CONV, with N=3, reads field 3 of record RecordId.
              r = text_of(core<T>(d).dictionary_field(N));
              return core<T>(d).exit_check();
            }};
  }
  template <int N>
  static MemberInfo dict_put(const char16_t* name, au::DispId id) {
    return {name,
            id,
            kPut,
            {},
            VT_BSTR,
            u"A field of the dictionary record",
            [](IDispatch& d, Args& a, Variant&) -> HRESULT {
              // The text passes through up_to_nul before conversion to bytes, and the write then
              // follows WriteField's rules.
              return core<T>(d).set_dictionary_field(N, bytes_of(up_to_nul(a[0].text())));
            }};
  }
};

using F = Members<ZelFile>;
using D = Members<ZelDictionary>;

}  // namespace

// A function-local static built on the first call, so every ZelFile shares one ErrorClass. Its
// clsid supplies the raised errors' source.
const ErrorClass& ZelFile::errors() {
  static const ErrorClass c{kClsidZelFile, texts::kFile};
  return c;
}

const ErrorClass& ZelDictionary::errors() {
  static const ErrorClass c{kClsidZelDictionary, texts::kDictionary};
  return c;
}

// new (std::nothrow) yields null instead of throwing when allocation fails, so the returned
// pointer may be empty and callers must test it.
au::ComPtr<ZelFile> ZelFile::create(const FileSetup& setup) {
  return au::ComPtr<ZelFile>::adopt(new (std::nothrow) ZelFile(setup));
}

au::ComPtr<ZelDictionary> ZelDictionary::create(const FileSetup& setup) {
  return au::ComPtr<ZelDictionary>::adopt(new (std::nothrow) ZelDictionary(setup));
}

// Direct getters return E_POINTER for a null out pointer, otherwise S_OK; they make no server call
// and leave the block alone.
au::HRESULT ZelFile::get_Identifier(int32_t* handle) {
  if (handle == nullptr) return au::E_POINTER;
  *handle = this->handle();
  return S_OK;
}

// Answers 1 or 0, not the automation Boolean -1/0.
au::HRESULT ZelFile::get_IsDict(int32_t* flag) {
  if (flag == nullptr) return au::E_POINTER;
  *flag = is_dictionary() ? 1 : 0;
  return S_OK;
}

au::HRESULT ZelFile::GetNameOfFile(std::u16string* name) {
  if (name == nullptr) return au::E_POINTER;
  *name = platform::codepage::to_text(this->name());
  return S_OK;
}

au::HRESULT ZelDictionary::get_Identifier(int32_t* handle) {
  if (handle == nullptr) return au::E_POINTER;
  *handle = this->handle();
  return S_OK;
}

// Built once on the first call. A property's get and put share one identifier, so RecordId is 1
// for both.
const au::InterfaceInfo& ZelFile::interface_info() {
  static const au::InterfaceInfo info(
      kIidIZelFile, u"IZelFile", u"An open file of the server",
      {
          F::record_id_get(1),
          F::record_id_put(1),
          F::identifier(2),
          error_member<ZelFile>(3),
          status_member<ZelFile>(4),
          exception_on_error_get<ZelFile>(5),
          exception_on_error_put<ZelFile>(5),
          F::lock_get(6),
          F::lock_put(6),
          F::blocking_get(7),
          F::blocking_put(7),
          F::release_get(8),
          F::release_put(8),
          F::file_name(9),
          F::file_type(10),
          F::record_get(11),
          F::record_put(11),
          F::plain<&FileCore::clear_file>(u"ClearFile", 12, u"Deletes every record of the file"),
          F::plain<&FileCore::delete_record>(u"DeleteRecord", 13, u"Deletes the record"),
          F::plain<&FileCore::close_file>(u"CloseFile", 14, u"Closes the file"),
          F::plain<&FileCore::lock_file>(u"LockFile", 15, u"Locks the whole file"),
          F::lock_record(16),
          F::read_field(17),
          F::plain<&FileCore::write>(u"Write", 18, u"Writes the record buffer as the record"),
          F::plain<&FileCore::unlock_record>(u"UnlockRecord", 19, u"Releases the record's lock"),
          F::plain<&FileCore::unlock_file>(u"UnlockFile", 20, u"Releases the file lock"),
          F::read_named_field(21),
          F::get_ak_info(22),
          F::write_field(23),
          F::write_named_field(24),
          F::is_open(25),
          {u"IType",
           26,
           kMethod,
           {{u"RecordId", VT_BSTR}, {u"ITypeID", VT_BSTR}},
           VT_BSTR,
           u"Evaluates an I-descriptor for a record",
           [](IDispatch& d, Args& a, Variant& r) -> HRESULT {
             // Only ZelFile offers IType. itype gives empty text when the call fails, so the
             // result is "" and exit_check decides whether that raises.
             r = text_of(core<ZelFile>(d).itype(bytes_of(a[0].text()), bytes_of(a[1].text())));
             return core<ZelFile>(d).exit_check();
           }},
          F::plain<&FileCore::read>(u"Read", 27, u"Reads the record into the record buffer"),
      });
  return info;
}

// Holds the same members as ZelFile under different identifiers, without IType but with the
// dictionary field properties. Those map TYPE to field 1, LOC to 2, CONV to 3, Name to 4, FORMAT
// to 5, SM to 6, ASSOC to 7 and SQLTYPE to 8. write_named_field reads the same item positions: 1
// for the type, 2 for the location and 3 for the conversion.
const au::InterfaceInfo& ZelDictionary::interface_info() {
  static const au::InterfaceInfo info(
      kIidIZelDictionary, u"IZelDictionary", u"An open dictionary of the server",
      {
          exception_on_error_get<ZelDictionary>(1),
          exception_on_error_put<ZelDictionary>(1),
          D::identifier(2),
          D::record_get(3),
          D::record_put(3),
          D::record_id_get(4),
          D::record_id_put(4),
          error_member<ZelDictionary>(5),
          D::lock_get(6),
          D::lock_put(6),
          D::blocking_get(7),
          D::blocking_put(7),
          D::release_get(8),
          D::release_put(8),
          D::file_name(9),
          D::dict_get<7>(u"ASSOC", 10),
          D::dict_put<7>(u"ASSOC", 10),
          D::dict_get<3>(u"CONV", 11),
          D::dict_put<3>(u"CONV", 11),
          D::dict_get<5>(u"FORMAT", 12),
          D::dict_put<5>(u"FORMAT", 12),
          D::dict_get<2>(u"LOC", 13),
          D::dict_put<2>(u"LOC", 13),
          D::dict_get<4>(u"Name", 14),
          D::dict_put<4>(u"Name", 14),
          D::dict_get<6>(u"SM", 15),
          D::dict_put<6>(u"SM", 15),
          D::dict_get<8>(u"SQLTYPE", 16),
          D::dict_put<8>(u"SQLTYPE", 16),
          D::dict_get<1>(u"TYPE", 17),
          D::dict_put<1>(u"TYPE", 17),
          D::file_type(18),
          status_member<ZelDictionary>(19),
          D::plain<&FileCore::clear_file>(u"ClearFile", 20, u"Deletes every record of the file"),
          D::plain<&FileCore::delete_record>(u"DeleteRecord", 21, u"Deletes the record"),
          D::plain<&FileCore::lock_file>(u"LockFile", 22, u"Locks the whole file"),
          D::lock_record(23),
          D::plain<&FileCore::read>(u"Read", 24, u"Reads the record into the record buffer"),
          D::read_field(25),
          D::plain<&FileCore::write>(u"Write", 26, u"Writes the record buffer as the record"),
          D::plain<&FileCore::unlock_record>(u"UnlockRecord", 27, u"Releases the record's lock"),
          D::plain<&FileCore::unlock_file>(u"UnlockFile", 28, u"Releases the file lock"),
          D::read_named_field(29),
          D::get_ak_info(30),
          D::write_field(31),
          D::write_named_field(32),
          D::plain<&FileCore::close_file>(u"CloseFile", 33, u"Closes the file"),
          D::is_open(34),
      });
  return info;
}

}  // namespace tavrin
