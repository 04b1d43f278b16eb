// The faults `check` finds: one line each on standard output, "FILE: what",
// at most a few hundred a file (then a count of the rest).  Notes, "FILE:
// note: what", tell of what is sound but worth knowing; they are no faults.
#ifndef TBLKIT_FAULT_LOG_H
#define TBLKIT_FAULT_LOG_H

#include <cstdint>
#include <string>

namespace tool {

class FaultLog {
 public:
  explicit FaultLog(std::string file) : file_(std::move(file)) {}
  ~FaultLog();

  void Add(const std::string& what);
  void Note(const std::string& what);
  int64_t count() const { return count_; }
  int64_t notes() const { return notes_; }

 private:
  std::string file_;
  int64_t count_ = 0;
  int64_t notes_ = 0;
};

}  // namespace tool

#endif  // TBLKIT_FAULT_LOG_H
