// tblkit: look at dBASE-format tables, move data in and out of them, and
// check and repair their indexes, through the TBLKIT32 library.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "base/text_codec.h"
#include "base/tool_error.h"
#include "commands/commands.h"

// Parses the command line first and runs the chosen command afterwards, so that usage errors and
// failures of the work get different exit statuses.
int main(int argc, char** argv) {
  CLI::App app{"tblkit: look at dBASE-format tables (DBF with DBT memo files and NDX indexes),\n"
               "move their data in and out, and check and repair their indexes.",
               "tblkit"};
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Print the help of every subcommand");
  // Handed to each Add function and called after parsing; if it is still empty then, the result is
  // a usage error.
  tool::Runner run;
  tool::AddInfoCommand(app, run);
  tool::AddListCommand(app, run);
  tool::AddCreateCommand(app, run);
  tool::AddImportCommand(app, run);
  tool::AddExportCommand(app, run);
  tool::AddSeekCommand(app, run);
  tool::AddIndexCommand(app, run);
  tool::AddCheckCommand(app, run);
  tool::AddPackCommand(app, run);
  app.footer("Exit status: 0 when all is well, 1 when something wrong was found or the library\n"
             "refused, 2 for bad usage.  See tblkit(1).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Asking for help also arrives as a ParseError, with status 0. The library's other codes are
    // all folded into the usage status.
    const int status = app.exit(error);
    return status == 0 ? tool::kExitOk : tool::kExitUsage;
  }
  try {
    const int status = run ? run() : tool::kExitUsage;
    // Output is buffered, so a full disk may show only at this flush; without the test the command
    // would report success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "tblkit: standard output cannot be written\n");
      return tool::kExitFault;
    }
    return status;
  } catch (const tool::UsageError& error) {
    std::fprintf(stderr, "tblkit: %s\n", tool::EscapeInvalidUtf8(error.what()).c_str());
    return tool::kExitUsage;
  } catch (const std::exception& error) {
    // Pushes out what the command has already printed, so that it comes before the message.
    std::fflush(stdout);
    std::fprintf(stderr, "tblkit: %s\n", tool::EscapeInvalidUtf8(error.what()).c_str());
    return tool::kExitFault;
  }
}
