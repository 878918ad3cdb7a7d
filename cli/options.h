// The command line's grammar in one place: each command declares its arguments and options once,
// and the parser, the help texts, the manual page and the bash completion are all made from
// those declarations, so none of them can tell a different story. A new option is one more
// OptionSpec in its command's `options`; the command reads it from the Invocation by its name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/session.h"

namespace tablorix::cli {

// What a value is, for the help texts and for completing it on the command line.
enum class ValueKind {
  kText,       // anything
  kDirectory,  // a directory of tables
  kTable,      // a table of the command's directory
  kFile,       // a file name
};

struct ArgumentSpec {
  std::string name{};  // "TABLE"
  ValueKind kind = ValueKind::kText;
  std::string help{};
  bool optional = false;  // only the last arguments may be optional
};

struct OptionSpec {
  std::string name{};        // "--format" or "-f"
  std::string value_name{};  // "FORMAT"; empty: a flag
  std::string help{};
  std::vector<std::string> choices{};  // the only values it takes, when not empty
  ValueKind kind = ValueKind::kText;
  bool repeatable = false;
  bool takes_value() const { return !value_name.empty(); }
};

struct Invocation;

struct CommandSpec {
  std::string name{};
  std::string summary{};  // one line, lower case, for the list of commands
  std::vector<ArgumentSpec> arguments{};
  std::vector<OptionSpec> options{};
  std::string synopsis{};     // the arguments' part of the usage line; empty: made from them
  std::string description{};  // paragraphs (blank-line separated) for --help and the manual
  // DIR, the first argument, is opened as the session the command runs on.
  bool opens_database = true;
  std::function<int(Session*, const Invocation&)> run{};
};

// One parsed command line: the command's arguments and the options given, in order.
struct Invocation {
  const CommandSpec* command = nullptr;
  bool help = false;  // --help was given: nothing else was checked
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> options;  // name as declared, value

  bool Has(std::string_view name) const;
  // The value given (the last one of a repeatable option), or `fallback`.
  std::string Value(std::string_view name, std::string fallback = {}) const;
  std::vector<std::string> Values(std::string_view name) const;
  // The argument at `index`, or empty when an optional one was left out.
  std::string Argument(size_t index) const;
};

// The program: name, version, commands.
struct Program {
  std::string name;  // "tablorix-cli"
  std::string version;
  std::string date;         // of the release, for the manual page
  std::string summary;      // one line
  std::string description;  // paragraphs for the overview and the manual page
  std::vector<CommandSpec> commands;
  // Reports what the engine noticed without failing, after a command's output or before its
  // error message.
  std::function<void()> report_notices{};
};

// A wrong command line: the message for standard error; the exit status is 2. A command's run
// throws it for what its declaration cannot say (one argument or another).
struct UsageError {
  std::string message;
  const CommandSpec* command = nullptr;  // the command whose usage to point at, if known
};

// Parses the arguments after the command's name against its declaration.
std::variant<Invocation, UsageError> ParseCommand(const CommandSpec& command,
                                                  const std::vector<std::string>& args);

// The usage line of a command: "tablorix-cli dump DIR TABLE [--format=csv|jsonl]".
std::string UsageLine(const Program& program, const CommandSpec& command);
std::string CommandHelp(const Program& program, const CommandSpec& command);
std::string ProgramHelp(const Program& program);
// The manual page (roff, man macros) and the bash completion script.
std::string ManualPage(const Program& program);
std::string BashCompletion(const Program& program);

// The whole command line: --help, --version, help COMMAND, the command itself. Returns the exit
// status: the command's, 2 for a wrong command line.
int RunProgram(const Program& program, int argc, char** argv);

}  // namespace tablorix::cli
