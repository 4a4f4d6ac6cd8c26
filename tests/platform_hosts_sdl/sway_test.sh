#!/usr/bin/env bash
# End-to-end tests of the saver on Wayland: a headless sway of its own with
# two outputs, run as an ordinary user (sway refuses root: as root the test
# makes the user lanterna-sway for it). The saver's keys come from wtype;
# GTK's windows take theirs, and the pointer comes, from the virtual devices
# of INPUT_TOOL (GTK's key bindings do not match wtype's keys); screenshots
# come from grim.
#   sway_test.sh PROGRAM CASE [INPUT_TOOL]
# CASE: covers    both outputs show the picture's colours, and so does a
#                 third one added while the saver runs
#       key       a key ends the saver with status 0 within 2 s
#       noinput   without input it runs on for 10 s
#       swayidle  swayidle -w starts it after 1 s idle (in the background),
#                 and its next timeout still fires while the saver runs
#       earlyend  sway lives on when the saver ends within 0.2 s of its
#                 start, or while its start-up failure's message box is up
#       pointer   with a pointer on the seat (INPUT_TOOL, sway_input):
#                 its entering the saver's surfaces, motions without travel
#                 and moves within 4 pixels leave the saver running; a move
#                 beyond them or a button ends it with status 0 within 2 s
#       hung      with sway stopped (a compositor that answers nothing), SIGTERM
#                 ends the saver within 2 s, status 0, and left alone it ends
#                 within 8 s, status 1, saying why
#       box       the start-up failure's message box takes the keyboard's
#                 Return or Escape, and the saver then ends with status 1
#       dialog    the settings dialog (lanterna c) runs natively, centred on
#                 its output; keys change a slider and a check box, and Return
#                 saves them, Escape leaves the file as it was, byte for byte;
#                 its screenshot is left in the build folder (sway-dialog.png)
# Exit 77 (skipped) when sway, grim or wtype is missing.
set -euo pipefail
program="$(realpath "$1")"; case_="$2"; input_tool="${3:-}"
fail() { echo "sway test ($case_): $*" >&2; exit 1; }
for tool in sway swaymsg grim wtype swayidle convert; do
  command -v "$tool" >/dev/null || { echo "sway test: $tool is not installed; skipped"; exit 77; }
done

