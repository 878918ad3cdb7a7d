#!/usr/bin/env bash
# The main window keeps its place over restarts on a real X server with a window manager: the
# program is started six times (a first start, where it is moved, and five restarts) under Xvfb
# and openbox, closed each time through the window manager (Alt+F4), and it must come back where
# it was left. With SHOTS_DIR, a picture of the screen is taken at each start.
# usage: placement_restarts.sh TABLORIX TABLORIX_CLI SCREEN_GRAB [SHOTS_DIR]
set -euo pipefail
tablorix="$1" cli="$2" grab="$3" shots="${4:-}"
for tool in xvfb-run Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "placement test: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home"
cp "$tablorix" "$work/bin/tablorix"
"$cli" demo "$work/demo" >/dev/null
[ -n "$shots" ] && mkdir -p "$shots"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
work="$1" grab="$2" shots="$3"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
# The window manager is up once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }
# The main window's frame once the window manager has framed it and it stands still.
settled_frame() {
  local id="$1" last="" now
  for _ in $(seq 60); do
    if xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
      now="$(xwininfo -frame -id "$id" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x","y" "w"x"h}')"
      [ -n "$last" ] && [ "$now" = "$last" ] && { echo "$now"; return; }
      last="$now"
    fi
    sleep 0.3
  done
  echo "$last"
}
first=""
for run in 0 1 2 3 4 5; do
  "$work/bin/tablorix" "$work/demo" >/dev/null 2>&1 &
  app=$!
  id="$(timeout 60 xdotool search --sync --onlyvisible --name '^Tablorix$' | head -1)"
  [ -n "$id" ] || { echo "run $run: no main window" >&2; exit 1; }
  settled_frame "$id" >/dev/null
  # The caption is the program's own, without the application title appended to it.
  title="$(xprop -id "$id" _NET_WM_NAME | sed -e 's/^[^"]*"//' -e 's/"$//')"
  [ "$title" = "Tablorix" ] || { echo "run $run: caption \"$title\"" >&2; exit 1; }
  # The user drags the window somewhere at the first start; from then on it must stay there.
  [ "$run" = 0 ] && xdotool windowmove --sync "$id" 240 130
  frame="$(settled_frame "$id")"
  echo "run $run: frame at $frame"
  # The picture after the splash has faded.
  [ -n "$shots" ] && { sleep 2.5; "$grab" "$shots/restart-$run.png"; }
  if [ -z "$first" ]; then first="$frame"; elif [ "$frame" != "$first" ]; then
    echo "run $run: the window moved from $first to $frame" >&2; exit 1
  fi
  xdotool windowactivate --sync "$id" key alt+F4
  timeout 60 tail --pid="$app" -f /dev/null || { echo "run $run: the program did not close" >&2; exit 1; }
done
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh" "$work" "$grab" "$shots"
grep -A4 '^\[frm_Main\]' "$work/bin/Vintrel.ini"
