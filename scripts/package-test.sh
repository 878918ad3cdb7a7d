#!/usr/bin/env bash
# Builds the Debian package from the default build folder, installs it and proves the installed
# copy: the desktop program starts on the demo database (offscreen, then on a virtual X server
# with its own icon), the command-line companion reads a fixture, and the desktop entry and the
# AppStream file pass their validators.
#
# The package goes into the machine (dpkg -i, then apt-get -f install for what it lacks) when we
# are root under CI or with TABLORIX_PACKAGE_INSTALL=system; otherwise it is unpacked into a
# scratch root and its dependencies are checked against the installed packages.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/default"
failures=0
passes=0
pass() { echo "ok: $*"; passes=$((passes + 1)); }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# The programs, the icons and the generated pages come from the build the tests ran on.
cmake --preset default -S "$here" >/dev/null
cmake --build "$build"
rm -f "$build"/tablorix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/tablorix_*.deb)"
echo "package: $deb"

work="$(mktemp -d)"
gui_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- The dependencies come from the linked libraries ------------------------------------------
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libqscintilla2-qt6-15 \
           libsqlite3-0 libxlsxwriter4; do
  check "Depends names $lib" grep -q "\b$lib\b" <<<"$depends"
done

# --- Install ------------------------------------------------------------------------------------
if [ "$(id -u)" -eq 0 ] && { [ "${CI:-}" = true ] || [ "${TABLORIX_PACKAGE_INSTALL:-}" = system ]; }; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg -i "$deb"; then
    apt-get -f install -y -qq
  fi
  check "dpkg reports the package installed" \
    sh -c "dpkg-query -W -f='\${Status}' tablorix | grep -q 'install ok installed'"
  root=""
  # dpkg's triggers have registered the Paradox table type with the system's MIME database.
  check "the system's MIME database knows *.db" \
    grep -q '^[0-9]*:application/x-paradox-table:\*\.db$' /usr/share/mime/globs2
else
  root="$work/root"
  dpkg-deb -x "$deb" "$root"
  # What the machine would have to install first: every dependency must be here already.
  missing=""
  for dep in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/ //g'); do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $dep"
  done
  check "every dependency is an installed package (missing:${missing:- none})" test -z "$missing"
  # The package's MIME type, compiled next to Debian's own database.
  mkdir -p "$work/mime/packages"
  cp /usr/share/mime/packages/freedesktop.org.xml "$root/usr/share/mime/packages/"*.xml \
     "$work/mime/packages/"
  check "update-mime-database compiles the Paradox table type" \
    update-mime-database "$work/mime"
  check "the compiled MIME database knows *.db" \
    grep -q '^[0-9]*:application/x-paradox-table:\*\.db$' "$work/mime/globs2"
fi
prefix="$root/usr"

# --- What was installed -------------------------------------------------------------------------
for f in bin/tablorix bin/tablorix-cli share/applications/org.tablorix.tablorix.desktop \
         share/metainfo/org.tablorix.tablorix.metainfo.xml \
         share/mime/packages/org.tablorix.tablorix.xml \
         share/icons/hicolor/scalable/apps/org.tablorix.tablorix.svg \
         share/icons/hicolor/48x48/apps/org.tablorix.tablorix.png \
         share/icons/hicolor/256x256/apps/org.tablorix.tablorix.png \
         share/man/man1/tablorix-cli.1.gz share/bash-completion/completions/tablorix-cli \
         share/doc/tablorix/README.md share/doc/tablorix/copyright; do
  check "installed $f" test -s "$prefix/$f"
done
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$prefix/share/applications/org.tablorix.tablorix.desktop"
check "appstreamcli accepts the AppStream file" \
  appstreamcli validate --no-net "$prefix/share/metainfo/org.tablorix.tablorix.metainfo.xml"
# The desktop entry names the installed icon and program.
desktop="$prefix/share/applications/org.tablorix.tablorix.desktop"
check "the desktop entry's icon is installed" grep -qx 'Icon=org.tablorix.tablorix' "$desktop"
check "the desktop entry starts the installed program" grep -qx 'Exec=tablorix %f' "$desktop"

# The manual page renders without a warning; the completion loads into bash for tablorix-cli.
check "the manual page renders cleanly" sh -c \
  "zcat '$prefix/share/man/man1/tablorix-cli.1.gz' | groff -man -ww -z 2>&1 | (! grep .)"
check "the bash completion is for tablorix-cli" bash -c \
  "source /usr/share/bash-completion/bash_completion &&
   source '$prefix/share/bash-completion/completions/tablorix-cli' && complete -p tablorix-cli"
