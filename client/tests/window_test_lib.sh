# Shared by the tests that run the client program in a window under the test command's Xvfb; sourced, not run.

# Reports the test skipped (77) without an X server, or without ImageMagick when the test takes screenshots
# ("screenshots" as the first argument).
skip_without_display() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display: skipped"
        exit 77
    fi
    if [ "${1:-}" = screenshots ] && { ! command -v import >/dev/null || ! command -v convert >/dev/null; }; then
        echo "no ImageMagick: skipped"
        exit 77
    fi
}

# Reports the test skipped (77) without xdotool, for the tests that type and click with real events.
skip_without_xdotool() {
    if ! command -v xdotool >/dev/null; then
        echo "no xdotool: skipped"
        exit 77
    fi
}

# True when the program's output $1 says SDL found no X display and fell back to its offscreen driver. Seen once on
# a loaded CI machine with the test command's Xvfb running; the tests that start the program in the foreground try
# again once rather than fail on a display that was briefly unreachable.
display_was_unreachable() {
    grep -q "current SDL video driver (offscreen)" <<<"$1"
}

# The software driver keeps allocations reachable from its globals until the process ends; unloaded at the end,
# the leak checker of a sanitizer build would count them as lost under a name it cannot resolve. Keeping it
# loaded, as the renderer's tests do, lets the checker look at the program's own memory only.
keep_software_driver_loaded() {
    local driver=/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so
    if [ -e "$driver" ]; then
        export LD_PRELOAD="$driver${LD_PRELOAD:+:$LD_PRELOAD}"
        export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    fi
}

# Closes the program of pid $1 with the signal $2 (TERM when not given), which it handles as its window's close,
# waits up to 20 seconds for it to end and sets `status` to its exit status and `close_ms` to the time it took;
# returns 1 if it did not end.
close_program() {
    local start
    start=$(date +%s%N)
    kill -"${2:-TERM}" "$1"
    wait_for_end "$1" 20 || return 1
    close_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    return 0
}
# Waits up to $2 seconds for the program of pid $1 to end (gone, or a zombie waiting to be reaped) and sets `status`
# to its exit status; returns 1 if it did not end.
wait_for_end() {
    for _ in $(seq 1 $(( $2 * 100 ))); do
        [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || echo Z)" = Z ] && break
        sleep 0.01
    done
    [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null || echo Z)" = Z ] || return 1
    wait "$1"
    status=$?
    return 0
}

# For the tests against the test zone, which keep their scratch folder in `work` (the zone's output in zone.out,
# the program's data folder in home) and the two processes' ids in `zone_pid` and `client_pid`.
# Makes the scratch folder, and ends both processes and removes it when the script ends.
begin_zone_test() {
    work=$(mktemp -d)
    zone_pid=""
    client_pid=""
    trap zone_test_cleanup EXIT
}
# Ends both processes and removes the scratch folder (the EXIT trap).
zone_test_cleanup() {
    [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null
    [ -n "$zone_pid" ] && kill -9 "$zone_pid" 2>/dev/null
    rm -rf "$work"
}
# Fails the test with the zone's output and the program's log.
fail() {
    echo "FAIL: $*"
    echo "--- zone:"; cat "$work/zone.out"
    echo "--- client log:"; find "$work/home" -name quellix.log -exec cat {} \; 2>/dev/null
    exit 1
}
# Starts the test zone (`zone_program`) with the arguments given, waits for it to listen and sets `port` to its port.
start_test_zone() {
    "$zone_program" "$@" >"$work/zone.out" 2>&1 &
    zone_pid=$!
    wait_for_zone "port" 5 || fail "the test zone did not start"
    port=$(sed -n 's/^port //p' "$work/zone.out")
}
# Waits up to $2 seconds for the zone to print a line starting with $1.
wait_for_zone() {
    for _ in $(seq 1 $(( $2 * 20 ))); do
        grep -q "^$1" "$work/zone.out" && return 0
        sleep 0.05
    done
    return 1
}

# Starts the program (`program`) as Pilot on the test zone's `port`, its data folder in the scratch folder and its
# output in client.out, with any further arguments; sets `client_pid`, and `log` to its log file.
start_pilot() {
    mkdir -p "$work/home"
    HOME="$work/home" XDG_DATA_HOME="$work/home" "$program" -u Pilot -p secret --ip 127.0.0.1 --port "$port" "$@" \
        >"$work/client.out" 2>&1 &
    client_pid=$!
    log="$work/home/Zorvane Quellix/quellix.log"
}
# Waits up to $2 seconds for the program's log to hold the text $1.
wait_for_log() {
    for _ in $(seq 1 $(( $2 * 10 ))); do
        grep -qF -- "$1" "$log" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# For the tests that look at an 800 x 600 window in the middle of a screenshot whose size is in `width` and `height`.
# The lit share (0 to 1) of a rectangle "WxH+X+Y" of the window in screenshot $1.
lit_share() {
    convert "$1" -crop "800x600+$(( width / 2 - 400 ))+$(( height / 2 - 300 ))" +repage -crop "$2" +repage \
        -colorspace gray -threshold 20% -format "%[fx:mean]" info:
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# Presses keys on the focused window, 0.1 s apart, and gives the program half a second to draw them. One xdotool
# call for many keys: while the program draws, each call waits its turn at the X server for a second or more.
keys() {
    xdotool key --delay 100 "$@"
    sleep 0.5
}
