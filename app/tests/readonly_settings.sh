#!/usr/bin/env bash
# Runs readonly_settings_test as a program installed in a folder its user cannot write: the test
# binary is copied into a read-only folder and started twice (two starts of the program), as an
# unprivileged user when we are root (root writes anywhere).
# usage: readonly_settings.sh TEST_BINARY
set -euo pipefail
binary="$1"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "readonly settings test: setpriv is missing" >&2; exit 1; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# Once with nothing beside the program, once with a settings file there that cannot be written
# (left by a copy that once ran from a writable folder).
for beside in none read-only; do
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work/usr" "$work/home"
  mkdir -p "$work/usr/bin" "$work/home"
  cp "$binary" "$work/usr/bin/readonly_settings_test"
  if [ "$beside" = read-only ]; then
    printf '[Database]\r\nPath=/nowhere\r\n[frm_AdatbazisNyit]\r\nLeft=1\r\nTop=1\r\n' \
      >"$work/usr/bin/Vintrel.ini"
    chmod 444 "$work/usr/bin/Vintrel.ini"
  fi
  chmod 555 "$work/usr/bin"
  [ ${#as_user[@]} -gt 0 ] && chown -R 65534:65534 "$work/home"
  for start in firstStart secondStart; do
    echo "== $start, settings file beside the program: $beside"
    env -i PATH="$PATH" HOME="$work/home" QT_QPA_PLATFORM=offscreen \
      "${as_user[@]}" "$work/usr/bin/readonly_settings_test" "$start"
  done
  # Nothing was written beside the program.
  leftover="$(ls -A "$work/usr/bin" | grep -v -e '^readonly_settings_test$' -e '^Vintrel.ini$' || true)"
  [ -z "$leftover" ] || { echo "written beside the program: $leftover" >&2; exit 1; }
done
