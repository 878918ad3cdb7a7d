// The command line's parser and the texts made from the commands' declarations: --help, the
// manual page, the bash completion script.
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "engine/paradox/codepage.h"

namespace tablorix::cli {
namespace {

// Shared by command help, program help and the manual page, so all three describe -h and --help
// alike.
constexpr const char* kHelpOptionHelp = "show this help and exit";

// "--" alone is not a long option name, because at least one character must follow it.
bool IsLong(std::string_view name) { return name.size() > 2 && name.substr(0, 2) == "--"; }

// An option as written on a command line: "--name", "--name=value" or "-x". Anything else, a
// "-- comment" of SQL text or a negative number, is an argument.
bool LooksLikeOption(std::string_view a) {
  // A short option is exactly a dash and one letter, so "-5" or "-x=1" is an argument.
  if (a.size() == 2 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1]))) return true;
  // A long option needs a lowercase letter right after "--", and only lowercase letters, digits
  // and hyphens up to any "=". Whatever follows "=" is not checked, so "--sql=SELECT 1" is an
  // option while "--Foo" and "-- note" are arguments.
  if (a.size() < 3 || a.substr(0, 2) != "--" || !std::islower(static_cast<unsigned char>(a[2])))
    return false;
  for (size_t i = 3; i < a.size() && a[i] != '='; ++i) {
    const unsigned char c = a[i];
    if (!std::islower(c) && !std::isdigit(c) && c != '-') return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// "csv, jsonl or text"
std::string Alternatives(const std::vector<std::string>& items) {
  // Two items give "a or b"; one item gives just that item.
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return out;
}

// Shows the declared choices joined by "|" in place of the value's name.
std::string ValueText(const OptionSpec& o) {
  return o.choices.empty() ? o.value_name : Join(o.choices, "|");
}

// "--format=csv|jsonl", "-o FILE", "--json".
// A value that holds "=" itself (NAME=VALUE) is shown after a space; both forms are read.
std::string OptionText(const OptionSpec& o) {
  if (!o.takes_value()) return o.name;
  // Long options show their value after "=", as in "--quote=double|single|none"; short ones show
  // it after a space, as in "-o FILE".
  const bool joined = IsLong(o.name) && o.value_name.find('=') == std::string::npos;
  return o.name + (joined ? "=" : " ") + ValueText(o);
}

// The usage line cut into lines of at most 100 characters between its parts (never inside
// brackets, parentheses or quotes), the later lines under the first argument.
std::string WrapUsage(const std::string& prefix, const std::string& line) {
  // Splits the line at spaces outside brackets, parentheses and double quotes, so "[--names]" and
  // "(TABLE | --sql \"SELECT ...\")" each stay one part. Quote state is toggled first, so brackets
  // inside quotes never change depth.
  std::vector<std::string> parts;
  std::string part;
  int depth = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '[' || c == '(')) ++depth;
    if (!quoted && (c == ']' || c == ')')) --depth;
    if (c == ' ' && depth == 0 && !quoted) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  // The continuation indent is the prefix plus the first two parts, the program and the command.
  // For example, "usage: " (7) + "tablorix-cli " (13) + "export " (7) gives 27 columns.
  const size_t indent = prefix.size() + (parts.empty() ? 0 : parts[0].size() + 1) +
                        (parts.size() > 1 ? parts[1].size() + 1 : 0);
  std::string out = prefix, current;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Lines break only from the third part on, when the next part would pass 100 columns. They
    // break only if something follows the indentation, so a part wider than the line stays alone
    // on it instead of leaving empty lines.
    if (i >= 2 && prefix.size() + current.size() + 1 + parts[i].size() > 100 &&
        current.size() + prefix.size() > indent) {
      out += current + "\n";
      current = std::string(indent - prefix.size(), ' ');
    } else if (!current.empty() && current.back() != ' ') {
      current += ' ';
    }
    current += parts[i];
  }
  return out + current + "\n";
}

// Exact, case-sensitive match on the declared name; nullptr tells ParseCommand the option is
// unknown.
const OptionSpec* FindOption(const CommandSpec& c, std::string_view name) {
  for (const OptionSpec& o : c.options)
    if (o.name == name) return &o;
  return nullptr;
}

