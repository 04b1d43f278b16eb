// The tool's failures.  A ToolError ends the command with exit status 1 (the
// data or the library refused); CLI11's own errors, and UsageError, with 2.
#ifndef TBLKIT_TOOL_ERROR_H
#define TBLKIT_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace tool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that names things that cannot go together or do not
// exist in the table (an unknown field in --fields, a bad field list).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "FILE: what happened".
inline ToolError FileError(const std::string& file, const std::string& what) {
  return ToolError(file + ": " + what);
}

}  // namespace tool

#endif  // TBLKIT_TOOL_ERROR_H
