#!/usr/bin/env bash
# The client program in its window against the test zone, its traces sent to named pipes: the simulation trace, the
# frame trace with its presented frames beside it, and the draw trace. In one run every reader leaves after its first
# kilobyte (as `head -c` does), in the other, beside it, every reader stops reading with its pipe full. Either way,
# once the log has said what became of each trace, the program plays on (its ship's position reports keep reaching
# the zone), and the interrupt signal ends it with status 0 and a goodbye to the zone. Arguments: the program, the test
# zone program. Needs an X server (the test command's Xvfb); without one the test reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display
keep_software_driver_loaded

traces=(sim.csv frame.csv frame.csv.presented.csv draw.csv)

# The zone's latest count of the own ship's position reports.
positions() {
    sed -n 's/^positions //p' "$work/zone.out" | tail -1
}

# One run, in a scratch folder of its own: the traces' pipes, each held open by this script (descriptors 6 to 9, kept
# out of every other program), read by readers that "leaves" or "stops" ($1); $2 is what the log says of each trace.
play_on_pipes() {
    local reader="$1" said="$2" folder i trace before
    begin_zone_test
    folder="$work/$reader"
    start_test_zone 120
    mkdir -p "$folder"
    for i in "${!traces[@]}"; do
        mkfifo "$folder/${traces[$i]}"
        eval "exec $(( 6 + i ))<>\"\$folder/\${traces[\$i]}\""
        if [ "$reader" = stops ]; then
            dd if=/dev/zero of="$folder/${traces[$i]}" bs=4096 count=4096 oflag=nonblock 2>/dev/null
        elif [ "${traces[$i]}" != frame.csv.presented.csv ]; then
            # The presented frames' reader goes without reading.
            head -c 1024 <&$(( 6 + i )) >/dev/null 2>&1 6<&- 7<&- 8<&- 9<&- &
        fi
    done
    QUELLIX_SIM_TRACE="$folder/sim.csv" QUELLIX_FRAME_TRACE="$folder/frame.csv" QUELLIX_DRAW_TRACE="$folder/draw.csv" \
        start_pilot 6<&- 7<&- 8<&- 9<&-
    # Playing, the program has opened every trace: the readers that leave are on their own from now on.
    wait_for_zone "playing" 60 || fail "$reader: the own ship never reported its position"
    [ "$reader" = stops ] || exec 6<&- 7<&- 8<&- 9<&-
    # The traces written while the game runs; the presented frames' times need a display that tells them, which Xvfb
    # does not, so that file may be written only when the program ends.
    for trace in sim.csv frame.csv draw.csv; do
        wait_for_log "The trace $folder/$trace $said" 20 || fail "$reader: the log never said of $trace: $said"
    done
    # Every trace has met its reader's end: the game goes on.
    before=$(positions)
    for _ in $(seq 1 100); do
        [ "$(positions)" -gt $(( before + 1 )) ] && break
        sleep 0.1
    done
    [ "$(positions)" -gt $(( before + 1 )) ] ||
        fail "$reader: no position reports after the traces' readers went ($before)"
    echo "$reader: the zone had $before position reports, then $(positions)"
    close_program "$client_pid" INT || fail "$reader: the program did not end on the interrupt"
    client_pid=""
    [ "$status" -eq 0 ] || fail "$reader: the program ended with status $status"
    wait_for_zone "disconnect" 5 || fail "$reader: the zone never heard the goodbye"
    wait "$zone_pid" 2>/dev/null
    zone_pid=""
    grep -qF "The trace $folder/frame.csv.presented.csv $said" "$log" ||
        fail "$reader: the log never said of frame.csv.presented.csv: $said"
    echo "$reader: ended in $close_ms ms with status 0 and a goodbye"
}

# The two runs side by side, each in a process of its own with its own zone, program and pipes.
play_on_pipes leaves "is no longer read (its reader has gone): nothing more is written to it" &
leaves=$!
play_on_pipes stops "is not read as fast as it is written: rows are left out until its reader catches up" &
stops=$!
failed=0
wait "$leaves" || failed=1
wait "$stops" || failed=1
[ "$failed" -eq 0 ] || exit 1
echo "PASS"