// Counts only the arguments not marked optional; ParseCommand compares it with the number of
// arguments given.
size_t RequiredArguments(const CommandSpec& c) {
  size_t n = 0;
  for (const ArgumentSpec& a : c.arguments) n += !a.optional;
  return n;
}

// Paragraphs separated by blank lines, each laid out in lines of at most `width` characters.
std::string Wrap(const std::string& text, size_t width, const std::string& indent) {
  // Words are split at spaces and single newlines; a double newline ends a paragraph and leaves
  // one blank line, however many newlines follow. Width counts the indent. A word wider than the
  // line stays alone on its line, and empty text gives an empty string.
  std::string out, line;
  size_t at = 0;
  auto flush = [&] {
    if (!line.empty()) out += indent + line + "\n";
    line.clear();
  };
  while (at < text.size()) {
    size_t end = text.find_first_of(" \n", at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!word.empty()) {
      if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) flush();
      line += (line.empty() ? "" : " ") + word;
    }
    if (end < text.size() && text[end] == '\n' && end + 1 < text.size() && text[end + 1] == '\n') {
      flush();
      out += "\n";
      at = end + 2;
      while (at < text.size() && text[at] == '\n') ++at;
      continue;
    }
    at = end + 1;
  }
  flush();
  return out;
}

// Two columns: the terms, then their help texts, wrapped under one another.
std::string Table(const std::vector<std::pair<std::string, std::string>>& rows) {
  // The term column is as wide as the longest term, capped at 28, and help text starts 4 columns
  // further.
  size_t w = 0;
  for (const auto& [term, help] : rows) w = std::max(w, term.size());
  w = std::min<size_t>(w, 28);
  std::string out;
  for (const auto& [term, help] : rows) {
    std::string text = Wrap(help, 100, std::string(w + 4, ' '));
    // The first help line's indent of w+4 spaces is overwritten by two spaces, the term and
    // padding of the same total width. For example, with w=10, "  DIR" plus 9 spaces is 14. A term
    // wider than w, or one with empty help, gets its own line.
    if (term.size() <= w && !text.empty()) {
      text.replace(0, w + 4, "  " + term + std::string(w - term.size() + 2, ' '));
    } else {
      text = "  " + term + "\n" + text;
    }
    out += text;
  }
  return out;
}

// Capitalises the first character and adds a period unless the text already ends in one; empty
// text stays empty.
std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// --- Manual page ----------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(const std::string& text) {
  // Backslashes become \e and hyphens \- so that roff prints them literally.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  std::string safe;
  size_t start = 0;
  // "<=" also visits the empty piece after a trailing newline. Newlines are written back only
  // between pieces, so the line count is kept.
  while (start <= out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    // \& is roff's zero-width escape; it stops a line starting with "." or "'" being read as a
    // request.
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
    safe += line;
    if (end < out.size()) safe += "\n";
    start = end + 1;
  }
  return safe;
}

// Paragraphs as roff paragraphs.
std::string RoffParagraphs(const std::string& text) {
  // Splits at blank lines and joins each paragraph's own lines with spaces. Each non-empty
  // paragraph gets .PP, so empty text adds nothing.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string para = text.substr(start, end - start);
    for (char& c : para)
      if (c == '\n') c = ' ';
    if (!para.empty()) out += ".PP\n" + Roff(para) + "\n";
    start = end + 2;
  }
  return out;
}

// --- Bash completion ------------------------------------------------------------------------

const char* KindWord(ValueKind k) {
  // These words are the kinds the completion script's FN_complete_kind handles. "text" matches
  // none of its cases, so text values get no completion.
  switch (k) {
    case ValueKind::kDirectory:
      return "dir";
    case ValueKind::kTable:
      return "table";
    case ValueKind::kFile:
      return "file";
    case ValueKind::kText:
      break;
  }
  return "text";
}

// A word list for bash, single-quoted.
std::string BashWords(const std::vector<std::string>& words) {
  // The whole list is one single-quoted bash word, and each embedded quote closes, escapes and
  // reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    for (char c : words[i]) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

}  // namespace