work="$(mktemp -d /tmp/lanterna-sway.XXXXXX)"
chmod 755 "$work"
pids=()
# A stopped sway and what started it, given back at the end: runuser stops
# itself when its child stops, and a SIGTERM to it after does not always reach
# sway, so sway is ended itself.
stopped=()
cleanup() {
  [ ${#stopped[@]} -eq 0 ] || kill -CONT "${stopped[@]}" 2>/dev/null || true
  [ ${#stopped[@]} -eq 0 ] || kill "${stopped[0]}" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

as=()
if [ "$(id -u)" -eq 0 ]; then
  id -u lanterna-sway >/dev/null 2>&1 || useradd -M -r -s /usr/sbin/nologin lanterna-sway
  as=(runuser -u lanterna-sway --)
fi
mkdir -m 700 "$work/runtime" "$work/home"
[ ${#as[@]} -gt 0 ] && chown lanterna-sway "$work/runtime" "$work/home"
# The program, its libraries and its data, where the test user can read them.
mkdir -p "$work/tree/bin"
cp "$program" "$work/tree/bin/"
[ -z "$input_tool" ] || cp "$input_tool" "$work/tree/bin/sway_input"
cp -r "$(dirname "$program")/../share" "$(dirname "$program")/../lib" "$work/tree/"
chmod -R a+rX "$work/tree"
printf 'output * bg #ff00ff solid_color\ndefault_border none\n' >"$work/config"
chmod 644 "$work/config"

# In a sanitizer build, SDL's Wayland back end and libwayland keep a few
# allocations past SDL_Quit, reported with stacks of two frames that no
# suppression can name; the leak check is off here, memory errors still stop it.
base=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" ASAN_OPTIONS=detect_leaks=0)
"${as[@]}" "${base[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$work/config" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  sock="$(ls "$work/runtime"/sway-ipc.* 2>/dev/null || true)"
  [ -n "$sock" ] && [ -S "$work/runtime/wayland-1" ] && break
  sleep 0.1
done
[ -n "$sock" ] || { cat "$work/sway.log" >&2; fail "sway did not start"; }
in_sway=("${as[@]}" "${base[@]}" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock")
"${in_sway[@]}" swaymsg create_output >/dev/null
"${in_sway[@]}" swaymsg output HEADLESS-1 mode 1024x768 pos 0 0 >/dev/null
"${in_sway[@]}" swaymsg output HEADLESS-2 mode 800x600 pos 1024 0 >/dev/null

saver() {  # starts the saver full screen; its pid in $saver_pid
  (cd "$work/home" && exec "${in_sway[@]}" "$work/tree/bin/lanterna" s) >"$work/home/saver.log" 2>&1 &
  saver_pid=$!; pids+=("$saver_pid")
}
# Waits until both outputs show the picture's colours: no pixel of sway's
# magenta background, and the night sky's dark blue in the top middle.
outputs=(HEADLESS-1 HEADLESS-2)
shows_picture() {
  for output in "${outputs[@]}"; do
    "${in_sway[@]}" grim -o "$output" "$work/home/$output.png" 2>/dev/null || return 1
    magenta="$(convert "$work/home/$output.png" -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
      -format '%[fx:mean]' info:)"
    [ "$magenta" = 0 ] || return 1
    read -r r g b <<<"$(convert "$work/home/$output.png" -gravity north -crop 8x8+0+8 +repage -resize 1x1 \
      -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
    [ "$b" -gt "$r" ] && [ "$b" -gt "$g" ] && [ "$b" -lt 160 ] || return 1
  done
}
still_runs() { kill -0 "$saver_pid" 2>/dev/null; }
wait_shown() {
  for _ in $(seq 50); do
    shows_picture && return 0
    still_runs || { cat "$work/home/saver.log" >&2; fail "the saver ended before ${outputs[*]} showed the picture"; }
    sleep 0.2
  done
  cat "$work/home/saver.log" >&2; fail "${outputs[*]} do not all show the picture"
}
# Fails unless the saver ends with status 0 within 2 s of the input ($1 says which).
ends_within_2s() {
  local start status=0
  start=$(date +%s%N)
  for _ in $(seq 100); do still_runs || break; sleep 0.02; done
  still_runs && fail "$1 did not end the saver within 2 s"
  wait "$saver_pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$work/home/saver.log" >&2; fail "$1: expected exit status 0, got $status"; }
  echo "$1: ended $(( ($(date +%s%N) - start) / 1000000 )) ms after the input was in"
}

# The virtual devices (sway_input): input_on starts them (--pointer W H,
# --keyboard; the seat has them from then on), input sends one command and
# waits until sway has dealt with it, input_off takes them away again.
input_on() {
  coproc INPUT { "${in_sway[@]}" "$work/tree/bin/sway_input" "$@"; }
  pids+=("$INPUT_PID")
  local reply=""; read -r -t 5 -u "${INPUT[0]}" reply || true
  [ "$reply" = ok ] || fail "the virtual devices did not start"
}
input() {
  local reply=""
  echo "$*" >&"${INPUT[1]}"; read -r -t 5 -u "${INPUT[0]}" reply || true
  [ "$reply" = ok ] || fail "the virtual devices did not take \"$*\""
}
input_off() {
  local pid="$INPUT_PID"
  eval "exec ${INPUT[1]}>&-"; wait "$pid" || true
}
# Sway's focused window when it is titled $1, else nothing: its id, shell,
# whether it floats, its content's place in the layout and its output's.
focused_window() {
  "${in_sway[@]}" swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node, output):
    if node.get("type") == "output": output = node["rect"]
    if node.get("focused") and node.get("name") == sys.argv[1]:
        r, w = node["rect"], node["window_rect"]
        print(node["id"], node.get("shell"), node["type"], r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"],
              output["x"], output["y"], output["width"], output["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []): walk(child, output)
walk(json.load(sys.stdin), None)' "$1"
}

case "$case_" in
  covers)
    saver; wait_shown
    # An output plugged in while it runs is covered too.
    "${in_sway[@]}" swaymsg create_output >/dev/null
    "${in_sway[@]}" swaymsg output HEADLESS-3 mode 640x480 pos 1824 0 >/dev/null
    outputs+=(HEADLESS-3); wait_shown
    ;;
  key)
    saver; wait_shown
    "${in_sway[@]}" wtype -s 700 a   # this wtype needs the delay before its first key
    ends_within_2s "a key"
    ;;
  noinput)
    saver; wait_shown
    sleep 10
    still_runs || { cat "$work/home/saver.log" >&2; fail "it ended without input"; }
    ;;
  swayidle)
    "${in_sway[@]}" swayidle -w timeout 1 "cd '$work/home' && '$work/tree/bin/lanterna' s >'$work/home/saver.log' 2>&1 &" \
      timeout 3 "touch '$work/home/idle-3'" >"$work/swayidle.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do pgrep -f "^$work/tree/bin/lanterna s" >/dev/null && break; sleep 0.1; done
    saver_pid="$(pgrep -f "^$work/tree/bin/lanterna s" || true)"
    [ -n "$saver_pid" ] || { cat "$work/swayidle.log" >&2; fail "swayidle did not start the saver"; }
    pids+=("$saver_pid")
    wait_shown
    for _ in $(seq 50); do [ -e "$work/home/idle-3" ] && break; sleep 0.1; done
    [ -e "$work/home/idle-3" ] || fail "the 3 s timeout did not fire while the saver ran (is idle inhibited?)"
    still_runs || fail "the saver ended before the 3 s timeout"
    ;;
  earlyend)
    sway_pid="$(pgrep -n -x sway -U "$(stat -c %U "$work/runtime")")"
    for delay in 0.1 0.15 0.2 0.1 0.15 0.2; do
      saver; sleep "$delay"; pkill -TERM -P "$saver_pid" 2>/dev/null || kill -TERM "$saver_pid"
      wait "$saver_pid" 2>/dev/null || true; sleep 0.3
      kill -0 "$sway_pid" 2>/dev/null || fail "sway went down when the saver ended $delay s after its start"
    done
    printf 'BMx' >"$work/home/LANTERNA.BMP"   # a picture it cannot show: a message box
    in_sway+=(LANTERNA_WINDIR="$work/home" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
    saver
    # (The whole tree is read first: grep -q would end the pipe early, and
    # swaymsg's broken pipe fail the pipeline.)
    box_up() { [[ "$("${in_sway[@]}" swaymsg -t get_tree)" == *'"name": "Lanterna:Error"'* ]]; }
    for _ in $(seq 50); do box_up && break; sleep 0.1; done
    box_up || fail "no message box came"
    pkill -TERM -P "$saver_pid" 2>/dev/null || kill -TERM "$saver_pid"
    wait "$saver_pid" 2>/dev/null || true; sleep 0.5
    kill -0 "$sway_pid" 2>/dev/null || fail "sway went down when the message box closed"
    ;;
  hung)
    # This test's own sway: other runs may have theirs under the same user.
    if [ ${#as[@]} -gt 0 ]; then stopped=("$(pgrep -x sway -P "${pids[0]}")" "${pids[0]}"); else stopped=("${pids[0]}"); fi
    [ -n "${stopped[0]}" ] || fail "sway's process is not found"
    kill -STOP "${stopped[0]}"
    saver; sleep 1   # well into its first request to sway
    pkill -TERM -P "$saver_pid" 2>/dev/null || kill -TERM "$saver_pid"
    ends_within_2s "SIGTERM"
    saver
    for _ in $(seq 400); do still_runs || break; sleep 0.02; done   # its 5 s bound and a margin
    still_runs && fail "left alone, it still waits for sway after 8 s"
    status=0; wait "$saver_pid" || status=$?
    [ "$status" -eq 1 ] || { cat "$work/home/saver.log" >&2; fail "left alone: expected exit status 1, got $status"; }
    grep -q 'the Wayland compositor did not answer within 5 s' "$work/home/saver.log" ||
      { cat "$work/home/saver.log" >&2; fail "left alone: the reason is not on standard error"; }
    ;;
  pointer)
    [ -x "$work/tree/bin/sway_input" ] || fail "no input tool given"
    # Where the pointer rests (or "late": a pointer plugged in while the saver
    # runs), what must leave the saver running, one step after the other,
    # and what ends it. The layout is 1024 x 768 with 800 x 600 on its right.
    while IFS='|' read -r rest harmless ending; do
      [ "$rest" = late ] || { input_on --pointer 1824 768; input to $rest; }
      saver; wait_shown
      [ "$rest" = late ] && input_on --pointer 1824 768
      sleep 0.5   # the pointer's entering the surfaces, seen by now
      still_runs || { cat "$work/home/saver.log" >&2; fail "resting at $rest: the pointer's entering ended it"; }
      IFS=';' read -ra steps <<<"$harmless"
      for step in "${steps[@]}"; do
        input $step; sleep 0.3
        still_runs || { cat "$work/home/saver.log" >&2; fail "resting at $rest: \"$step\" ended it"; }
      done
      input $ending
      ends_within_2s "resting at $rest, \"$ending\""
      input_off
    done <<'ROWS'
500 400|by 0 0;to 500 400;by 2 2|by 1 0
1021 300|by 4 0|click left
1400 300|by -2 -2;by 0 4|press right
late|by 0 0;by 1 -3|click middle
ROWS
    ;;
  box)
    [ -x "$work/tree/bin/sway_input" ] || fail "no input tool given"
    sway_pid="$(pgrep -n -x sway -U "$(stat -c %U "$work/runtime")")"
    printf 'BMx' >"$work/home/LANTERNA.BMP"   # a picture it cannot show: a message box
    in_sway+=(LANTERNA_WINDIR="$work/home" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1)
    input_on --keyboard
    for key in Return Escape; do
      saver
      for _ in $(seq 50); do [ -n "$(focused_window Lanterna:Error)" ] && break; sleep 0.1; done
      [ -n "$(focused_window Lanterna:Error)" ] || { cat "$work/home/saver.log" >&2; fail "no message box has the focus"; }
      input key "$key"
      for _ in $(seq 100); do still_runs || break; sleep 0.02; done
      still_runs && fail "$key did not close the message box within 2 s"
      status=0; wait "$saver_pid" || status=$?
      [ "$status" -eq 1 ] || { cat "$work/home/saver.log" >&2; fail "after $key: expected exit status 1, got $status"; }
      grep -q 'LANTERNA.BMP is 3 bytes long' "$work/home/saver.log" || fail "after $key: the reason is not on standard error"
      kill -0 "$sway_pid" 2>/dev/null || fail "sway went down when $key closed the message box"
    done
    input_off
    ;;
  dialog)
    [ -x "$work/tree/bin/sway_input" ] || fail "no input tool given"
    in_sway+=(LANTERNA_WINDIR="$work/home" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=wayland LANG=C.UTF-8
              LANTERNA_DIALOG_GEOMETRY="$work/home/geometry")
    input_on --keyboard
    dialog() {  # lanterna c, until its window has the focus; its place in $shown
      rm -f "$work/home/geometry"
      (cd "$work/home" && exec "${in_sway[@]}" "$work/tree/bin/lanterna" c) >"$work/home/saver.log" 2>&1 &
      saver_pid=$!; pids+=("$saver_pid")
      shown=""
      for _ in $(seq 100); do
        [ -e "$work/home/geometry" ] && shown="$(focused_window 'Lanterna screen saver')" && [ -n "$shown" ] && break
        still_runs || { cat "$work/home/saver.log" >&2; fail "lanterna c ended before its dialog showed"; }
        sleep 0.1
      done
      [ -n "$shown" ] || { cat "$work/home/saver.log" >&2; fail "the dialog did not get the focus"; }
    }
    keys() { for key in "$@"; do input key "$key"; done; }
    closed() {  # $1: how; lanterna c must end with status 0
      local status=0
      for _ in $(seq 100); do still_runs || break; sleep 0.05; done
      still_runs && fail "$1 did not close the dialog"
      wait "$saver_pid" || status=$?
      [ "$status" -eq 0 ] || { cat "$work/home/saver.log" >&2; fail "$1: expected exit status 0, got $status"; }
    }

    dialog
    read -r _ shell kind x y width height ox oy owidth oheight <<<"$shown"
    read -r _ _ _ fixed_width fixed_height < <(grep '^dialog ' "$work/home/geometry")
    [ "$shell" = xdg_shell ] || fail "the dialog is not a native Wayland window (shell $shell)"
    [ "$kind" = floating_con ] || fail "the dialog is tiled ($kind), not a window of its own size"
    [ "$width $height" = "$fixed_width $fixed_height" ] ||
      fail "the dialog is $width x $height, its controls need $fixed_width x $fixed_height"
    dx=$(( 2 * x + width - 2 * ox - owidth )); dy=$(( 2 * y + height - 2 * oy - oheight ))
    [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] ||
      fail "the dialog at $x,$y ($width x $height) is not centred on its output ($owidth x $oheight at $ox,$oy)"
    "${in_sway[@]}" grim -g "$x,$y ${width}x$height" "$work/home/dialog.png"
    cp "$work/home/dialog.png" "$(dirname "$program")/../sway-dialog.png" 2>/dev/null || true
    # From OK, the first focus: eight tabs to the snowfall slider, its end
    # less three steps, three tabs on to the frame rate's box, ticked.
    keys Tab Tab Tab Tab Tab Tab Tab Tab End Left Left Left Tab Tab Tab space Return
    closed Return
    [ -e "$work/home/Lanterna.ini" ] || fail "Return saved no settings file"
    python3 - "$work/home/Lanterna.ini" "$work/home" <<'PY' || fail "Return saved other settings"
import struct, sys
data = open(sys.argv[1], "rb").read()
record = data[82:]
got = {
    "size": len(data), "end of header": data[80:82],
    "version": record[0:4], "format": record[12:17],
    "play music": record[4], "snow": struct.unpack("<i", record[8:12])[0], "frame rate": record[273],
    "speed, wait, settling": struct.unpack("<iIi", record[632:644]),
    "picture": record[338:594].split(b"\0")[0].decode(),
}
want = {
    "size": 726, "end of header": b"\x1a\x00",
    "version": b"\xcd\xcc\xcc\x3f", "format": b"0801\0",
    "play music": 1, "snow": 97, "frame rate": 1,
    "speed, wait, settling": (50, 0, 75),
    "picture": sys.argv[2] + "\\LANTERNA.BMP",
}
wrong = [f"{name}: expected {want[name]!r}, got {got[name]!r}" for name in want if got[name] != want[name]]
print("\n".join(wrong), file=sys.stderr)
sys.exit(1 if wrong else 0)
PY

    # Escape after changes to the music's box and the speed slider.
    cp "$work/home/Lanterna.ini" "$work/home/before.ini"
    dialog
    keys Tab Tab Tab space Tab Tab Tab Tab Tab Tab End Escape
    closed Escape
    cmp "$work/home/before.ini" "$work/home/Lanterna.ini" || fail "Escape changed the settings file"
    input_off
    ;;
  *) fail "unknown case" ;;
esac
echo "sway test ($case_): passed"
