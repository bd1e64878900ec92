#!/usr/bin/env bash
# What a player meets in the client program's window, with real key events, against the test zone's "seats" arena
# (ships granted, an enemy standing still whose energy only a spectator is given):
# - the statbox in its wide modes (squad, frequency; F2) stands below the energy bar rather than over its left end
#   (screenshots);
# - fullscreen from the in-game menu (Escape, F) under an X server without a window manager leaves the window as it
#   is, and the layout stays the window's: the radar is at the window's bottom right in fullscreen and after leaving
#   it (screenshots);
# - Escape on a chat line holding typed text closes the line, dropping the text, and opens no menu: what is typed
#   next is sent alone; only the next Escape opens the menu (whose S then spectates);
# - the enemy's energy, shown beside his ship while spectating, is gone as soon as the player has a ship again
#   (screenshots), though the last energy the zone sent would otherwise stand for seconds more.
# Arguments: the program, the test zone program, the folder for the screenshots. Needs an X server without a window
# manager (the test command's Xvfb), xdotool and ImageMagick; without them it reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

begin_zone_test
# The texels of the own team's markers (sky blue, 2 x 2 each) on the radar at the window's bottom right. The colour
# shimmers through five shades; the dimmest, (103, 177, 232), is still the team's.
radar_markers() {
    local side=$(( 800 / 6 / 4 * 4 ))
    convert "$1" -crop "${side}x${side}+$(( width / 2 + 400 - 6 - side ))+$(( height / 2 + 300 - 6 - side ))" \
        +repage -fx "(r<0.67 && g>0.59 && g<0.9 && b>0.88) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:
}
shot() {
    import -window root "$shots/$1.png" || fail "no screenshot $1"
}

mkdir -p "$work/home" "$shots"
start_test_zone 300 seats
start_pilot
wait_for_zone "playing" 60 || fail "the own ship never played"
playing_since=$SECONDS
sleep 1
window=$(xdotool search --sync --pid "$client_pid" 2>/dev/null | tail -1)
[ -n "$window" ] || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null || true

# Fullscreen and back. Without a window manager the window stays 800 x 600 where it was.
# A busy machine may take a few seconds more to draw the frames after a switch: 1.5 s after it, the screenshot is
# taken again until the radar's markers show, for up to ten seconds more.
shot_with_radar() { # name; sets markers
    sleep 1.5
    for _ in $(seq 1 20); do
        shot "$1"
        read -r width height < <(identify -format "%w %h" "$shots/$1.png")
        markers=$(radar_markers "$shots/$1.png")
        [ "$markers" -ge 12 ] && return
        sleep 0.5
    done
}
keys Escape f
shot_with_radar fullscreen
fullscreen_markers=$markers
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
keys Escape f
shot_with_radar windowed
windowed_markers=$markers
echo "fullscreen: window $geometry, radar markers $fullscreen_markers; after leaving it $windowed_markers"
[ "$geometry" = "800x600" ] || fail "the window is $geometry in fullscreen: the X server has a window manager?"
# Three pilots of the own team, 2 x 2 each.
[ "$fullscreen_markers" -ge 12 ] || fail "no radar at the window's bottom right in fullscreen"
[ "$windowed_markers" -ge 12 ] || fail "no radar at the window's bottom right after leaving fullscreen"

# The statbox hides itself 10 seconds after it was last shown, and F2 only shows a hidden box: 11 seconds after the
# ship began to play, nothing having shown it since, the box is hidden, and F2 five times is Full (with the squad
# column), once more Frequency. Both reach past x 260, where the Full energy bar (0.35 of the width, centred; 28
# high with its picture) begins at 800 x 600. Left of the bar, level with it, right of the arena's left wall (x 72 to
# 88), nothing of the statbox shows (the stars light about 0.1%); under it, the box. On a busy machine the program may
# draw the new mode a frame or more after the keys: the screen is looked at again before the test gives up.
while [ $(( SECONDS - playing_since )) -lt 11 ]; do
    sleep 0.5
done
for mode in full frequency; do
    if [ "$mode" = full ]; then keys F2 F2 F2 F2 F2; else keys F2; fi
    for _ in $(seq 1 6); do
        shot "statbox_$mode"
        level=$(lit_share "$shots/statbox_$mode.png" "156x28+100+0")
        under=$(lit_share "$shots/statbox_$mode.png" "156x40+100+30")
        below "$level" 0.01 && at_least "$under" 0.03 && break
        sleep 0.5
    done
    echo "statbox $mode: lit level with the energy bar $level, under it $under"
    below "$level" 0.01 || fail "the statbox in its $mode mode stands level with the energy bar"
    at_least "$under" 0.03 || fail "no statbox under the energy bar in its $mode mode"
done

# Escape on a line of typed text closes it, text and all, and no menu opens: the next line is sent alone (a menu
# would take the letters, and Enter would send nothing).
# Escape straight after the last letter, as a quick player presses it.
xdotool type --delay 60 "draft"
keys Escape
xdotool type --delay 60 "we then"
keys Return
wait_for_zone "chat " 20 || fail "the zone heard no chat line after Escape"
sleep 0.5
heard=$(grep '^chat ' "$work/zone.out")
[ "$heard" = "chat we then" ] || fail "the zone heard $(tr '\n' '|' <<<"$heard")"
# The first Escape closes a typed line, the second opens the menu, whose S spectates.
xdotool type --delay 60 "scrap"
keys Escape Escape s
wait_for_zone "ship request 8" 10 || fail "the second Escape opened no menu (S did not spectate)"

# Spectating, the enemy's energy stands left of and under his ship, whose frame is 36 pixels: he stands at (290, -230)
# from the start, the spectator follows Wingman at (96, 0), so the number's right edge is at x 576, its top at y 88.
# With a ship again, the camera on the own ship at the start, it would stand at x 672: it is gone at once. The last
# energy the zone sent would stand for 3.5 seconds: the first screenshot in which the own ship's energy bar shows
# (the ship change has been taken) is the one looked at.
sleep 2
shot spectating
keys Escape 1
for _ in $(seq 1 10); do
    shot flying
    at_least "$(lit_share "$shots/flying.png" "200x8+300+10")" 0.3 && break
done
wait_for_zone "ship request 0" 10 || fail "the zone never saw the request for ship 1"
spectating=$(lit_share "$shots/spectating.png" "40x14+538+87")
flying=$(lit_share "$shots/flying.png" "40x14+634+87")
echo "the enemy's energy: lit $spectating while spectating, $flying with a ship"
at_least "$spectating" 0.05 || fail "no energy beside the enemy while spectating"
below "$flying" 0.02 || fail "the enemy's energy still shows after taking a ship"

close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: screenshots in $shots"
