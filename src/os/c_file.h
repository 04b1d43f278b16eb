// The C-level file layer of index files and of the work files of index
// building and packing: small signed handles, byte counts as results, and
// the same share modes as the table files (share_mode.h).
//
// Handles are 16-bit; an open whose descriptor would not fit fails.  Every
// call returns -1 on failure, and FileLastResult() then tells why as an
// OsResult code.
#ifndef TBLKIT_OS_C_FILE_H
#define TBLKIT_OS_C_FILE_H

#include <cstdint>
#include <string>

#include "os/share_mode.h"

namespace tblkit {

enum class FileCreate {
  kOpenExisting,    // fail when the file does not exist
  kCreateTruncate,  // create, or truncate an existing file (after its share mode is granted)
  kCreateNew,       // fail when the file exists
};

// `access` and `deny` are sets of ShareAccess bits (kShareRead, kShareWrite).
int16_t FileOpen(const char* path, unsigned access, unsigned deny, FileCreate how);
// Creates a new file with a unique name in the system's temporary directory,
// read-write, others denied writing; *path receives its name.
int16_t FileCreateTemp(std::string* path);
// Creates a new file in the directory of `path`, under a name no file there
// has, read-write, others denied reading and writing, with the permission
// bits of `path` when that exists; *created receives its name.  For a
// replacement that FileRename puts in place only once it is complete.
int16_t FileCreateBeside(const std::string& path, std::string* created);
// The path with every symbolic link resolved, so that a replacement renamed
// there replaces the file a link names, not the link; `path` itself when it
// cannot be resolved (it does not exist yet).
std::string FileResolvedPath(const std::string& path);
// Gives `to` the permission bits of `from`: 0, or -1.
int FileCopyPermissions(const char* from, const char* to);
int64_t FileSeek(int16_t handle, int64_t offset);  // new position or -1
int32_t FileRead(int16_t handle, void* buffer, uint32_t length);
// Reads up to `length` bytes at `offset` in one positioned read that leaves
// the handle's position alone (none, for a page a handle that others cannot
// write has read or written before); the bytes read (fewer only at the end
// of the file) or -1.  Fault injection takes it for the seek and the read
// it stands for.
int32_t FileReadAt(int16_t handle, int64_t offset, void* buffer, uint32_t length);
int32_t FileWrite(int16_t handle, const void* buffer, uint32_t length);
// Writes all `length` bytes at `offset` in positioned writes that leave the
// handle's position alone; the bytes written or -1.  Fault injection takes
// it for the seek and the write it stands for.
int32_t FileWriteAt(int16_t handle, int64_t offset, const void* buffer, uint32_t length);
int FileTruncate(int16_t handle, int64_t size);
int FileClose(int16_t handle);  // releases the handle even when it fails (see OsClose)
bool FileExists(const char* path);
// True when `path` itself (its last component) is a symbolic link.
bool FileIsSymbolicLink(const char* path);
int FileDelete(const char* path);
int FileRename(const char* from, const char* to);
// Writes what the system holds of the file or directory `path` to the disk,
// so a rename that follows (or, for a directory, came before) survives a
// crash with the data it names.  Faults of kind kWrite apply.
int FileSyncPath(const char* path);
uint32_t FileLastResult();

// What tells one file from another that later takes its name: the device
// and inode (a rename keeps them), the length and the time of the last
// write.  Two files with the same identity are one file unchanged since.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
  }
};
// The identity of the file `path` names (a symbolic link followed): 0, or
// -1 (kOsFileNotFound when nothing has that name).  Faults of kind kSize
// apply.
int FileIdentify(const char* path, FileIdentity* identity);

// False when the handle's open denies others writing: no other open can
// write the file while the handle lives, so what the handle read of it, and
// wrote, is what the file holds.  Such a handle reads its 512-byte pages
// again from memory (page_cache.h).
bool FileOthersMayWrite(int16_t handle);
// For such a handle, a number that changes whenever it writes or truncates
// the file and that no other open ever had: what was learnt of the file at
// one number still holds while the number stays.  0 for any other handle.
uint64_t FileVersion(int16_t handle);

// A path split as "directory prefix" + "base name" + "extension": the prefix
// ends with its last '/', the extension starts at the last '.' after it.
struct PathParts {
  std::string directory;  // "" when the path has no '/'
  std::string base;
  std::string extension;  // "" or ".ext"
};
PathParts SplitPath(const std::string& path);

}  // namespace tblkit

#endif  // TBLKIT_OS_C_FILE_H
