#!/usr/bin/env bash
# The menus' keys in the client program's window against the test zone, with real key events: Escape's in-game menu
# (opened by a held Escape, whose repeats must not close it again), K into the key mapping, a key captured there twice
# (Enter, A, Enter to add it beside the key it had), the keys of two actions removed (Delete, Backspace) with a
# notice each, the settings opened with G and walked down past the window's bottom edge (screenshot: the list has
# scrolled and the selected last row, a scroll mark and the hints are on screen), then back into the game. None of the menus' letters may reach the chat line: Enter in the game sends
# nothing, and a line typed afterwards is the only one the zone hears.
# Arguments: the program, the test zone program, the folder for the screenshot. Needs an X server, xdotool and
# ImageMagick; without them it reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

begin_zone_test

start_test_zone 300
mkdir -p "$work/home" "$shots"
start_pilot
wait_for_zone "playing" 60 || fail "the own ship never played"
sleep 1
window=$(xdotool search --sync --pid "$client_pid" 2>/dev/null | tail -1)
[ -n "$window" ] || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# The key mapping from the in-game menu: "Turn left", then "Turn right", given A as well (A accepts a match: Enter
# adds it anyway), each time out of both menus; then the game settings walked past the bottom of the window (49 rows
# below the first).
# Escape held first, long enough for the window system to repeat it: the menu opens once and stays open for K.
xdotool keydown Escape
sleep 1.5
xdotool keyup Escape
sleep 0.5
keys k Return a Return Escape Escape
keys Escape k Down Return a Return Escape Escape
# Keys removed in the key mapping: Delete on "Thrust backward", Backspace on "Afterburner" below it. Each says what
# it removed on the notice line between the rows and the hints (the panel spans x 224 to 576; its 14 rows and
# their scroll marks end at y 210), which is empty before.
keys Escape k Down Down Down
notice_region="352x12+224+212"
removal="$shots/keymap_removed.png"
import -window root "$removal" || fail "no screenshot"
read -r width height < <(identify -format "%w %h" "$removal")
quiet_notice=$(lit_share "$removal" "$notice_region")
for key in Delete BackSpace; do
    keys "$key"
    import -window root "$removal" || fail "no screenshot"
    said=$(lit_share "$removal" "$notice_region")
    echo "notice line after $key: lit share $said (before: $quiet_notice)"
    below "$quiet_notice" 0.01 || fail "the notice line was not empty before the keys"
    at_least "$said" 0.04 || fail "$key removed keys without a word ($removal)"
    keys Down
done
keys Escape Escape
keys Escape g $(for _ in $(seq 1 52); do printf "Down "; done)
sleep 1
shot="$shots/settings_scrolled.png"
import -window root "$shot" || fail "no screenshot"
read -r width height < <(identify -format "%w %h" "$shot")
# Out of both menus; Enter sends the chat line, if anything was left on it. (A letter with an action, as A now has,
# types nothing while the chat line is closed.)
keys Escape Escape Return
xdotool type --delay 60 "done typing"
xdotool key Return
wait_for_zone "chat done typing" 20 || fail "the zone never heard the typed line"
heard=$(grep '^chat ' "$work/zone.out")
[ "$heard" = "chat done typing" ] || fail "the zone heard menu keys as chat: $(tr '\n' '|' <<<"$heard")"

# At 800 x 600 the settings panel spans x 248 to 552; its rows scroll by 12 units. After the walk the last row,
# "Perf overlay", is the window's last (y 534): its marker at x 250 and its label from x 258; the mark of the rows
# hidden above is centred on y 18, and the hints end with "Esc back" at y 584.
marker=$(lit_share "$shot" "8x12+250+534")
label=$(lit_share "$shot" "96x12+258+534")
mark=$(lit_share "$shot" "64x12+368+18")
hint=$(lit_share "$shot" "64x12+368+584")
gap=$(lit_share "$shot" "64x12+368+546")
echo "lit shares: marker $marker, last row $label, scroll mark $mark, hint $hint, under the last row $gap"
at_least "$marker" 0.05 || fail "no marker on the last row"
at_least "$label" 0.05 || fail "the last row is not in the window"
at_least "$mark" 0.05 || fail "no mark of the rows hidden above"
at_least "$hint" 0.05 || fail "the hints are not in the window"
below "$gap" 0.02 || fail "a row is drawn under the last one"

close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
# A was added to both turns, each of which kept its arrow.
config=$(find "$work/home" -name quellix_config.json | head -1)
[ -n "$config" ] || fail "no config was written"
bound_to() { grep -A4 "\"key\": \"$1\"" "$config" | grep -q "\"action\": \"$2\""; }
for binding in "KeyA MoveLeft" "KeyA MoveRight" "ArrowLeft MoveLeft" "ArrowRight MoveRight"; do
    bound_to $binding || fail "the key map lacks $binding"
done
for action in MoveBackward Afterburner; do
    ! grep -q "\"action\": \"$action\"" "$config" || fail "$action kept a key"
done
echo "PASS: screenshot in $shot"
