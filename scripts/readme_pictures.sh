#!/usr/bin/env bash
# Takes the README's pictures again, docs/images/arena.png and docs/images/in-game-menu.png, from the client program
# in its window at the size it opens at (800 x 600): the test zone's shared arena, where "Pilot" (pictured) and
# "Copilot" (on an X server of its own) fly among the zone's three circling pilots. Pilot greets Wingman in the chat,
# the statbox is shown, then the in-game menu is opened. Run it from the repository's top folder on an X server, after
# `make build` (or `make run` and `make test-zone`):
#     xvfb-run -a -s "-screen 0 1024x768x24" scripts/readme_pictures.sh [build folder] [pictures folder]
# Needs xdotool and ImageMagick. The defaults are build/ and docs/images/.
set -eu
build="${1:-build}"
pictures="${2:-docs/images}"
program="$build/client/quellixclient"
zone_program="$build/client/tests/quellix_test_zone_server"
for tool in xdotool import identify xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no X server: run it under xvfb-run" >&2; exit 1; }
[ -x "$program" ] && [ -x "$zone_program" ] || { echo "build $program and $zone_program first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
# Each started process is ended by its id: an interrupt (the clients say goodbye and the zone ends once both have),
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

"$zone_program" 300 shared >"$work/zone.out" 2>&1 &
pids+=($!)
disown
wait_for "^second port"
port=$(sed -n 's/^port //p' "$work/zone.out")
second_port=$(sed -n 's/^second port //p' "$work/zone.out")

export VK_ICD_FILENAMES="${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}"
export ALSOFT_DRIVERS=null
APPDATA="$work/copilot" xvfb-run -a -s "-screen 0 1024x768x24" \
    "$program" -u Copilot -p secret --ip 127.0.0.1 --port "$second_port" >"$work/copilot.out" 2>&1 &
pids+=($!)
disown
wait_for "^player 5 playing"
APPDATA="$work/pilot" "$program" -u Pilot -p secret --ip 127.0.0.1 --port "$port" >"$work/pilot.out" 2>&1 &
pids+=($!)
pilot=$!
disown
wait_for "^player 1 playing"
window=$(xdotool search --sync --pid "$pilot" | tail -1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 2
# Both start at the middle: a short thrust and a brake part Pilot from Copilot, whose name would lie on Pilot's.
xdotool keydown Up
sleep 0.4
xdotool keyup Up
sleep 1
xdotool keydown Down
sleep 0.3
xdotool keyup Down

mkdir -p "$pictures"
xdotool type --delay 80 "Hello, Wingman"
xdotool key Return
wait_for "chat.*Hello, Wingman"
# The statbox shows itself for ten seconds after a key (the first of a hidden one only shows it); down and up again
# leave its marker on Pilot.
xdotool key --delay 200 Next Prior
sleep 2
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
