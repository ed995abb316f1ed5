// The class registry and the type library of libquenclodbc.so.
#include "quen/module.h"

#include "quen/command/tcl_command.h"
#include "quen/connection/connection.h"
#include "quen/constants/global_constant.h"
#include "quen/dynarray/dynamic_array.h"
#include "quen/environment/environment.h"
#include "quen/file/file.h"
#include "quen/selectlist/select_list.h"

namespace quenclodbc {

namespace {

using Values = std::vector<std::pair<std::string, int32_t>>;

// Gives a mark character's unsigned byte value, so a mark above 0x7F becomes 128 to 255 rather
// than a negative number.
int32_t mark_code(char mark) { return static_cast<unsigned char>(mark); }

// Builds eQuenErrorConstants: each class's index as quen<Class>ClsErr, then quenBaseErr, each
// class's first number as quen<Class>Err, and one quen<Class>Err_<name> per kCodes row at the
// class base plus its code. A class base is kSrvErr + index * 256. So quenMiscErr_Internal is
// kSrvErr + 256 + 1, the same number as kInternalError (-2147220223), and quenSrvErr_BadCol equals
// kBadColumn.
Values error_constants() {
  // A class's position in this list is its index and so fixes its base; moving an entry changes
  // every number published for that class.
  static const char* const kClasses[] = {"Srv", "Misc", "Fsi", "Vme", "Brm", "Rpc",
                                         "Reg", "Tape", "Spool", "Str", "Virt", "Sys"};
  Values v;
  // 12 is the length of kClasses.
  for (int i = 0; i < 12; ++i) v.emplace_back(std::string("quen") + kClasses[i] + "ClsErr", i);
  v.emplace_back("quenBaseErr", 1024);
  auto base = [](int c) { return kSrvErr + c * kErrorClassSize; };
  // quenSrvErr is kSrvErr itself, the number a server status of 0 would give, and quenSysErr
  // equals kSysErr.
  for (int i = 0; i < 12; ++i) v.emplace_back(std::string("quen") + kClasses[i] + "Err", base(i));
  struct Code {
    int cls;
    const char* name;
    int code;
  };
  // Rows name codes of classes 0 to 5 and 11; row order only sets the order of the constants in
  // the enum. For example, {11, "NotImp", 253} gives quenSysErr_NotImp = kSrvErr + 11 * 256 + 253,
  // which is kNotImplemented.
  static const Code kCodes[] = {
      {0, "NFile", 1}, {0, "Access", quen::kItemMissing}, {0, "Lock", quen::kLocked}, {0, "Inval", quen::kInvalidCall},
      {0, "NoNum", quen::kNotNumber}, {0, "BadF", 8}, {0, "Missing", quen::kFileMissing},
      {0, "Conv", quen::kBadConversion}, {0, "BadCol", quen::kBadAttribute}, {0, "EOF", quen::kEndOfItem},
      {0, "CallMain", quen::kMainProgram}, {0, "NotRoot", quen::kNoIndex}, {0, "NoIndexId", quen::kNoIndexId},
      {0, "BadParams", quen::kBadParameters}, {0, "EndList", quen::kEndOfList},
      {1, "Internal", 1}, {1, "NotImp", 2}, {1, "ODBC", 3}, {1, "Misc", 99},
      {2, "FcbMissing", 3}, {2, "FileExist", 6}, {2, "FileOpenError", 7}, {2, "FileCreateError", 8},
      {2, "FileDeleteError", 9}, {2, "FileReadError", 10}, {2, "FileWriteError", 11}, {2, "FileExtendError", 12},
      {2, "FileSeekError", 13}, {2, "AccountMissing", 14}, {2, "NotDptr", 15}, {2, "AccountExist", 16},
      {2, "FileTooLarge", 17}, {2, "FileStillOpened", 18}, {2, "FileMappingError", 19},
      {2, "CreateFileMappingError", 20}, {2, "ItemTruncated", 21}, {2, "TooManyExtensions", 22},
      {2, "DptrDeleteError", 23}, {2, "TooManyClients", 24}, {2, "ObsoleteFsiVersion", 25}, {2, "FileInUse", 26},
      {2, "FileRenameError", 27}, {2, "FilesNotOnSameServer", 28}, {2, "CreateDirectoryError", 30}, {2, "NoMds", 31},
      {2, "CorruptedCellLength", 32}, {2, "DeleteMissingFile", 33}, {2, "DeleteMissingAccount", 34},
      {2, "CallCorrMissing", 35}, {2, "CallCorrError", 36}, {2, "MaxQptrDepth", 37}, {2, "ServerNameMissing", 38},
      {2, "FileDeleted", 39}, {2, "FileResizing", 40}, {2, "FileMovedInUse", 41}, {2, "FileMovedError", 42},
      {2, "AbortOperation", 43}, {2, "BadNtwkHandle", 101}, {2, "BadAcntHandle", 102}, {2, "BadFileHandle", 103},
      {2, "BadItemHandle", 104}, {2, "BadListHandle", 105}, {2, "BadRootHandle", 106}, {2, "BadRuleHandle", 107},
      {2, "BadStrgHandle", 108}, {2, "BadFlatHandle", 109}, {2, "BadAmCount", 110}, {2, "BadVmCount", 111},
      {2, "BadSvmCount", 112}, {2, "BadVmeHandle", 113}, {2, "BadTclHandle", 114}, {2, "BadCatHandle", 115},
      {2, "BadEnvHandle", 116}, {2, "BadTtyHandle", 117},
      {3, "UdefDllEntry", 1}, {3, "UdefDll", 2}, {3, "MutexPibsCreateError", 3}, {3, "MutexPibsWaitError", 4},
      {3, "MutexPibsWaitTimeout", 5}, {3, "MutexPibsReleaseError", 6}, {3, "DiskError", 7}, {3, "NoFreePib", 8},
      {3, "AlreadyExists", 9}, {3, "NotAGanthProcess", 10}, {3, "BadPib", 11}, {3, "GetConsoleModeError", 12},
      {3, "SetConsoleModeError", 13}, {3, "InvalidConsole", 14}, {3, "TLSAllocError", 15}, {3, "TLSSetError", 16},
      {3, "TLSNotSet", 17}, {3, "EventCreateError", 18}, {3, "BadPibSetProcess", 19}, {3, "UdefMode", 20},
      {3, "ComOpenFail", 22}, {3, "ComIOError", 23}, {3, "PrinterError", 24}, {3, "AbortedShutdown", 25},
      {3, "RemoteNotSup", 26}, {3, "NtLogonErr", 27}, {3, "MissingUsersFile", 28}, {3, "RemoteIOError", 29},
      {3, "DeviceBusy", 30},
      {5, "SetServiceStatusError", 1}, {5, "StartDispatcherError", 2}, {5, "CannotInstall", 3},
      {5, "OpenServiceError", 4}, {5, "OpenSCManagerError", 5}, {5, "CreateServiceError", 6}, {5, "BindingError", 7},
      {5, "ComposeError", 8}, {5, "RegisterIfError", 9}, {5, "InqBindingErr", 10}, {5, "BindingExportErr", 11},
      {5, "BindingUnexportErr", 12}, {5, "BindinVectorFreeErr", 13}, {5, "BindingImportError", 14},
      {5, "WaitServerListenError", 15}, {5, "NoBinding", 16}, {5, "RtException", 17}, {5, "NoProtocol", 18},
      {5, "ListenError", 19}, {5, "EpRegisterError", 20}, {5, "UnregisterIfErr", 21}, {5, "MultipleInstance", 22},
      {5, "ServerLock", 23}, {5, "ServerUnlock", 24}, {5, "StartServiceError", 25}, {5, "DeleteServiceError", 26},
      {5, "ServerNotActivated", 27}, {5, "ServerDisconnected", 28},
      {11, "MissingVersId", 1}, {11, "TlsAllocation", 2}, {11, "TlsGet", 3}, {11, "TlsSet", 4},
      {11, "OutOfmemory", 5}, {11, "NotImp_ODBC", 251}, {11, "Obsolete", 252}, {11, "NotImp", 253},
      {11, "Reserved", 254}, {11, "Unknown", 255},
      {4, "AllocPbError", 1}, {4, "RelocPbError", 2}, {4, "UnhandledDebugInput", 3}, {4, "UnhandledInput", 4},
      {4, "MissingObject", 5},
  };
  for (const auto& c : kCodes)
    v.emplace_back(std::string("quen") + kClasses[c.cls] + "Err_" + c.name, base(c.cls) + c.code);
  return v;
}

// The type library, built on the first call: its id, name, version and help text, then the enums,
// the nine interface tables and the three creatable classes paired with their class ids and
// interfaces.
const au::TypeLibInfo& type_library() {
  // The enum values are the ones members act on. eQuenIndexKey gives the quen::KeyOp numbers that
  // key_letter turns into brKey's letter, and QuenMagic is kHandleMagic. In eQuenItemLockOptions,
  // quenItem_WriteUnlock (-1) selects brWrite's plain verbs and quenItem_WriteNoLock (0) its
  // KeepLock ones. eSystemDelimeters gives the mark characters' codes through mark_code.
  static const au::TypeLibInfo tl{
      kLibId,
      "quenclodbc",
      "1.0",
      "Quen Class Library (ODBC Only)",
      {
          {"eQuenIndexKey",
           {{"QuenIndexCompKey", quen::kKeyAtOrAfter}, {"QuenIndexLastKey", quen::kKeyLast},
            {"QuenIndexNextKey", quen::kKeyNext}, {"QuenIndexPrevKey", quen::kKeyPrevious},
            {"QuenIndexRtrnKey", quen::kKeyFirstOf}, {"QuenIndexVrfyKey", quen::kKeyExactly},
            {"QuenIndexXtraKey", quen::kKeyIds}}},
          {"eQuenExecuteOptions",
           {{"QuenExecuteNoResults", 0}, {"QuenExecuteCapturing", 1}, {"QuenExecuteReturning", 2},
            {"QuenExecuteWithBoth", 3}}},
          {"eQuenTclFlags",
           {{"QuenTclFlag_AFlg", static_cast<int32_t>(0x80000001u)}, {"QuenTclFlag_DFlg", 0x10000000},
            {"QuenTclFlag_EFlg", 0x08000000}, {"QuenTclFlag_SFlg", 0x2000}}},
          {"eQuenCreateIndexOptions",
           {{"QuenReplaceIndex", -1}, {"QuenPreserveIndex", 0}, {"QuenEntireIndex", -1}, {"QuenPartialIndex", 0}}},
          {"eQuenSelectListOptions", {{"QuenSelectPrimary", 0}, {"QuenSelectSecondary", -1}}},
          {"eQuenClassConstants",
           {{"QuenMagic", kHandleMagic}, {"QuenClassDA", kClassDA}, {"QuenClassRM", kClassRM}, {"QuenClassSL", kClassSL},
            {"QuenClassFV", kClassFV}, {"QuenClassVM", 771}, {"QuenClassTCL", kClassTCL}, {"QuenClassDB", 2048},
            {"QuenClassND", 2304}, {"QuenClassDE", kClassDE}, {"QuenClassConn", kClassConn}, {"QuenClassSA", 62208},
            {"QuenClassTTY", 62464}, {"QuenClassTD", 62720}, {"QuenClassBT", kClassBT}, {"QuenClassRC", 63232},
            {"QuenNoHandle", 0}}},
          {"eQuenFileLevels", {{"quenFile_AcntLevel", 1}, {"quenFile_DictLevel", 2}, {"quenFile_DataLevel", 3}}},
          {"eQuenFileTypes", {{"quenFile_Direct", 1}, {"quenFile_Hashed", 0}}},
          {"eQuenFileConstants",
           {{"quenFile_FrameSize", 4096}, {"quenFile_Ansi", 0}, {"quenFile_Unicode", -1},
            {"quenFile_CaseSensitive", 0}, {"quenFile_CaseInsensitive", -1}}},
          {"eQuenItemLockOptions",
           {{"QuenItem_NoWaiting", 0}, {"QuenItem_AmWaiting", -1}, {"QuenItem_ReadLocked", -1},
            {"quenItem_ReadNoLock", 0}, {"quenItem_WriteUnlock", -1}, {"quenItem_WriteNoLock", 0}}},
          {"eQuenListTypes",
           {{"quenList_TypeNone", -1}, {"quenList_TypeAcnt", 0}, {"quenList_TypeFile", 1}, {"quenList_TypeDict", 2},
            {"quenList_TypeItem", 3}, {"quenList_TypeTCL", 4}}},
          {"eQuenRuleModuleStatus", {{"brDeadRule", 0}, {"brLocalRule", 1}, {"brRemoteRule", -1}}},
          {"eQuenGeneralEnum", {{"brTrue", -1}, {"brFalse", 0}, {"quenNothing", 0}}},
          {"eQuenErrorConstants", error_constants()},
          {"eSystemDelimeters",
           {{"QuenSB", mark_code(zelrpc::kTextMark)}, {"QuenSVM", mark_code(zelrpc::kSubvalueMark)},
            {"QuenVM", mark_code(zelrpc::kValueMark)}, {"QuenAM", mark_code(zelrpc::kFieldMark)},
            {"QuenSM", mark_code(zelrpc::kItemMark)}}},
      },
      {&Connection::interface_info(), &DynamicArray::interface_info(), &Environment::interface_info(),
       &File::interface_info(), &Index::interface_info(), &SelectList::interface_info(),
       &RuleModule::interface_info(), &TclCommand::interface_info(), &GlobalConstant::interface_info()},
      {
          {"clsQuenEnvironment", kClsidEnvironment, &Environment::interface_info()},
          {"clsQuenDynamicArray", kClsidDynamicArray, &DynamicArray::interface_info()},
          {"clsQuenGlobalConstant", kClsidGlobalConstant, &GlobalConstant::interface_info()},
      },
  };
  return tl;
}

}  // namespace

// The module description that the entry points in module.cpp are built over. It has one
// registration per creatable class, with its class id, description, a versioned ProgID such as
// "quenclodbc.clsQuenEnvironment.1", a version-independent ProgID and a create_object factory,
// followed by the type library and the module lock count.
const au::ModuleInfo& quenclodbc_module() {
  static const au::ModuleInfo m{
      {
          {kClsidEnvironment, "clsQuenEnvironment Class", std::string(kProgIdEnvironment) + ".1", kProgIdEnvironment,
           &au::create_object<Environment>},
          {kClsidDynamicArray, "clsQuenDynamicArray Class", std::string(kProgIdDynamicArray) + ".1",
           kProgIdDynamicArray, &au::create_object<DynamicArray>},
          {kClsidGlobalConstant, "clsQuenGlobalConstant Class", std::string(kProgIdGlobalConstant) + ".1",
           kProgIdGlobalConstant, &au::create_object<GlobalConstant>},
      },
      &type_library(),
      &au::module_lock_count(),
  };
  return m;
}

}  // namespace quenclodbc
