#!/usr/bin/env bash
# The menus in the client program's window against the test zone: Escape opens the in-game menu (screenshot), G
# its game settings (screenshot), Right there changes the game zoom, K's key mapping unbinds "Turn left" with
# Backspace, the digit 2 asks the zone for ship 2, and A for the arena list, which the zone answers and the program
# shows (screenshot). After the program is closed its config holds both changes,
# and a second start (logging in again) keeps them; there S spectates and C opens the customisation menu, which asks
# the zone for the cosmetics the pilot owns and lists the one the zone answers with, so that Down and Enter choose it
# (screenshots of its list, of the choice and of its Banner page). Arguments: the program, the test zone program, the folder for
# the screenshots. Needs an X server, xdotool and ImageMagick's `import`; without them it reports itself skipped.
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

begin_zone_test
# Starts the zone and the client and waits for the own ship to play.
start_session() {
    start_test_zone 300
    start_pilot
    wait_for_zone "playing" 40 || fail "the own ship never played"
    sleep 1
    window=$(xdotool search --pid "$client_pid" 2>/dev/null | tail -1)
    [ -n "$window" ] || fail "no window"
    xdotool windowfocus "$window" 2>/dev/null
}
# Presses keys, one at a time, with time between them for a sanitized build's frames.
keys() {
    for key in "$@"; do
        xdotool key --window "$window" "$key"
        sleep 0.7
    done
}
stop_session() {
    close_program "$client_pid" || fail "the program did not end after the close"
    client_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    wait_for_zone "disconnect" 5 || fail "the zone never heard the goodbye"
    wait "$zone_pid" 2>/dev/null
    zone_pid=""
}
config() { find "$work/home" -name quellix_config.json | head -1; }

mkdir -p "$shots" "$work/home"
start_session
keys Escape
sleep 1
import -window root "$shots/game_menu.png" || fail "no screenshot"
keys g
sleep 1
import -window root "$shots/settings_menu.png" || fail "no screenshot"
keys Right Escape k BackSpace Escape 2
wait_for_zone "ship request" 10 || fail "the zone never saw the ship request"
ship_line=$(grep -h '^ship request' "$work/zone.out" | head -1)
# A for the arena list: the zone answers "?arena" as a zone does, and its list opens at the top of the window, the
# arena the pilot is in on an orange row (where the energy bar, which the box covers, has no orange).
keys Escape a
wait_for_zone "arena list" 10 || fail "the zone never heard the arena list asked for"
sleep 1
import -window root "$shots/arena_list.png" || fail "no screenshot"
read -r width height < <(identify -format "%w %h" "$shots/arena_list.png")
listed=$(convert "$shots/arena_list.png" -crop "800x600+$(( width / 2 - 400 ))+$(( height / 2 - 300 ))" +repage \
    -crop 200x14+300+14 +repage -fx "r > 0.6 && g > 0.3 && b < 0.3 ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:)
echo "orange texels of the arena list's current row: $listed"
[ "$listed" -ge 40 ] || fail "no arena list on the screen ($shots/arena_list.png)"
keys Escape
stop_session

file=$(config)
[ -n "$file" ] || fail "no config was written"
grep -q '"render_scale": 1.25' "$file" || fail "the game zoom was not saved"
grep -q '"MoveLeft"' "$file" && fail "the unbound key was saved"

# A second start reads them back and leaves them as they are.
start_session
# Spectating (the zone grants it), C opens the customisation menu.
keys Escape s
wait_for_zone "ship request 8" 10 || fail "the zone never saw the request to spectate"
sleep 1
keys Escape c
wait_for_zone "cosmetic request 0 0" 10 || fail "the customisation menu never asked the zone for the cosmetics"
sleep 1.5
import -window root "$shots/customize_menu.png" || fail "no screenshot"
# Only a list the zone's answer filled has a row below "None" to choose.
keys Down Return
wait_for_zone "cosmetic request 1 1" 10 || fail "the menu did not choose the zone's cosmetic: its list never loaded"
sleep 1
import -window root "$shots/customize_chosen.png" || fail "no screenshot"
keys Right
sleep 1
import -window root "$shots/customize_banner.png" || fail "no screenshot"
stop_session
grep -q '"render_scale": 1.25' "$file" || fail "the game zoom was lost at the second start"
grep -q '"MoveLeft"' "$file" && fail "the key binding was lost at the second start"
echo "PASS: $ship_line; screenshots in $shots"
