#include "library/status_text.h"

#include "tblkit32.h"

namespace tool {
namespace {

// Codes that mean one thing whichever call returns them.
const char* CommonMeaning(int status) {
  switch (status) {
    case DBF_ERR_NO_MEMORY: return "not enough memory";
    case DBF_ERR_ACCESS_DENIED: return "the operating system denied access";
    case DBF_ERR_TOO_MANY_FILES: return "too many files are open";
    case DBF_ERR_NOT_FOUND: return "the file or its directory was not found";
    case DBF_ERR_INVALID_HANDLE: return "a write was refused (invalid handle)";
    case DBF_ERR_WRITE_FAULT: return "a write failed (write fault)";
    case DBF_ERR_READ_FAILED: return "the header or a field descriptor cannot be read (the file is too short or not a table)";
    case DBF_ERR_NOT_DBF: return "this is not a DBF table (unknown version byte)";
    case DBF_ERR_NO_MEMO_FILE: return "the table has memo fields but its memo file (.DBT) was not found";
    case DBF_ERR_OS: return "the operating system reported an error";
    case NDX_ERR_NULL_PAGE: return "the index search met page 0";
    case NDX_ERR_READ: return "the index header or one of its pages cannot be read whole";
    case NDX_ERR_WRITE: return "an index page or the index header cannot be written whole";
    case NDX_ERR_NO_INDEX: return "no index is attached";
    case NDX_ERR_CREATE: return "the index file cannot be created (or it is open elsewhere)";
    case NDX_ERR_NOT_OPEN: return "the index is not open";
    case NDX_ERR_KEY_TYPE: return "the key expression gives a logical or memo value, or a key that cannot be evaluated or is longer than 100 bytes";
    case NDX_ERR_OPEN: return "the index file cannot be opened";
    case NDX_ERR_WORK_FILE: return "the index build's work file cannot be created or written";
    case NDX_ERR_EXPRESSION: return "the key expression does not compile for this table";
    default: return nullptr;
  }
}

// Codes -1 to -5, by call.
const char* CallMeaning(LibCall call, int status) {
  switch (call) {
    case LibCall::kReplace:
      if (status == DBF_ERR_BAD_DATE) return "not a valid date";
      if (status == DBF_ERR_NULL_VALUE) return "no value given";
      if (status == DBF_ERR_BAD_FIELD) return "no such field, or a field type that cannot be written";
      break;
    case LibCall::kCreate:
      if (status == DBF_ERR_BAD_FIELD) return "the field list does not fit the file format";
      break;
    case LibCall::kLock:
      if (status == DBF_ERR_FAILED) return "the lock was not granted in time (another process holds it)";
      if (status == DBF_ERR_LOCK_STATE) return "the lock state forbids it";
      if (status == DBF_ERR_BAD_RECNO) return "no such record";
      break;
    case LibCall::kMemoRead:
    case LibCall::kMemoWrite:
      if (status == DBF_ERR_FAILED) return "the record cannot be read or written";
      if (status == MEMO_ERR_NOT_MEMO) return "the field is not a memo field";
      if (status == MEMO_ERR_SEEK && call == LibCall::kMemoRead) {
        return "the memo file cannot be positioned at the memo's block";
      }
      if (status == MEMO_ERR_BAD_BLOCK) return "the memo field names a block the memo file has not allocated";
      if (status == MEMO_ERR_READ) return "the memo file cannot be read";
      break;
    case LibCall::kPack:
      if (status == DBF_ERR_FAILED) {
        return "the table lock was not granted within 2 seconds, or a read, write or rename failed, or a memo text "
               "is 32,767 bytes or longer";
      }
      if (status == DBF_ERR_ACCESS_DENIED) return "the table or its memo file is open elsewhere (close it first)";
      break;
    case LibCall::kIndexOpen:
    case LibCall::kIndexBuild:
    case LibCall::kSeek:
      if (status == DBF_ERR_FAILED) return "an index page cannot be read, or the table cannot be positioned";
      break;
    case LibCall::kClose:
      if (status == DBF_ERR_FAILED) return "the header could not be written back or the file not closed";
      break;
    default:
      break;
  }
  if (status == DBF_ERR_FAILED) return "a read, write or seek was refused, or the record is out of range";
  return nullptr;
}

}  // namespace

std::string StatusText(LibCall call, int status) {
  const char* meaning = CallMeaning(call, status);
  if (meaning == nullptr) meaning = CommonMeaning(status);
  const std::string code = "(status " + std::to_string(status) + ")";
  if (meaning == nullptr) return "the library refused " + code;
  return std::string(meaning) + " " + code;
}

}  // namespace tool
