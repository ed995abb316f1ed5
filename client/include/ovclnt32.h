/* ovclnt32: the call-level client library for Orvane and Vondrel servers. Each VT function
 * turns one database operation into one remote procedure call on the current session.
 *
 * ABI: every function returns an int32 status (0 = success) unless noted; out values are
 * addresses of int32 or of VTBuffer. Text and data are counted byte strings, passed through
 * unchanged (no character conversion). A VTBuffer the library fills is a block of its own
 * allocator, exactly as long as the result, not zero-terminated; release it with VTFree.
 * In-place buffers ("in/out" below) are released by the library before it stores the result,
 * so they must come from VTMalloc/VTCalloc or have length 0. A null out address means the
 * caller does not want that value.
 *
 * Not thread-safe: one session table and one current session per process; calls must come
 * from one thread at a time. */
#ifndef OVCLNT32_H
#define OVCLNT32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OVCLNT32_BUILD)
#define VT_API __attribute__((visibility("default")))
#else
#define VT_API
#endif

typedef struct VTBuffer {
  int32_t length;
  char* data; /* not meaningful when length is 0 */
} VTBuffer;

/* Statuses of the library itself. RPC statuses (81001-81028), socket errors and every other
 * server status are passed through unchanged. */
enum {
  VT_NO_MEMORY = 14012,
  VT_NO_COMPUTER_NAME = 14565,
  VT_BAD_MARK_KEY = 30011,
  VT_EMPTY_ID = 30094,
  VT_WRONG_SESSION = 30095,
  VT_COMMAND_IN_PROGRESS = 30114,
  VT_NO_COMMAND = 30115,
  VT_BAD_BLOCK_SIZE = 30117,
  VT_BAD_CONTROL_CODE = 30118,
  VT_UNKNOWN_COMMAND_STATUS = 30119,
  VT_BAD_INFO_KEY = 30127,
  VT_NO_SESSION = 39120
};

/* Server statuses the library interprets. */
enum {
  VT_COMMAND_DONE = 1,
  VT_MORE_OUTPUT = 22002,
  VT_LIST_EXHAUSTED = 22004,
  VT_TEXT_RESULT = 22009,
  VT_AWAITING_INPUT = 39119,
  VT_UNKNOWN_MAP = 39136
};

/* Database types of VTOpenSession. */
enum { VT_ORVANE = 1, VT_VONDREL = 2 };

/* The password travels XOR-ed with one byte, 0x4B unless the environment variable
 * OVCLNT_PASSWORD_KEY (0..255) says otherwise; the server must use the same value. This hides
 * the password from a casual look at the wire; it is not encryption. */
#define VT_DEFAULT_PASSWORD_KEY 0x4B

/* Memory */
VT_API void* VTMalloc(int32_t size);
VT_API void* VTCalloc(int32_t count);
VT_API void VTFree(void* block);

/* Sessions
 * VTOpenSession returns the new session's number (1 or more; it becomes the current session),
 * or 0 when no session was opened. The status goes into *status: 0 on success; 22002 or 39119
 * when the account's login command is still running (the session is open, but only
 * VTExecuteContinue, VTInputReply, VTCancel and VTQuit work until it ends); anything else is
 * why it failed. Empty host, user and password log in over the local named pipe. */
VT_API int32_t VTOpenSession(const char* host, const char* user, const char* password, const char* account,
                             int32_t* status, VTBuffer* login_output, int32_t* login_value1, int32_t* login_value2,
                             int32_t database_type, int32_t service_length, const char* service);
VT_API int32_t VTQuit(void);
VT_API int32_t VTQuitAll(void);
VT_API int32_t VTSetSession(int32_t session);
VT_API int32_t VTSessionInfo(int32_t key, VTBuffer* result);
VT_API int32_t VTSetCommsTimeout(int32_t seconds);

/* Files, records and locks
 * VTOpen puts the file handle (session number << 16 | server file number) into *file and the
 * file's type into *code: 1 or 19 a directory file, 18 an Orvane hashed file, 30 a Vondrel
 * hashed file. */
VT_API int32_t VTOpen(int32_t* file, int32_t dictionary, int32_t name_length, const char* name, int32_t* code);
VT_API int32_t VTClose(int32_t file);
VT_API int32_t VTClearFile(int32_t file);
VT_API int32_t VTFileLock(int32_t file, int32_t* code);
VT_API int32_t VTFileUnlock(int32_t file, int32_t* code);
VT_API int32_t VTRecordLock(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t* code);
VT_API int32_t VTRead(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, VTBuffer* record,
                      int32_t* code);
