// tablorix-cli: the command-line companion on the same engine as the desktop program.
#include "cli/commands.h"

int main(int argc, char** argv) {
  return tablorix::cli::RunProgram(tablorix::cli::TablorixCli(), argc, argv);
}
