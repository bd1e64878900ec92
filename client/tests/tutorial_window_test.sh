#!/usr/bin/env bash
# The client program in its window as `make run` starts it: the offline tutorial (--tutorial), with no zone. Once
# its first frames are up, a screenshot shows the guide's panel at the top of the window with its text lit, the
# own ship in the middle (the camera follows it) and the tutorial map around it (checked at known pixels); the
# screenshot is kept for people to look at. An interrupt (as a terminal's Ctrl+C sends; a job a script starts in
# the background begins with it ignored) ends the program as closing its window does: status 0 and the config
# saved. A second start on the same data folder meanwhile ends at once, saying why, and leaves the first one's log
# alone. Where xdotool is installed, the game menu's ship key and the log's lines are tried too. Arguments: the
# program, the folder for the screenshot. Needs an X server (the test command's Xvfb) and ImageMagick; without them
# the test reports itself skipped (77).
set -u
program="$1"
shots="$2"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
keep_software_driver_loaded

work=$(mktemp -d)
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- client output:"; cat "$work/client.out"
    echo "--- client log:"; find "$work/home" -name quellix.log -exec cat {} \; 2>/dev/null
    exit 1
}

# A data folder of its own: the log and the config stay in the scratch folder.
mkdir -p "$work/home" "$shots"
HOME="$work/home" XDG_DATA_HOME="$work/home" "$program" --tutorial >"$work/client.out" 2>&1 &
client_pid=$!

shot="$shots/tutorial.png"
# Texels of a region of the screenshot brighter than a grey level (percent).
lit() {
    convert "$shot" -crop "$1" +repage -colorspace gray -threshold "$2%" -format "%[fx:round(mean*w*h)]" info:
}
# The window (800 x 600) is centred on the screen; its middle is the screen's middle, where the own ship is. The
# guide's panel spans the middle 592 units of the window's top 90 rows; its text rows lie 16 to 80 rows down.
measure() {
    import -window root "$shot" || return 1
    read -r width height < <(identify -format "%w %h" "$shot")
    cx=$(( width / 2 ))
    cy=$(( height / 2 ))
    top=$(( cy - 300 ))
    ship=$(lit "24x24+$(( cx - 12 ))+$(( cy - 12 ))" 4)
    panel=$(lit "560x64+$(( cx - 280 ))+$(( top + 14 ))" 2)
    text=$(lit "560x64+$(( cx - 280 ))+$(( top + 14 ))" 30)
    map=$(lit "800x260+$(( cx - 400 ))+$(( cy + 40 ))" 4)
}
ready() {
    [ "$ship" -ge 40 ] && [ "$panel" -ge 30000 ] && [ "$text" -ge 500 ] && [ "$map" -ge 2000 ]
}

# The first frames: the session starts at once, the sheets load on a worker; a sanitizer build on a busy machine
# may need a minute.
for _ in $(seq 1 120); do
    sleep 0.5
    kill -0 "$client_pid" 2>/dev/null || fail "the program ended early"
    measure && ready && break
done
# A moment more, so that the picture shows the ship rather than its arrival's flash.
sleep 1.5
measure || fail "no screenshot"
echo "screenshot $shot: ${width:-?}x${height:-?}; lit texels: ship $ship, guide panel $panel, guide text $text," \
    "map below the ship $map"
[ "$ship" -ge 40 ] || fail "no ship at the middle of the window ($ship lit texels)"
[ "$panel" -ge 30000 ] || fail "no guide panel at the top of the window ($panel lit texels)"
[ "$text" -ge 500 ] || fail "no guide text in its panel ($text bright texels)"
[ "$map" -ge 2000 ] || fail "nothing of the map around the ship ($map lit texels below it)"

# A second start on the same data folder, while this one runs, says the folder is in use and ends before it
# touches the log or the config (without a display, so that its error box does not wait for a click).
log="$work/home/Zorvane Quellix/quellix.log"
first_line=$(head -1 "$log")
lines_before=$(wc -l <"$log")
second=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_DATA_HOME="$work/home" timeout 60 "$program" \
    --tutorial 2>&1 >/dev/null)
second_status=$?
second=$(sed '/^-------*$/,$d' <<<"$second")
echo "a second start on the same data folder: status $second_status, \"$second\""
[ "$second_status" -eq 75 ] || fail "the second start ended with status $second_status: $second"
grep -q "is running already with the data folder $work/home/Zorvane Quellix (process $client_pid)" <<<"$second" \
    || fail "the second start did not say the folder is in use: $second"
[ "$(head -1 "$log")" = "$first_line" ] && [ "$(wc -l <"$log")" -ge "$lines_before" ] \
    || fail "the second start emptied the first one's log"

# The game menu's keys as a player presses them (when xdotool is there to press them). The tutorial flies one ship:
# a ship key says so where the ship already flown gets its answer (a timed message from 20% of the window's width
# at 60% of its height), rather than closing the menu with nothing to show. Then the menu opened and closed twice
# more: the log places the menu once, not at every open and close.
if command -v xdotool >/dev/null; then
    window=$(xdotool search --sync --pid "$client_pid" 2>/dev/null | tail -1)
    [ -n "$window" ] || fail "no window"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    sleep 1
    # Texels of a region of screenshot $1 in the timed messages' orange (the grid and the walls have none).
    orange() {
        convert "$1" -crop "$2" +repage -fx "r > 0.6 && g > 0.3 && b < 0.3 ? 1 : 0" -format "%[fx:round(mean*w*h)]" \
            info:
    }
    message="400x14+$(( cx - 240 ))+$(( top + 359 ))"
    ship_shot="$shots/tutorial_ship_key.png"
    import -window root "$ship_shot" || fail "no screenshot"
    quiet=$(orange "$ship_shot" "$message")
    # As a player presses them: the menu opened, and a moment later the ship key.
    xdotool key Escape
    sleep 1
    xdotool key 3
    for _ in $(seq 1 20); do
        sleep 0.5
        import -window root "$ship_shot" || fail "no screenshot"
        said=$(orange "$ship_shot" "$message")
        [ "$said" -ge $(( quiet + 100 )) ] && break
    done
    echo "ship key 3: $said orange texels where the timed messages are ($quiet before)"
    [ "$said" -ge $(( quiet + 100 )) ] || fail "ship key 3 in the game menu said nothing ($ship_shot)"
    xdotool key --delay 300 Escape Escape Escape Escape
    sleep 1
fi

close_program "$client_pid" INT || fail "the program did not end after the interrupt"
client_pid=""
echo "ended ${close_ms} ms after the interrupt"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ -n "$(find "$work/home" -name quellix_config.json)" ] || fail "no config saved"
if command -v xdotool >/dev/null; then
    placed=$(find "$work/home" -name quellix.log -exec grep -c '"kind":"anchors".*"menu"' {} \;)
    echo "log lines placing the menu after three opens: $placed"
    [ "$placed" = 1 ] || fail "the log placed the menu $placed times"
fi
echo "PASS"