// Flags are stored with an empty value, so presence is tested by name alone.
bool Invocation::Has(std::string_view name) const {
  for (const auto& [n, v] : options)
    if (n == name) return true;
  return false;
}

// Searches from the end, so the last occurrence wins; fallback is returned only when the option is
// absent.
std::string Invocation::Value(std::string_view name, std::string fallback) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it)
    if (it->first == name) return it->second;
  return fallback;
}

// Values come in command-line order, one per occurrence, for repeatable options.
std::vector<std::string> Invocation::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : options)
    if (n == name) out.push_back(v);
  return out;
}

// Returns an empty string past the end instead of failing.
std::string Invocation::Argument(size_t index) const {
  return index < arguments.size() ? arguments[index] : std::string();
}

// Returns an error value and never throws. Words that do not look like options are arguments
// wherever they stand, so options and arguments may be mixed. After "--" every word is an
// argument, even "--help".
std::variant<Invocation, UsageError> ParseCommand(const CommandSpec& command,
                                                  const std::vector<std::string>& args) {
  Invocation inv;
  inv.command = &command;
  auto error = [&](std::string message) { return UsageError{std::move(message), &command}; };
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (options_end || !LooksLikeOption(a)) {
      inv.arguments.push_back(a);
      continue;
    }
    // Help ends parsing at once, before the argument counts are checked, so "export --help" needs
    // no DIR.
    if (a == "--help" || a == "-h") {
      inv.help = true;
      return inv;
    }
    // Only long options can reach here with "=", since "-x=..." is not taken for an option, so the
    // name is everything before the first "=".
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const OptionSpec* o = FindOption(command, name);
    if (!o) return error("unknown option '" + name + "'");
    std::string value;
    if (!o->takes_value()) {
      if (eq != std::string::npos) return error("option '" + name + "' takes no value");
    } else if (eq != std::string::npos && IsLong(name)) {
      value = a.substr(eq + 1);
    } else if (eq == std::string::npos && i + 1 < args.size()) {
      value = args[++i];
    } else {
      // Reached when a value option is the last word, or when a flag-style "=" form is impossible.
      return error("option '" + name + "' needs a value (" + o->value_name + ")");
    }
    // Choices are matched exactly, so "--quote=" or "--quote=Double" fails and the message lists
    // the allowed values.
    if (!o->choices.empty()) {
      bool known = false;
      for (const std::string& c : o->choices) known = known || c == value;
      if (!known)
        return error("invalid value '" + value + "' for " + name + ": choose " +
                     Alternatives(o->choices));
    }
    // A second occurrence is refused unless the option is declared repeatable; repeated values are
    // appended in order.
    if (!o->repeatable && inv.Has(o->name)) return error("option '" + name + "' given twice");
    inv.options.emplace_back(o->name, value);
  }
  // Counts are checked only after all words are read. The message names the declared argument at
  // the first absent position, or the first surplus word.
  if (inv.arguments.size() < RequiredArguments(command))
    return error("missing " + command.arguments[inv.arguments.size()].name);
  if (inv.arguments.size() > command.arguments.size())
    return error("unexpected argument '" + inv.arguments[command.arguments.size()] + "'");
  return inv;
}

// A synopsis replaces the generated argument list. Any option whose name appears anywhere in the
// synopsis text is left out of the bracketed list, and repeatable options get "...".
std::string UsageLine(const Program& program, const CommandSpec& command) {
  std::string line = program.name + " " + command.name;
  if (!command.synopsis.empty()) {
    line += " " + command.synopsis;
  } else {
    for (const ArgumentSpec& a : command.arguments)
      line += " " + (a.optional ? "[" + a.name + "]" : a.name);
  }
  for (const OptionSpec& o : command.options) {
    // Options the synopsis already shows in place are not repeated.
    if (!command.synopsis.empty() && command.synopsis.find(o.name) != std::string::npos) continue;
    line += " [" + OptionText(o) + "]" + (o.repeatable ? "..." : "");
  }
  return line;
}