VT_API int32_t VTReadv(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t field,
                       VTBuffer* value, int32_t* code);
VT_API int32_t VTDelete(int32_t file, int32_t lock_mode, const VTBuffer* id, int32_t* code);
VT_API int32_t VTWrite(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t record_length,
                       const char* record, int32_t* code);
VT_API int32_t VTWritev(int32_t file, int32_t lock_mode, int32_t id_length, const char* id, int32_t field,
                        int32_t value_length, const char* value, int32_t* code);
VT_API int32_t VTRecordLocked(int32_t file, int32_t id_length, const char* id, int32_t* first, int32_t* second);
VT_API int32_t VTRelease(int32_t file, int32_t id_length, const char* id, int32_t all);
VT_API int32_t VTLock(int32_t lock_number);
VT_API int32_t VTUnlock(int32_t lock_number);
/* Status 22009 (VT_TEXT_RESULT) means success with the fact in text. */
VT_API int32_t VTFileInfo(int32_t file, int32_t key, int32_t* value, VTBuffer* text);

/* Select lists and indices */
VT_API int32_t VTSelect(int32_t file, int32_t list);
VT_API int32_t VTSelectIndex(int32_t file, int32_t list, int32_t index_length, const char* index, int32_t value_length,
                             const char* value, int32_t* code);
VT_API int32_t VTFormList(int32_t ids_length, const char* ids, int32_t list);
VT_API int32_t VTGetList(const VTBuffer* name, int32_t list);
VT_API int32_t VTReadNext(int32_t list, VTBuffer* id);
VT_API int32_t VTReadList(int32_t list, VTBuffer* ids, int32_t* count);
VT_API int32_t VTClearSelect(int32_t list);
VT_API int32_t VTIndices(int32_t file, int32_t index_length, const char* index, VTBuffer* result);
/* Local: walks a dynamic array piece by piece; delimiter 0 end, 1 item .. 5 text mark. */
VT_API int32_t VTRemove(int32_t array_length, const char* array, VTBuffer* piece, int32_t* delimiter,
                        int32_t* position);

/* Commands, subroutines, server values
 * VTExecute returns 0 when the command has finished: *output holds its output and *value1 and
 * *value2 the two values the server reported for it (on devserver the command's return code
 * and the number of ids in select list 0). 22002: more output is waiting (VTExecuteContinue);
 * 39119: the command asks for input, its prompt in *output (VTInputReply). */
VT_API int32_t VTExecute(int32_t command_length, const char* command, VTBuffer* output, int32_t block_size,
                         int32_t* value1, int32_t* value2);
VT_API int32_t VTExecuteContinue(VTBuffer* output, int32_t block_size, int32_t* value1, int32_t* value2);
VT_API int32_t VTInputReply(int32_t reply_length, const char* reply, VTBuffer* output, int32_t block_size,
                            int32_t* value1, int32_t* value2);
VT_API int32_t VTCancel(void);
VT_API int32_t VTData(int32_t data_length, const char* data);
VT_API int32_t VTClearData(void);
/* Arguments are in/out: each is replaced by the value the subroutine left in it. */
VT_API int32_t VTSubCallInternal(int32_t name_length, const char* name, int32_t argument_count, VTBuffer** arguments);
VT_API int32_t VTSubCall(int32_t name_length, const char* name, int32_t argument_count, ...);
VT_API int32_t VTGetValue(int32_t key, VTBuffer* value);
VT_API int32_t VTSetValue(int32_t key, int32_t value_length, const char* value);
VT_API int32_t VTDate(int32_t* date);
VT_API int32_t VTTime(int32_t* time);
VT_API int32_t VTTimeDate(VTBuffer* text);
VT_API int32_t VTTrans(int32_t file_length, const char* file, int32_t id_length, const char* id, int32_t field,
                       int32_t control_length, const char* control, VTBuffer* result, int32_t* code);
VT_API int32_t VTTransaction(int32_t key, int32_t* result);

/* Sequential files */
VT_API int32_t VTOpenSeq(int32_t* seq, int32_t file_length, const char* file, int32_t id_length, const char* id,
                         int32_t create, int32_t* code);
