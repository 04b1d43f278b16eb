// Share modes between every open of a file, in this process and in others.
//
// Each open holds shared open-file-description locks on sentinel bytes far
// beyond every region the library locks (record and table locks end below
// 2,000,000,000): one byte per access it has (read, write) and one per
// access it denies others.  An open may proceed only while no other open
// denies an access it has, and no other open has an access it denies.
//
// The protocol, for one open:
//   1. Test the other opens' sentinels.  A conflict fails the open at once,
//      and the open has taken nothing, so a doomed open never makes a third
//      one fail.
//   2. Take its own sentinels.
//   3. Test again.  A conflict now can only come from an open that raced
//      through step 1 at the same time: drop the own sentinels, wait a short
//      while that differs between opens, and start again; after
//      kShareRaceAttempts rounds the open fails.
// Of two racing opens that conflict, each holds its sentinels before its
// final test, so they cannot both succeed.  Closing the descriptor drops its
// locks, which ends its share mode.
#ifndef TBLKIT_OS_SHARE_MODE_H
#define TBLKIT_OS_SHARE_MODE_H

#include <cstdint>

namespace tblkit {

enum ShareAccess : unsigned { kShareRead = 1, kShareWrite = 2 };

// Rounds of the protocol above before a racing open gives up.
constexpr int kShareRaceAttempts = 8;

// Applies the share mode to `fd`, an open descriptor.  `access` and `deny`
// are sets of ShareAccess bits.  Returns kOsOk, kOsSharingViolation, or the
// result of a failing lock call.  On failure the caller closes `fd`.
uint32_t ApplyShareMode(int fd, unsigned access, unsigned deny);

// Makes `fd`, an open that holds the share mode (access, deny nothing),
// deny reading and writing to every other open, provided no other open of
// the file exists.  Its own access stays as it was.  Returns kOsOk; or
// kOsSharingViolation while another open exists (in this process or
// another), or the result of a failing lock call, with `fd`'s share mode
// unchanged.  Until `fd` is closed, every other open of the file fails.
uint32_t DenyOthers(int fd, unsigned access);
// Ends what DenyOthers took: `fd` denies nothing again.
void AllowOthers(int fd);

}  // namespace tblkit

#endif  // TBLKIT_OS_SHARE_MODE_H
