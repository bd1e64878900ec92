#!/usr/bin/env bash
# A client started before its zone listens, as a newcomer starts it beside a test zone that is still building: the
# session ends on the ended screen, which names the zone's address and port above the reason ("Connection refused")
# and says what to try, and the log says the same. The screen is read in screenshots of the window at 800, 630 and 320
# pixels wide: its red lines of text, each as wide as the line it should be (the first holds the address and port),
# none cut at the window's edges, the long ones broken at their spaces in the narrow windows. Escape ends the program,
# as the screen says. Arguments: the program, the test zone program, the folder for the screenshots. Needs an X server (the test command's Xvfb), xdotool and ImageMagick;
# without them the test reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

begin_zone_test
mkdir -p "$shots" "$work/home"
rm -f "$shots"/first_connection_*.png

# A port nothing listens on: one a test zone just had.
start_test_zone 5
kill -9 "$zone_pid"
wait "$zone_pid" 2>/dev/null
zone_pid=""

start_pilot
expected="Could not connect to the zone at 127.0.0.1:$port: Connection refused"
wait_for_log "$expected" 60 || fail "the log does not say which zone could not be reached: $expected"
window=$(xdotool search --sync --pid "$client_pid" 2>/dev/null | tail -1)
[ -n "$window" ] || fail "no window"

# The ended screen's lines, as the program breaks them for a window `columns` characters of 8 pixels wide.
address_line="Could not connect to the zone at 127.0.0.1:$port"
advice_line="Is the zone running? If not, start the client again once it is."
# The text rows of red in the window at ($2, $3), $4 x $5 pixels, of screenshot $1, top first: for each, the left edge
# of its red and its width. The red texels are listed (x,y,colour) and grouped by rows of the window, a row of text
# ending at a row without red.
red_rows() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -channel R -threshold 50% -channel G -negate -threshold 65% \
        -channel B -negate -threshold 65% +channel -separate -evaluate-sequence min -transparent black \
        sparse-color:- | tr ' ' '\n' | awk -F, '
            NF >= 2 { x = $1; y = $2; lit[y] = 1
                      if (!(y in left) || x < left[y]) left[y] = x; if (!(y in right) || x > right[y]) right[y] = x
                      if (y > bottom) bottom = y }
            END {
                top = -1
                for (y = 0; y <= bottom + 1; ++y) {
                    if (y in lit) {
                        if (top < 0) { top = y; l = left[y]; r = right[y] }
                        if (left[y] < l) l = left[y]; if (right[y] > r) r = right[y]
                    } else if (top >= 0) { print l, r - l + 1; top = -1 }
                }
            }'
}
# Checks the window, sized $1 x $2, against the lines $3 ... (the program's breaking of the ended screen at that width).
check_screen() {
    local width=$1 height=$2 name="first_connection_$1"
    shift 2
    local lines=("$@") x y
    sleep 1
    read -r x y < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    import -window root "$shots/$name.png" || fail "no screenshot $name"
    mapfile -t rows < <(red_rows "$shots/$name.png" "$x" "$y" "$width" "$height")
    echo "$width x $height: ${#rows[@]} rows of red text (left, width): ${rows[*]}"
    [ "${#rows[@]}" -eq "${#lines[@]}" ] || fail "$name: ${#rows[@]} rows of text, not the ${#lines[@]} of: ${lines[*]}"
    for i in "${!lines[@]}"; do
        read -r left drawn <<<"${rows[$i]}"
        # A glyph's cell is 8 pixels wide; its ink leaves a column or two of the last cell blank.
        local cells=$(( ${#lines[$i]} * 8 ))
        [ "$drawn" -le "$cells" ] && [ "$drawn" -ge $(( cells - 8 )) ] \
            || fail "$name: row $(( i + 1 )) is $drawn pixels wide, not the ${cells} of \"${lines[$i]}\""
        [ "$left" -ge 1 ] && [ $(( left + drawn )) -le $(( width - 1 )) ] \
            || fail "$name: row $(( i + 1 )) reaches the window's edge (from $left, $drawn wide)"
    done
}
check_screen 800 600 "$address_line" "Connection refused" "$advice_line" "Escape quits"
xdotool windowsize --sync "$window" 630 480
check_screen 630 480 "$address_line" "Connection refused" "$advice_line" "Escape quits"
xdotool windowsize --sync "$window" 320 240
check_screen 320 240 "Could not connect to the zone at" "127.0.0.1:$port" "Connection refused" \
    "Is the zone running? If not, start the" "client again once it is." "Escape quits"

# Escape ends the program, as the screen says.
xdotool windowfocus --sync "$window" 2>/dev/null || true
keys Escape
wait_for_end "$client_pid" 10 || fail "Escape did not end the program"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

echo "PASS: screenshots in $shots"
