#!/usr/bin/env bash
# The client program's window among other windows, as a newcomer meets it, against the test zone. Started with
# APPDATA naming a file, where no data folder can be made, it plays on and its screen says once, in the arena, that
# its settings cannot be kept and which folder it tried (the log, which has no folder either, says it on standard
# error). Then another window covers it whole, the window is moved under it, the other window goes, and the window is
# hidden and shown again: on an X server without a compositor nothing keeps a covered window's picture, so each time
# the program must draw its window again at once, leaving nothing of the other window's colour in it. Arguments: the
# program, the test zone program, the folder for the screenshots. Needs an X server (the test command's Xvfb),
# ImageMagick (`import`, `convert`, and `display` for the covering window) and xdotool; without them the test reports
# itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
command -v display >/dev/null || { echo "no ImageMagick display: skipped"; exit 77; }
keep_software_driver_loaded

begin_zone_test
cover_pid=""
trap 'cover_gone; zone_test_cleanup' EXIT
cover_gone() {
    [ -n "$cover_pid" ] && kill "$cover_pid" 2>/dev/null && wait "$cover_pid" 2>/dev/null
    cover_pid=""
}
mkdir -p "$shots"

start_test_zone 300

mkdir -p "$work/home"
echo "not a folder" >"$work/appdata"
APPDATA="$work/appdata" HOME="$work/home" "$program" -u Pilot -p secret --ip 127.0.0.1 --port "$port" \
    >"$work/client.out" 2>&1 &
client_pid=$!
wait_for_zone "login" 15 || fail "no login reached the zone"
wait_for_zone "playing" 20 || fail "the own ship never reported its position"

window=$(xdotool search --sync --limit 1 --name "^Zorvane: Quellix$") || fail "no window of the program"
# The window's place on the screen, into `wx` and `wy`.
window_place() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    wx=$X
    wy=$Y
}
window_place

# The notice stands among the centre messages (from a fifth of the window's width, three fifths of its height down),
# in the messages' yellow: its two lines light over a thousand texels there, a pilot's name tag passing under a hundred.
notice_texels() {
    convert "$1" -crop "800x600+$wx+$wy" +repage -crop "560x30+150+356" +repage \
        -channel R -threshold 60% -channel G -threshold 60% -channel B -negate -threshold 65% +channel \
        -separate -evaluate-sequence min -format "%[fx:round(mean*w*h)]" info:
}
notice=0
for _ in $(seq 1 20); do
    import -window root "$shots/desktop_notice.png" || fail "no screenshot"
    notice=$(notice_texels "$shots/desktop_notice.png")
    [ "$notice" -ge 600 ] && break
    sleep 0.5
done
echo "the notice: $notice yellow texels"
[ "$notice" -ge 600 ] || fail "the screen does not say that the settings cannot be kept ($notice yellow texels)"
expected="Settings cannot be kept: the data folder $work/appdata/Zorvane Quellix cannot be made: Not a directory"
grep -qF "$expected" "$work/client.out" || fail "standard error does not say: $expected"

# Texels of the covering window's magenta in the program's window, then the lit ones (neither black nor magenta): the
# arena's walls, stars, pilots and shots.
magenta_and_lit() {
    local counts
    mapfile -t counts < <(convert "$1" -crop "800x600+$wx+$wy" +repage -write mpr:window +delete \
        \( mpr:window -channel G -negate +channel -threshold 90% -separate -evaluate-sequence min \) \
        \( mpr:window -separate -evaluate-sequence max -threshold 10% \) -format "%[fx:round(mean*w*h)]\n" info:)
    [ "${#counts[@]}" -eq 2 ] || fail "the screenshot $1 could not be read"
    echo "${counts[0]} $(( counts[1] - counts[0] ))"
}
# Covers the program's window whole with a magenta one, and waits until the screen shows it.
cover() {
    display -immutable -geometry "+$(( wx - 20 ))+$(( wy - 20 ))" -size 840x640 xc:magenta >/dev/null 2>&1 &
    cover_pid=$!
    for _ in $(seq 1 40); do
        import -window root "$work/covered.png"
        read -r magenta _ < <(magenta_and_lit "$work/covered.png")
        [ "$magenta" -ge 470000 ] && return 0
        sleep 0.25
    done
    fail "the covering window never showed"
}
# The program's window drawn again within two seconds of $1 (what happened to it): no magenta left in it, and the
# arena in it. Keeps the screenshot as desktop_$2.png.
drawn_again() {
    local shot="$shots/desktop_$2.png" magenta lit
    for _ in $(seq 1 8); do
        sleep 0.25
        import -window root "$shot" || fail "no screenshot"
        read -r magenta lit < <(magenta_and_lit "$shot")
        [ "$magenta" -lt 100 ] && [ "$lit" -ge 1000 ] && break
    done
    echo "$1: $magenta magenta and $lit lit texels in the window"
    [ "$magenta" -lt 100 ] || fail "$1, the window still shows the other window's picture ($magenta texels)"
    [ "$lit" -ge 1000 ] || fail "$1, the window shows no arena ($lit lit texels)"
}

cover
# Without a window manager the program's window moves under the other one, which then goes: the edge it moved out from
# under the other window is shown at once, the rest when the other window goes.
xdotool windowmove "$window" $(( wx + 40 )) $(( wy + 30 ))
window_place
cover_gone
drawn_again "moved and uncovered" uncovered

xdotool windowunmap --sync "$window"
xdotool windowmap --sync "$window"
drawn_again "hidden and shown" shown

close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "PASS: screenshots in $shots"