// Lays out the wrapped usage line, the summary as a sentence, the argument table, and the option
// table ending in -h/--help, followed by the free description.
std::string CommandHelp(const Program& program, const CommandSpec& command) {
  std::string out = WrapUsage("usage: ", UsageLine(program, command)) + "\n";
  out += Wrap(Sentence(command.summary), 100, "") + "\n";
  if (!command.arguments.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const ArgumentSpec& a : command.arguments) rows.emplace_back(a.name, a.help);
    out += "Arguments:\n" + Table(rows) + "\n";
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionSpec& o : command.options)
    rows.emplace_back(OptionText(o), o.help + (o.repeatable ? " (may be repeated)" : ""));
  rows.emplace_back("-h, --help", kHelpOptionHelp);
  out += "Options:\n" + Table(rows);
  if (!command.description.empty()) out += "\n" + Wrap(command.description, 100, "");
  return out;
}

// The general usage, the command table from each command's summary, and the program-wide options.
std::string ProgramHelp(const Program& program) {
  std::string out = "usage: " + program.name + " COMMAND DIR [ARGUMENTS] [OPTIONS]\n";
  out += "       " + program.name + " COMMAND --help\n";
  out += "       " + program.name + " --version\n\n";
  out += Wrap(Sentence(program.summary), 100, "") + "\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CommandSpec& c : program.commands) rows.emplace_back(c.name, c.summary);
  out += "Commands:\n" + Table(rows) + "\n";
  out += "Options:\n" +
         Table({{"-h, --help", kHelpOptionHelp}, {"--version", "show the version and exit"}});
  if (!program.description.empty()) out += "\n" + Wrap(program.description, 100, "");
  out += "\n'" + program.name + " COMMAND --help' describes a command and its options.\n";
  return out;
}

