// tablorix-cli run as a subprocess, as users and scripts run it: its exit status and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tablorix::cli_run {

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs tablorix-cli with `args`, its output going to files (dumps can be larger than a pipe).
inline Result Cli(const std::vector<std::string>& args) {
  char tmpl[] = "/tmp/tablorix-cli-io-XXXXXX";
  const std::string io = mkdtemp(tmpl);
  const std::string out = io + "/out", err = io + "/err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(TABLORIX_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TABLORIX_CLI, argv.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  ::unlink(out.c_str());
  ::unlink(err.c_str());
  ::rmdir(io.c_str());
  return r;
}

}  // namespace tablorix::cli_run
