// The subcommands.  Each Add...Command registers its options on the
// program's parser and, when the command is the one given, sets `run` to
// the work that gives the exit status.
#ifndef TBLKIT_COMMANDS_H
#define TBLKIT_COMMANDS_H

#include <functional>

namespace CLI {
class App;
}

namespace tool {

using Runner = std::function<int()>;

// Exit statuses: all well, something wrong found or refused, bad usage.
constexpr int kExitOk = 0;
constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

void AddInfoCommand(CLI::App& app, Runner& run);
void AddListCommand(CLI::App& app, Runner& run);
void AddCreateCommand(CLI::App& app, Runner& run);
void AddImportCommand(CLI::App& app, Runner& run);
void AddExportCommand(CLI::App& app, Runner& run);
void AddSeekCommand(CLI::App& app, Runner& run);
void AddIndexCommand(CLI::App& app, Runner& run);
void AddCheckCommand(CLI::App& app, Runner& run);
void AddPackCommand(CLI::App& app, Runner& run);

}  // namespace tool

#endif  // TBLKIT_COMMANDS_H
