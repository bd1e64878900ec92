#!/usr/bin/env bash
# Chat and statbox in the client's window against the test zone: the player types a chat line with real key
# events and sends it, the zone hears it and its first pilot answers with a line holding a link; the screenshot
# shows the two lines at the bottom left and the statbox, opened in its second mode, at the top left; the next
# mode is drawn too, and a click on the answer's link hands the address to the system's opener (here a stand-in
# `xdg-open` that writes it down). Then Ctrl+V pastes what another program holds on the clipboard into the chat
# line: it is drawn there, and Enter sends the line to the zone. All the while the chat log goes to a named pipe that
# its reader has stopped reading (it is full): the game goes on, the log says lines are left out and, once the
# interrupt has ended the program, how many. Arguments: the program, the test zone program,
# the folder for the screenshot, the program that holds a text on the clipboard. Needs an X server (the test
# command's Xvfb), ImageMagick and xdotool; without them it reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
clipboard_holder="$4"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

work=$(mktemp -d)
zone_pid=""
client_pid=""
holder_pid=""
cleanup() {
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
    zone_test_cleanup
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- zone:"; cat "$work/zone.out"
    echo "--- client log:"; find "$work/home" -name quellix.log -exec cat {} \; 2>/dev/null
    echo "--- client output:"; tail -n 40 "$work/client.out"
    exit 1
}
wait_for_zone() {
    for _ in $(seq 1 $(( $2 * 20 ))); do
        grep -q "^$1" "$work/zone.out" && return 0
        sleep 0.05
    done
    return 1
}
# The share of near-white pixels (the chat's text; not the blue walls or the ships) in a rectangle of the window.
white_share() {
    convert "$1" -crop "800x600+$(( width / 2 - 400 ))+$(( height / 2 - 300 ))" +repage -crop "$2" +repage \
        -separate -evaluate-sequence min -threshold 50% -format "%[fx:mean]" info:
}

# The opener the program finds first: it writes the address it was given.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$1" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# The chat log's pipe: this script holds it open and reads nothing, and it is filled to the brim.
mkfifo "$work/chat.fifo"
exec 7<>"$work/chat.fifo"
dd if=/dev/zero of="$work/chat.fifo" bs=4096 count=4096 oflag=nonblock 2>/dev/null

start_test_zone 300
mkdir -p "$work/home"
PATH="$work/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home" QUELLIX_CHAT_LOG="$work/chat.fifo" "$program" \
    -u Pilot -p secret --ip 127.0.0.1 --port "$port" >"$work/client.out" 2>&1 7<&- &
client_pid=$!
wait_for_zone "playing" 60 || fail "the own ship never reported its position"
sleep 1

window=$(xdotool search --sync --name "Quellix" | head -1)
[ -n "$window" ] || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Typed text opens the chat line (no key is bound to chat); Enter sends it.
xdotool type --delay 60 "hello zone"
xdotool key Return
wait_for_zone "chat hello zone" 20 || fail "the zone never heard the chat line"
# The statbox's cycle key: its second mode (points), then the third.
sleep 1.5
xdotool key F2
sleep 1

shot="$shots/window_chat.png"
mkdir -p "$shots"
import -window root "$shot" || fail "no screenshot"
read -r width height < <(identify -format "%w %h" "$shot")
xdotool key F2
sleep 0.5
import -window root "$work/next_mode.png" || fail "no second screenshot"

# The answer is the newest line, at the bottom (y 586 to 598): "Wingman> " from x 26, its text from x 98, the link
# from its 17th byte on (x 234 to 418).
left=$(( width / 2 - 400 ))
top=$(( height / 2 - 300 ))
xdotool mousemove $(( left + 300 )) $(( top + 592 ))
sleep 0.3
xdotool click 1
for _ in $(seq 1 100); do
    [ -s "$work/opened" ] && break
    sleep 0.05
done

answer=$(lit_share "$shot" "320x12+98+586")
echoed=$(lit_share "$shot" "80x12+98+574")
above=$(lit_share "$shot" "320x60+98+500")
statbox=$(lit_share "$shot" "120x50+4+4")
next=$(lit_share "$work/next_mode.png" "120x50+4+4")
echo "lit shares: answer $answer, own line $echoed, above the chat $above, statbox $statbox, next mode $next"
# The star field alone lights about 0.1% of a region; a line of text some 10 to 20%, the statbox's few short lines
# some 5%.
at_least "$answer" 0.05 || fail "no answer drawn at the bottom of the chat"
at_least "$echoed" 0.05 || fail "the own line is not drawn above the answer"
at_least "$statbox" 0.025 || fail "no statbox at the top left"
at_least "$next" 0.025 || fail "no statbox in the next mode"
[ "$(cat "$work/opened" 2>/dev/null)" = "http://example.com/zone" ] || fail "the link was not opened: $(cat "$work/opened" 2>/dev/null)"

# Ctrl+V: another program holds a text on the clipboard; the player types the start of a line and pastes the rest.
"$clipboard_holder" "pasted from the clipboard" >"$work/holder.out" 2>&1 &
holder_pid=$!
for _ in $(seq 1 100); do
    grep -q "^holding" "$work/holder.out" && break
    sleep 0.05
done
grep -q "^holding" "$work/holder.out" || fail "nothing holds the clipboard: $(cat "$work/holder.out")"
xdotool type --delay 60 "so "
sleep 0.5
import -window root "$work/typed.png" || fail "no screenshot of the typed line"
xdotool key ctrl+v
sleep 0.5
import -window root "$shots/window_paste.png" || fail "no screenshot of the pasted line"
# The chat line is the bottom row; what was typed ("so ") ends before x 30, the paste follows it.
typed=$(white_share "$work/typed.png" "200x12+30+587")
pasted=$(white_share "$shots/window_paste.png" "200x12+30+587")
echo "text on the chat line after the typed start: before the paste $typed, after it $pasted"
at_least "$pasted" "$(awk -v t="$typed" 'BEGIN { print t + 0.05 }')" || fail "the pasted text is not drawn on the chat line"
xdotool key Return
wait_for_zone "chat so pasted from the clipboard" 20 || fail "the zone never heard the pasted line"
kill "$holder_pid" 2>/dev/null
holder_pid=""

close_program "$client_pid" INT || fail "the program did not end after the interrupt"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
log="$work/home/Zorvane Quellix/quellix.log"
grep -qF "The chat log $work/chat.fifo is not read as fast as it is written" "$log" \
    || fail "the log does not say that chat lines are left out"
grep -qE "\] [0-9]+ lines were left out of the chat log $work/chat.fifo while its reader did not keep up" "$log" \
    || fail "the log does not say how many chat lines were left out"
echo "PASS"