VT_API int32_t VTCloseSeq(int32_t seq);
VT_API int32_t VTReadSeq(int32_t seq, VTBuffer* line, int32_t* code);
VT_API int32_t VTReadBlk(int32_t seq, VTBuffer* block, int32_t size, int32_t* code);
VT_API int32_t VTWriteSeq(int32_t seq, int32_t line_length, const char* line, int32_t* code);
VT_API int32_t VTWriteBlk(int32_t seq, int32_t block_length, const char* block, int32_t* code);
VT_API int32_t VTSeek(int32_t seq, int32_t offset, int32_t relative_to);
VT_API int32_t VTWeofSeq(int32_t seq);
VT_API int32_t VTTimeOut(int32_t seq, int32_t seconds);

/* Server-side string and conversion functions */
VT_API int32_t VTIConv(int32_t code_length, const char* conversion, int32_t text_length, const char* text,
                       VTBuffer* result, int32_t* conversion_status);
VT_API int32_t VTOConv(int32_t code_length, const char* conversion, int32_t text_length, const char* text,
                       VTBuffer* result, int32_t* conversion_status);
VT_API int32_t VTFmt(int32_t text_length, const char* text, VTBuffer* format, int32_t* code); /* format in/out */
VT_API int32_t VTExtract(int32_t array_length, const char* array, int32_t field, int32_t value, int32_t subvalue,
                         VTBuffer* result);
VT_API int32_t VTReplace(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue, int32_t text_length,
                         const char* text); /* array in/out */
VT_API int32_t VTInsert(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue, int32_t text_length,
                        const char* text);                                                /* array in/out */
VT_API int32_t VTStrDel(VTBuffer* array, int32_t field, int32_t value, int32_t subvalue); /* array in/out */
VT_API int32_t VTLocate(int32_t text_length, const char* text, int32_t array_length, const char* array, int32_t field,
                        int32_t value, int32_t subvalue, int32_t order_length, const char* order, int32_t* first,
                        int32_t* second);
VT_API int32_t VTCount(int32_t text_length, const char* text, int32_t sub_length, const char* substring,
                       int32_t* count);
VT_API int32_t VTDCount(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                        int32_t* count);
VT_API int32_t VTField(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                       int32_t occurrence, int32_t count, VTBuffer* result);
VT_API int32_t VTFieldStore(int32_t text_length, const char* text, int32_t delimiter_length, const char* delimiter,
                            int32_t start, int32_t count, int32_t new_length, const char* new_text, VTBuffer* result);
VT_API int32_t VTAlpha(int32_t text_length, const char* text);
VT_API int32_t VTConvert(int32_t from_length, const char* from, int32_t to_length, const char* to,
                         VTBuffer* text); /* text in/out */
VT_API int32_t VTLower(VTBuffer* array);  /* in/out */
VT_API int32_t VTRaise(VTBuffer* array);  /* in/out */
VT_API int32_t VTTrim(VTBuffer* text, int32_t char_length, const char* character, int32_t option_length,
                      const char* option); /* text in/out */
VT_API int32_t VTIType(int32_t file_length, const char* file, int32_t id_length, const char* id, int32_t itype_length,
                       const char* itype, VTBuffer* result);
VT_API int32_t VTCol1(int32_t* column);
VT_API int32_t VTCol2(int32_t* column);

/* National language maps, locales and marks */
VT_API int32_t VTSetMap(int32_t name_length, const char* name, int32_t* code);
VT_API int32_t VTGetMap(VTBuffer* name); /* in/out */
VT_API int32_t VTSetLocale(int32_t category, int32_t name_length, const char* name, int32_t* code);
VT_API int32_t VTGetLocale(int32_t category, VTBuffer* name); /* in/out */
/* Keys: 1 SQL null, 2 text mark, 3 subvalue mark, 4 value mark, 5 field mark, 6 item mark. */
VT_API int32_t VTGetMarkValue(int32_t key, VTBuffer* mark); /* in/out */

/* Ordinal table: every export by its fixed ordinal (gaps have a null name and function). */
typedef struct VTOrdinal {
  int32_t ordinal;
  const char* name;
  void (*function)(void);
} VTOrdinal;
VT_API extern const VTOrdinal ovclnt32_ordinals[];
VT_API extern const int32_t ovclnt32_ordinal_count;

/* ---- Beyond the call table: not in the ordinal table, and not a server call. ----
 * For programs that show a status to a person: the text and the name ("OVE_RPC_REFUSED") of a
 * status of zelrpc32, of this library, of the object library or of the server, the same texts
 * the editor shows. Static strings; NULL for a number the table does not know. */
VT_API const char* VTStatusText(int32_t status);
VT_API const char* VTStatusName(int32_t status);

#ifdef __cplusplus
}
#endif

#endif /* OVCLNT32_H */