// The page title is the upper-cased name with section 1, the Program's date and version. .nh turns
// hyphenation off and .ad l sets left-only adjustment.
std::string ManualPage(const Program& program) {
  std::string upper = program.name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // In C++ this string starts with .\" which makes the first line a roff comment.
  std::string out = ".\\\" The manual page of " + program.name +
                    ", made from its commands' declarations.\n" + ".TH " + upper + " 1 \"" +
                    program.date + "\" \"" + program.name + " " + program.version +
                    "\" \"User Commands\"\n.nh\n.ad l\n";
  // The name and the summary are separated by \- which renders as a dash.
  out += ".SH NAME\n" + Roff(program.name) + " \\- " + Roff(program.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  for (const CommandSpec& c : program.commands) {
    out += ".br\n" + Roff(UsageLine(program, c)) + "\n";
  }
  out += ".br\n" + Roff(program.name + " COMMAND --help") + "\n";
  out += ".br\n" + Roff(program.name + " --version") + "\n";
  out += ".SH DESCRIPTION\n" + RoffParagraphs(Sentence(program.summary));
  out += RoffParagraphs(program.description);
  out += ".SH COMMANDS\n";
  for (const CommandSpec& c : program.commands) {
    out += ".SS \"" + Roff(c.name) + "\"\n";
    out += ".B " + Roff(UsageLine(program, c)) + "\n";
    out += RoffParagraphs(Sentence(c.summary));
    for (const ArgumentSpec& a : c.arguments)
      out += ".TP\n.I " + Roff(a.name) + "\n" + Roff(Sentence(a.help)) + "\n";
    for (const OptionSpec& o : c.options) {
      out += ".TP\n.B " + Roff(OptionText(o)) + "\n" +
             Roff(Sentence(o.help + (o.repeatable ? " (may be repeated)" : ""))) + "\n";
    }
    out += RoffParagraphs(c.description);
  }
  out += ".SH OPTIONS\n";
  // Written already escaped, so Roff is applied only to the sentence from kHelpOptionHelp.
  out += ".TP\n.B \\-h, \\-\\-help\n" + Roff(Sentence(kHelpOptionHelp)) +
         " Given after a command, the command's own help.\n";
  out += ".TP\n.B \\-\\-version\nShow the version and exit.\n";
  // These are the statuses RunProgram returns: 2 for parse and usage errors, 1 for exceptions, 0
  // otherwise unless a command returns its own.
  out +=
      ".SH EXIT STATUS\n.TP\n.B 0\nSuccess.\n.TP\n.B 1\nThe command failed; standard error "
      "says why.\n.TP\n.B 2\nThe command line was wrong: an unknown command or option, a "
      "missing argument or value.\n";
  return out;
}

// The function prefix is "_" plus the program name with hyphens made underscores: "tablorix-cli"
// gives "_tablorix_cli".
std::string BashCompletion(const Program& program) {
  const std::string fn = "_" + [&] {
    std::string f = program.name;
    for (char& c : f)
      if (c == '-') c = '_';
    return f;
  }();
  std::vector<std::string> names;
  for (const CommandSpec& c : program.commands) names.push_back(c.name);
  std::string out =
      "# bash completion for " + program.name + ", made from its commands' declarations.\n\n";
  // Per command: its options (long ones that take a value end in "="), then per option its
  // kind and choices, then the kinds of its arguments in order.
  out += fn + "_spec() {\n  case \"$1\" in\n";
  for (const CommandSpec& c : program.commands) {
    std::vector<std::string> opts, args;
    for (const OptionSpec& o : c.options)
      opts.push_back(o.name + (o.takes_value() && IsLong(o.name) ? "=" : ""));
    opts.push_back("--help");
    for (const ArgumentSpec& a : c.arguments) args.push_back(KindWord(a.kind));
    out += "    " + c.name + ") opts=" + BashWords(opts) + "; args=" + BashWords(args) + " ;;\n";
  }
  out += "  esac\n}\n\n";
  out += fn + "_value() {  # COMMAND OPTION: prints \"KIND CHOICE...\" of a value option\n";
  out += "  case \"$1 $2\" in\n";
  for (const CommandSpec& c : program.commands)
    for (const OptionSpec& o : c.options)
      if (o.takes_value()) {
        // Prints "choice" followed by the choices, or the value's kind word. The case pattern
        // "COMMAND OPTION" is quoted as one word.
        std::vector<std::string> v = {o.choices.empty() ? KindWord(o.kind) : "choice"};
        v.insert(v.end(), o.choices.begin(), o.choices.end());
        out += "    " + BashWords({c.name + " " + o.name}) + ") echo " + BashWords(v) + " ;;\n";
      }
  // Failing for anything else is how the main function tells a flag from an option whose value is
  // a separate word.
  out += "    *) return 1 ;;\n  esac\n}\n\n";
  out += fn + "_complete_kind() {  # KIND DIR\n";
  // Table names come from running the program's own "tables" command on DIR, the first argument
  // given, one name per line. Without DIR there is nothing to complete.
  out += R"SH(  case "$1" in
    dir) _filedir -d ;;
    file) _filedir ;;
    table)
      [[ -n $2 ]] || return
      local IFS=$'\n'
      COMPREPLY=($(compgen -W "$(command PROGRAM tables "$2" 2>/dev/null)" -- "$cur")) ;;
  esac
}

)SH";
  out += fn + "() {\n";
  out += "  local cur prev words cword split\n";
  out += "  _init_completion -s || return\n";
  out += "  local commands=" + BashWords(names) + "\n";
  // At the first word it completes commands. After that, it collects the arguments typed so far,
  // skipping options and their separate values, and then completes an option's value, an option
  // name, or the next argument by its declared kind.
  out += R"SH(  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local cmd=${words[1]} opts args
  FN_spec "$cmd"
  [[ -n $opts ]] || return
  # The arguments given so far: words that are neither options nor their separate values.
  local i word given=()
  for ((i = 2; i < cword; i++)); do
    word=${words[i]}
    if [[ $word == -* ]]; then
      [[ $word != *=* ]] && FN_value "$cmd" "$word" >/dev/null && ((i++))
      continue
    fi
    given+=("$word")
  done
  local value
  if [[ $prev == -* ]] && value=$(FN_value "$cmd" "$prev"); then
    # The value of an option: after "--name=" (split off by _init_completion) or "-o ".
    set -- $value
    if [[ $1 == choice ]]; then
      shift
      COMPREPLY=($(compgen -W "$*" -- "$cur"))
    else
      FN_complete_kind "$1" "${given[0]-}"
    fi
    return
  fi
  $split && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    [[ " ${COMPREPLY[*]} " == *"= "* ]] && compopt -o nospace 2>/dev/null
    return
  fi
  local kinds=($args) n=${#given[@]}
  ((n < ${#kinds[@]})) && FN_complete_kind "${kinds[n]}" "${given[0]-}"
}
)SH";
  // The raw strings use FN_ and PROGRAM as placeholders; these loops replace every occurrence
  // before the complete line is added.
  size_t at;
  while ((at = out.find("FN_")) != std::string::npos) out.replace(at, 3, fn + "_");
  while ((at = out.find("PROGRAM")) != std::string::npos) out.replace(at, 7, program.name);
  out += "complete -F " + fn + " " + program.name + "\n";
  return out;
}

// Status 2 means a wrong command line, 1 an exception from the command, and otherwise whatever the
// command returned.
int RunProgram(const Program& program, int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto try_help = [&](const CommandSpec* c) {
    std::fprintf(stderr, "Try '%s%s%s --help' for more information.\n", program.name.c_str(),
                 c ? " " : "", c ? c->name.c_str() : "");
  };
  // With no words at all, the program help goes to standard error with status 2, whereas asked-for
  // help goes to standard output with 0.
  if (args.empty()) {
    std::fputs(ProgramHelp(program).c_str(), stderr);
    return 2;
  }
  const std::string& first = args[0];
  // "help COMMAND" shows that command's help; "help" with an unknown command is a usage error.
  if (first == "--help" || first == "-h" || first == "help") {
    const CommandSpec* about = nullptr;
    if (first == "help" && args.size() > 1)
      for (const CommandSpec& c : program.commands)
        if (c.name == args[1]) about = &c;
    if (first == "help" && args.size() > 1 && !about) {
      std::fprintf(stderr, "%s: unknown command '%s'\n", program.name.c_str(), args[1].c_str());
      try_help(nullptr);
      return 2;
    }
    std::fputs((about ? CommandHelp(program, *about) : ProgramHelp(program)).c_str(), stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("%s %s\n", program.name.c_str(), program.version.c_str());
    return 0;
  }
  const CommandSpec* command = nullptr;
  // The first word must equal a command's name exactly. A word that looks like an option is
  // reported as an unknown option rather than an unknown command.
  for (const CommandSpec& c : program.commands)
    if (c.name == first) command = &c;
  if (!command) {
    std::fprintf(stderr, "%s: unknown %s '%s'\n", program.name.c_str(),
                 LooksLikeOption(first) ? "option" : "command", first.c_str());
    try_help(nullptr);
    return 2;
  }
  auto parsed = ParseCommand(*command, {args.begin() + 1, args.end()});
  // Prints the message, the wrapped usage line and the hint to standard error, and returns 2. It
  // serves both parse errors and UsageErrors thrown by a running command.
  auto usage_error = [&](const UsageError& e) {
    std::fprintf(stderr, "%s %s: %s\n%s", program.name.c_str(), command->name.c_str(),
                 e.message.c_str(), WrapUsage("usage: ", UsageLine(program, *command)).c_str());
    try_help(command);
    return 2;
  };
  if (auto* e = std::get_if<UsageError>(&parsed)) return usage_error(*e);
  const Invocation& inv = std::get<Invocation>(parsed);
  if (inv.help) {
    std::fputs(CommandHelp(program, *command).c_str(), stdout);
    return 0;
  }
  // Runs after every started command, whether it returned or threw, before the status is returned;
  // parse errors never reach it.
  auto notices = [&] {
    if (program.report_notices) program.report_notices();
  };
  try {
    int status = 0;
    // Commands that open a database get a Session on the first argument. at(0) throws if there is
    // none, which ends in status 1 below.
    if (!command->opens_database) {
      status = command->run(nullptr, inv);
    } else {
      Session session;
      session.DbOpenDatabase(inv.arguments.at(0));
      status = command->run(&session, inv);
    }
    notices();
    return status;
  } catch (const UsageError& e) {
    notices();
    return usage_error(e);
  } catch (const std::exception& e) {
    notices();
    // Exception texts come from the engine in Windows-1250, so they are converted before printing.
    std::fprintf(stderr, "%s: %s\n", program.name.c_str(),
                 paradox::Win1250ToUtf8(e.what()).c_str());
    return 1;
  }
}

}  // namespace tablorix::cli
