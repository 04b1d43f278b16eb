// Runs a shell command for tests that ask another program (an independent
// reader of our files) and returns what it printed on stdout and stderr.
#ifndef TBLKIT_TESTS_SUPPORT_COMMAND_H
#define TBLKIT_TESTS_SUPPORT_COMMAND_H

#include <string>

namespace testing_support {

std::string CommandOutput(const std::string& command);

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_COMMAND_H
