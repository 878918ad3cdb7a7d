#!/usr/bin/env bash
# tablorix-cli's help, manual page and bash completion tell one story: every command and option
# that --help shows is in the manual page and is offered by the completion, and nothing more.
# The completion runs in a real bash with bash-completion loaded, as a user's shell runs it.
# usage: docs_test.sh TABLORIX-CLI MANUAL-PAGE COMPLETION-SCRIPT
set -uo pipefail
cli="$1" man_page="$2" completion="$3"
failures=0
passes=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
same() {  # same WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passes=$((passes + 1))
  else
    fail "$1"
    diff <(tr ' ' '\n' <<<"$2") <(tr ' ' '\n' <<<"$3") | sed 's/^/    /'
  fi
}
words() { tr -s ' \n' '\n\n' | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'; }

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "FAILED: $bash_completion missing (Debian bash-completion)"; exit 1; }
command -v groff >/dev/null || { echo "FAILED: groff missing (Debian groff-base)"; exit 1; }

# The words the completion offers for a command line whose last word is being typed.
complete_line() {
  PATH="$(dirname "$cli"):$PATH" bash -c '
    COMP_WORDBREAKS=$(printf " \t\n\"\047><=;|&(:")  # as in an interactive shell
    source "$1"; source "$2"; shift 2
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE=""  # the typed line: "=" stands against the words beside it
    for w in "$@"; do
      [[ -z $COMP_LINE || $w == "=" || $last == "=" ]] && COMP_LINE+=$w || COMP_LINE+=" $w"
      last=$w
    done
    COMP_POINT=${#COMP_LINE}
    _tablorix_cli tablorix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completion" "$@"
}

# The lines of one section ("Commands:", "Options:") of a help text, up to the next blank line.
section() { awk -v s="$1" '$0 == s {on = 1; next} on && /^$/ {exit} on'; }
# "  --format=csv|jsonl  the ..." -> "--format"; "  -h, --help ..." -> "-h --help".
option_names() {
  sed -E 's/^  //; s/  .*//' | awk -F', ' '{for (i = 1; i <= NF; i++) {sub(/[= ].*/, "", $i); print $i}}'
}

help="$("$cli" --help)" || fail "--help exits 0"
commands="$(section "Commands:" <<<"$help" | awk '{print $1}' | words)"
[ -n "$commands" ] || fail "--help lists commands"
same "completion offers the commands --help lists" "$(words <<<"$commands --help --version")" \
  "$(complete_line tablorix-cli "" | words)"

manual="$(groff -man -Tascii -P-cbou "$man_page" 2>&1)"
version="$("$cli" --version)"
grep -q "^tablorix-cli [0-9]*\.[0-9]*\.[0-9]*$" <<<"$version" || fail "--version: $version"
grep -q "${version#tablorix-cli }" <<<"$(head -5 <<<"$manual"; tail -3 <<<"$manual")" ||
  fail "the manual page is of version ${version#tablorix-cli }"

flat() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
for cmd in $commands; do
  h="$("$cli" "$cmd" --help)" || fail "$cmd --help exits 0"
  usage="$(sed -n '1,/^$/p' <<<"$h" | sed 's/^usage: //' | flat)"
  opts="$(section "Options:" <<<"$h" | option_names | words)"
  grep -q -- "--help" <<<"$opts" || fail "$cmd --help lists --help"
  # The manual shows the same usage line and the same options under the command's heading.
  grep -qF -- "$usage" <<<"$(flat <<<"$manual")" || fail "the manual page has '$usage'"
  man_section="$(awk -v c="   $cmd" '$0 == c {on = 1; next} on && /^ {0,3}[^ ]/ {exit} on' <<<"$manual")"
  man_opts="$(grep -E '^       -' <<<"$man_section" | sed -E 's/^ +//; s/ .*//; s/=.*//')"
  same "the manual's options of $cmd are --help's" \
    "$(grep -v -x -e -h -e --help <<<"$(tr ' ' '\n' <<<"$opts")" | words)" "$(words <<<"$man_opts")"
  # The completion offers the same options ("--format=" for one that takes a value).
  same "completion offers the options of $cmd --help" "$opts" \
    "$( (complete_line tablorix-cli "$cmd" -; echo -h) | sed 's/=$//' | words)"
  # A choice option completes to the choices --help shows.
  while read -r name choices; do
    # A choice "|" itself shows as the last of "a|b||".
    choices="$(sed 's/||$/|PIPE/' <<<"$choices" | tr '|' ' ' | sed 's/PIPE/|/')"
    same "completion offers $cmd $name's choices" "$(words <<<"$choices")" \
      "$(complete_line tablorix-cli "$cmd" "$name" = "" | words)"
  done < <(section "Options:" <<<"$h" | sed -nE 's/^  (--[a-z-]+)=([^ ]*\|[^ ]*) .*/\1 \2/p')
  # An unknown option is refused with a clear message and status 2.
  err="$("$cli" "$cmd" /nonexistent --no-such-option 2>&1 >/dev/null)"
  status=$?
  [ "$status" -eq 2 ] || fail "$cmd --no-such-option exits 2 (got $status)"
  grep -q "unknown option '--no-such-option'" <<<"$err" || fail "$cmd names the unknown option: $err"
done

# Arguments complete by their kind: a table of the directory given first.
demo="$(mktemp -d)"
trap 'rm -rf "$demo"' EXIT
"$cli" demo "$demo" >/dev/null
same "completion offers the directory's tables" "$("$cli" tables "$demo" | words)" \
  "$(complete_line tablorix-cli dump "$demo" "" | words)"
same "completion offers a table after a flag" "VEVOK" \
  "$(complete_line tablorix-cli describe --json "$demo" V | words)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
