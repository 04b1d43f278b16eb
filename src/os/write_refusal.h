// Descriptors that can write but must not: a read-only table's file is
// opened for reading and writing where the file system allows it, only so
// that its byte-range locks can be exclusive.  Every write through such a
// descriptor is refused here, in the one place all table and memo writes
// pass (OsWrite).
#ifndef TBLKIT_OS_WRITE_REFUSAL_H
#define TBLKIT_OS_WRITE_REFUSAL_H

namespace tblkit {

// Marks `fd` as refusing writes until ForgetWriteRefusal; false when the
// mark cannot be kept (no memory).
bool RefuseWrites(int fd);
// Called before `fd` is closed, since the number is then free for any file.
void ForgetWriteRefusal(int fd);
bool WritesRefused(int fd);

}  // namespace tblkit

#endif  // TBLKIT_OS_WRITE_REFUSAL_H
