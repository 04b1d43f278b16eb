// Runs a shell command for tests that ask another program (an independent
// reader of our files) and returns what it printed on stdout and stderr.
#ifndef TBLKIT_TESTS_SUPPORT_COMMAND_H
#define TBLKIT_TESTS_SUPPORT_COMMAND_H

#include <string>

namespace testing_support {

std::string CommandOutput(const std::string& command);

// `word` in single quotes, so that the shell passes it on as one argument
// whatever bytes it holds.
std::string ShellQuoted(const std::string& word);

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_COMMAND_H
