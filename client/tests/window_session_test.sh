#!/usr/bin/env bash
# The client program in its window against the test zone: started as a user starts it with -u/-p --ip
# 127.0.0.1, it logs in, enters the arena, is given a ship and reports its position; a screenshot of the screen
# then shows the arena and the ship (checked at known pixels: the own ship at the middle of the window, which
# the camera follows, the arena drawn around it, the zone's three other pilots on the circles they fly around
# the own ship and their shots between the circles, and the three as markers on the radar); closing the program
# sends the zone its goodbye and ends it with status 0. Started again once the zone has ended, the program finds
# nothing at its port: its log says which address it could not reach and why. Arguments: the program, the test zone
# program, the folder for the screenshot. Needs an X server (the test command's Xvfb) and ImageMagick's `import`;
# without them the test reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
keep_software_driver_loaded

begin_zone_test

# The zone gives up after its time limit; under the sanitizers on a busy machine the session may take minutes.
start_test_zone 300

# A data folder of its own: the log and the config stay in the scratch folder.
start_pilot

wait_for_zone "login" 15 || fail "no login reached the zone"
wait_for_zone "arena" 10 || fail "no arena login reached the zone"
wait_for_zone "playing" 10 || fail "the own ship never reported its position"
# A few frames of play.
sleep 1.5

shot="$shots/window_session.png"
mkdir -p "$shots"
import -window root "$shot" || fail "no screenshot"

# Closing the program: SDL turns the terminate signal into the same close as the window's. The screenshot is
# read afterwards, when the program no longer competes for the processor.
close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
wait_for_zone "disconnect" 5 || fail "the zone never heard the goodbye"

# The window (800 x 600) is centred on the screen; its middle is the screen's middle, where the own ship is.
read -r width height < <(identify -format "%w %h" "$shot")
# Regions of the window, each painted white on black by ImageMagick drawing commands, around the window's middle
# (400, 300); one program run counts the lit (not black) texels of each.
regions=()
region() {
    regions+=(\( mpr:lit \( -size 800x600 xc:black "$@" \) -compose multiply -composite \))
}
# The -draw command of a disc of radius $1 around the middle.
disc() {
    echo "circle 400,300 400,$(( 300 - $1 ))"
}
region -fill white -draw "rectangle 388,288 411,311"
region -fill white -draw "rectangle 0,0 799,599"
# The zone's pilots circle the own ship at these radii, wherever on their circles the screenshot finds them: the
# band 16 pixels either side of each circle.
orbits=(96 176 256)
for radius in "${orbits[@]}"; do
    region -fill white -draw "$(disc $(( radius + 16 )))" -fill black -draw "$(disc $(( radius - 16 )))"
done
# Between the bands and out to the walls (at 320 pixels left and right), leaving out the own ship and its tag:
# the pilots fire straight ahead as they circle, so their shots cross this ground all the time.
region -fill white -draw "rectangle 90,0 710,599" \
    -fill black -draw "$(disc 272)" -fill white -draw "$(disc 240)" \
    -fill black -draw "$(disc 192)" -fill white -draw "$(disc 160)" \
    -fill black -draw "$(disc 112)" -fill white -draw "$(disc 80)" -fill black -draw "$(disc 40)"
mapfile -t counts < <(convert "$shot" -crop "800x600+$(( width / 2 - 400 ))+$(( height / 2 - 300 ))" +repage \
    -colorspace gray -threshold 4% -write mpr:lit +delete "${regions[@]}" -format "%[fx:round(mean*w*h)]\n" info:)
[ "${#counts[@]}" -eq 6 ] || fail "the screenshot could not be read"
ship=${counts[0]}
window=${counts[1]}
bands=("${counts[@]:2:3}")
between=${counts[5]}
echo "screenshot $shot: ${width}x${height}; lit texels: ship region $ship, window $window," \
    "pilots' bands ${bands[*]}, between them $between"
[ "$ship" -ge 40 ] || fail "no ship at the middle of the window ($ship lit texels)"
# Around it: the other pilots, the name tags and the star field.
[ "$window" -ge $(( ship + 100 )) ] || fail "nothing of the arena around the ship ($window lit texels in the window)"
# The star field alone lights under 10 texels of a band and under 100 between them; a ship lights some 300.
for i in "${!orbits[@]}"; do
    [ "${bands[$i]}" -ge 150 ] || fail "no pilot on the circle of radius ${orbits[$i]} (${bands[$i]} lit texels)"
done
# Three name tags add under 200; the shots in flight and their explosions some thousands.
[ "$between" -ge 600 ] || fail "no shots between the pilots ($between lit texels)"
# The radar at the window's bottom right (its side 800 / 6 rounded down to a multiple of 4, 6 units from the edges):
# the three pilots of the own team as 2 x 2 markers in the team's sky blue, one on each circle. The colour shimmers
# through five shades; the dimmest, (103, 177, 232), is still the team's.
side=$(( 800 / 6 / 4 * 4 ))
markers=$(convert "$shot" -crop "${side}x${side}+$(( width / 2 + 400 - 6 - side ))+$(( height / 2 + 300 - 6 - side ))" \
    +repage -fx "(r<0.67 && g>0.59 && g<0.9 && b>0.88) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:)
echo "radar: $markers texels of team markers"
[ "$markers" -ge 12 ] || fail "not the three pilots on the radar ($markers texels of team markers)"

# The zone ends after the goodbye; a start then finds its port closed.
wait "$zone_pid" 2>/dev/null
zone_pid=""
start_pilot
expected="Could not connect to the zone at 127.0.0.1:$port: Connection refused"
wait_for_log "$expected" 60 || fail "the log does not say which zone could not be reached: $expected"
close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
echo "log: $expected"
echo "PASS"
