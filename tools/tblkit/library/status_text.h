// The library's status codes in words.  A code from -1 to -5 means different
// things for different calls, so the call that returned it is named too.
#ifndef TBLKIT_STATUS_TEXT_H
#define TBLKIT_STATUS_TEXT_H

#include <string>

namespace tool {

enum class LibCall {
  kOpen,        // DbfOpen
  kCreate,      // DbfCreate
  kClose,       // DbfClose
  kRead,        // DbfGo, DbfTop, DbfSkip, DbfReadRec
  kWrite,       // DbfWriteRec, DbfDelete, DbfAppend
  kLock,        // DbfLock, DbfUnlock
  kReplace,     // FldReplace
  kMemoRead,    // MemoRead
  kMemoWrite,   // MemoWrite
  kIndexOpen,   // NdxOpen
  kIndexBuild,  // NdxCreate, NdxReindex
  kSeek,        // DbfSeek, NdxTop, NdxSkip
  kPack,        // DbfPack
};

// "what the status means (status N)".
std::string StatusText(LibCall call, int status);

}  // namespace tool

#endif  // TBLKIT_STATUS_TEXT_H
