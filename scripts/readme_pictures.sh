#!/usr/bin/env bash
# Takes the README's pictures again, docs/images/arena.png and docs/images/in-game-menu.png, from the client program
# in its window at the size it opens at (800 x 600), as a newcomer sees it after `make test-zone` and `make run ARGS="-u
# Pilot -p secret --port <n>"`: the default test zone, whose three pilots circle the own ship, a fresh data folder
# (every setting the default one), a greeting typed in the chat and the zone's answer, taken once the statbox, shown
# for the first ten seconds in the arena, has hidden itself; then the in-game menu opened with Escape. Run it from the repository's top folder on an X server, after
# `make build` (or `make run` and `make test-zone`):
#     xvfb-run -a -s "-screen 0 1024x768x24" scripts/readme_pictures.sh [build folder] [pictures folder]
# Needs xdotool and ImageMagick. The defaults are build/ and docs/images/.
set -eu
build="${1:-build}"
pictures="${2:-docs/images}"
program="$build/client/quellixclient"
zone_program="$build/client/tests/quellix_test_zone_server"
for tool in xdotool import identify; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no X server: run it under xvfb-run" >&2; exit 1; }
[ -x "$program" ] && [ -x "$zone_program" ] || { echo "build $program and $zone_program first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
# Each started process is ended by its id: an interrupt (the client says goodbye and the zone ends once it has),
# then a kill for any still running five seconds later.
cleanup() {
    for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
        running=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=1; done
        [ "$running" = 0 ] && break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {
    for _ in $(seq 1 600); do
        grep -q "$1" "$work/zone.out" && return 0
        sleep 0.1
    done
    echo "the zone never printed \"$1\"" >&2
    exit 1
}

"$zone_program" 300 >"$work/zone.out" 2>&1 &
pids+=($!)
disown
wait_for "^port"
port=$(sed -n 's/^port //p' "$work/zone.out")

export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export ALSOFT_DRIVERS=null
APPDATA="$work/pilot" "$program" -u Pilot -p secret --ip 127.0.0.1 --port "$port" >"$work/pilot.out" 2>&1 &
pids+=($!)
pilot=$!
disown
wait_for "^playing"
playing_since=$SECONDS
window=$(xdotool search --sync --pid "$pilot" | tail -1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 2

mkdir -p "$pictures"
# Typed text opens the chat line; the zone's first pilot, Wingman, answers.
xdotool type --delay 80 "Hello, Wingman"
xdotool key Return
wait_for "^chat Hello, Wingman"
# The statbox hides itself ten seconds after it was last shown (here: when the ship came into the arena).
while [ $(( SECONDS - playing_since )) -lt 12 ]; do
    sleep 0.5
done
import -window "$window" "$pictures/arena.png"
xdotool key Escape
sleep 1.5
import -window "$window" "$pictures/in-game-menu.png"
xdotool key Escape
for picture in arena in-game-menu; do
    size=$(identify -format "%wx%h" "$pictures/$picture.png")
    [ "$size" = 800x600 ] || { echo "$picture.png is $size, not the window's 800x600" >&2; exit 1; }
    echo "$pictures/$picture.png: $size"
done