if [ -z "$root" ]; then
  check "man finds the installed manual page" sh -c "man -w tablorix-cli | grep -q '^/usr/share/man'"
fi

# --- The command-line companion on a fixture ----------------------------------------------------
cli="$prefix/bin/tablorix-cli"
cp -r "$here/engine/tests/data/paradox/fields" "$work/fields"
check "tablorix-cli lists the fixture's tables" \
  sh -c "'$cli' tables '$work/fields' | grep -qx long"
check "tablorix-cli describes a fixture table" \
  sh -c "'$cli' describe '$work/fields' long | grep -q '3 records'"
for table in long memo date7 logical; do
  check "installed and built tablorix-cli dump $table alike" \
    cmp -s <("$cli" dump "$work/fields" "$table" --format=jsonl) \
           <("$build/cli/tablorix-cli" dump "$work/fields" "$table" --format=jsonl)
done
check "installed tablorix-cli --version is the package's" \
  test "$("$cli" --version)" = "tablorix-cli $(dpkg-deb -f "$deb" Version)"
check "tablorix-cli runs SQL" \
  sh -c "'$cli' sql '$work/fields' 'SELECT COUNT(*) AS n FROM long' --format=csv | tr -d '\\r' | tail -1 | grep -qx 3"

# --- The desktop program on the demo database ---------------------------------------------------
# It runs as a user would: unprivileged (nobody, when we are root), its settings in a scratch
# home, the installed program's folder not writable for it.
"$cli" demo "$work/demo" >/dev/null
mkdir -p -m 700 "$work/home"
chmod 755 "$work"
as_user=(env)
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$work/home" "$work/demo"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env)
fi
as_user+=(HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home")
# Qt's notes about what the offscreen platform cannot do are no errors.
no_errors() { ! grep -v -e 'This plugin does not support' "$1" | grep -q .; }

"${as_user[@]}" QT_QPA_PLATFORM=offscreen "$prefix/bin/tablorix" "$work/demo/VEVOK.DB" \
  2>"$work/offscreen.err" &
gui_pid=$!
sleep 3
check "installed tablorix runs offscreen on the demo database" kill -0 "$gui_pid"
kill "$gui_pid" 2>/dev/null || true
wait "$gui_pid" 2>/dev/null || true
gui_pid=""
check "installed tablorix printed no error offscreen" no_errors "$work/offscreen.err"
sed 's/^/  offscreen: /' "$work/offscreen.err" | sort -u | head -5

# On a virtual X server the main window is mapped with the program's own icon and class, and
# closed like a window manager closes it, the program ends and keeps the demo database as the
# one to open next time.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
"${as_user[@]}" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$prefix/bin/tablorix" \
  "$work/demo/VEVOK.DB" 2>"$work/xcb.err" &
gui_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xwininfo -root -tree 2>/dev/null | grep -m1 '"Tablorix' | awk '{print $1}' || true)"
  [ -n "$window" ] && break
  sleep 0.2
done
check "the installed program's main window is mapped on X" test -n "$window"
if [ -n "$window" ]; then
  props="$(xprop -id "$window" WM_CLASS _NET_WM_ICON 2>/dev/null | head -c 2000 || true)"
  check "the main window carries the program's icon (_NET_WM_ICON)" \
    grep -q '_NET_WM_ICON(CARDINAL) = ' <<<"$props"
  check "the main window's class is the desktop entry's StartupWMClass" \
    grep -q "\"$(sed -n 's/^StartupWMClass=//p' "$desktop")\"" <<<"$props"
  sleep 2  # the splash picture fades first
  python3 "$here/scripts/x11-close.py" "$window"
  status=timeout
  for _ in $(seq 100); do
    if ! kill -0 "$gui_pid" 2>/dev/null; then
      status=0
      wait "$gui_pid" || status=$?
      break
    fi
    sleep 0.2
  done
  check "installed tablorix ends when its main window is closed (status $status)" \
    test "$status" = 0
  gui_pid=""
  ini="$(ls "$work/home/config/Vintrel/Vintrel.ini" "$prefix/bin/Vintrel.ini" 2>/dev/null | head -1 || true)"
  check "its settings keep the demo database (${ini:-no settings file})" \
    grep -qx "Path=$work/demo"$'\r' "${ini:-/dev/null}"  # the settings file has CR LF lines
fi
check "installed tablorix printed no error on X" no_errors "$work/xcb.err"
sed 's/^/  xcb: /' "$work/xcb.err" | sort -u | head -5

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
