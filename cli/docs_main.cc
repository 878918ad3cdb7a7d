// Writes tablorix-cli's manual page or its bash completion script, both made from the commands'
// declarations: the build installs them, so they always describe the program they come with.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace tablorix::cli;
  if (argc != 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "bash") != 0)) {
    std::fputs("usage: tablorix-cli-docs (man | bash) OUTPUT\n", stderr);
    return 2;
  }
  const std::string text =
      std::strcmp(argv[1], "man") == 0 ? ManualPage(TablorixCli()) : BashCompletion(TablorixCli());
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tablorix-cli-docs: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
