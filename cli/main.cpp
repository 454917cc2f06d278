#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/backup_command.h"
#include "cli/call_command.h"
#include "cli/check_command.h"
#include "cli/db_copy_command.h"
#include "cli/generate_command.h"
#include "cli/import_command.h"
#include "cli/init_command.h"
#include "cli/serve_command.h"
#include "cli/sites_command.h"
#include "cli/usage_error.h"
#include "host/log.h"

int main(int argc, char** argv) {
  CLI::App app{"zefra: the site engine. Create or import a site, call its components, serve it, generate its static pages, back it up and restore it."};
  app.require_subcommand(1);
  int exitCode = 0;
  zefra::cli::AddInitCommand(app, exitCode);
  zefra::cli::AddCallCommand(app, exitCode);
  zefra::cli::AddServeCommand(app, exitCode);
  zefra::cli::AddGenerateCommand(app, exitCode);
  zefra::cli::AddBackupCommands(app, exitCode);
  zefra::cli::AddImportCommand(app, exitCode);
  zefra::cli::AddCheckCommand(app, exitCode);
  zefra::cli::AddSitesCommand(app, exitCode);
  zefra::cli::AddDbCommand(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const zefra::cli::UsageError& e) {
    // One line whatever the message quotes.
    std::cerr << "zefra: " << zefra::host::EscapeForLog(e.what()) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zefra: " << zefra::host::EscapeForLog(e.what()) << "\n";
    return 1;
  }
  return exitCode;
}
