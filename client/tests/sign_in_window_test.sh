#!/usr/bin/env bash
# The client program started as a player starts it, with no login: against our own sign-in service (HTTPS with a
# certificate it made, handed to the client as the one authority to trust) and the test zone. The sign-in screen
# comes up (its screenshot is kept and checked for the title picture); typed with real key events, an e-mail
# address, the code the service issued and a pilot name sign the player in, and the client logs in to the zone
# with the pilot name and token and plays. The saved sign-in is the owner's alone and holds the token, which no
# log line shows. A second start is signed in already: Enter alone plays; L in the in-game menu logs out, back
# to the sign-in form. Arguments: the program, the test zone program, the sign-in service program, the folder for
# the screenshots. Needs an X server (the test command's
# Xvfb), ImageMagick and xdotool; without them the test reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
service_program="$3"
shots="$4"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

work=$(mktemp -d)
zone_pid=""
service_pid=""
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null
    [ -n "$zone_pid" ] && kill -9 "$zone_pid" 2>/dev/null
    [ -n "$service_pid" ] && kill -9 "$service_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- client output:"; tail -40 "$work/client.out"
    echo "--- service:"; cat "$work/service.out"
    echo "--- zone:"; cat "$work/zone.out" 2>/dev/null
    echo "--- client log:"; find "$work/home" -name quellix.log -exec cat {} \; 2>/dev/null
    exit 1
}
# Waits up to $3 seconds for the file $1 to hold a line starting with $2.
wait_for_line() {
    for _ in $(seq 1 $(( $3 * 20 ))); do
        grep -q "^$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
client_log() {
    find "$work/home" -name quellix.log -print -quit
}
# Starts the test zone (its output in zone.out) and the client against it and the service.
start_zone_and_client() {
    "$zone_program" 300 >"$work/zone.out" 2>&1 &
    zone_pid=$!
    wait_for_line "$work/zone.out" "port" 5 || fail "the test zone did not start"
    local zone_port
    zone_port=$(sed -n 's/^port //p' "$work/zone.out")
    rm -f "$(client_log)"
    HOME="$work/home" XDG_DATA_HOME="$work/home" QUELLIX_AUTH_CA_FILE="$ca" "$program" --ip 127.0.0.1 \
        --port "$zone_port" --auth-url "https://127.0.0.1:$service_port/" >"$work/client.out" 2>&1 &
    client_pid=$!
    for _ in $(seq 1 1200); do
        log=$(client_log)
        [ -n "$log" ] && grep -q "the sign-in screen is up" "$log" && break
        sleep 0.05
    done
    grep -q "the sign-in screen is up" "$(client_log)" 2>/dev/null || fail "the sign-in screen never came up"
    # A few frames, so the screen is on the display.
    sleep 1
}
# Closes the client and checks that it ended well and said goodbye to the zone.
close_client() {
    close_program "$client_pid" || fail "the program did not end after the close"
    client_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    wait_for_line "$work/zone.out" "disconnect" 5 || fail "the zone never heard the goodbye"
    zone_pid=""
}

"$service_program" 300 >"$work/service.out" 2>&1 &
service_pid=$!
wait_for_line "$work/service.out" "ca " 10 || fail "the sign-in service did not start"
service_port=$(sed -n 's/^port //p' "$work/service.out")
ca=$(sed -n 's/^ca //p' "$work/service.out")
mkdir -p "$work/home" "$shots"

# First start: nobody is signed in.
start_zone_and_client
shot="$shots/sign_in_form.png"
import -window root "$shot" || fail "no screenshot"
read -r width height < <(identify -format "%w %h" "$shot")
# The 800 x 600 window is centred; the title picture (360 x 122) sits centred above the middle. Its lettering is
# gold: count the texels there whose red is high and blue low, which the star field never gives.
gold=$(convert "$shot" -crop "360x122+$(( width / 2 - 180 ))+$(( height / 2 - 300 + 134 ))" +repage \
    -fx "(r > 0.6 && b < 0.45) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:)
echo "screenshot $shot: ${width}x${height}; gold texels in the title picture: $gold"
[ "$gold" -ge 800 ] || fail "no title picture on the sign-in screen ($gold gold texels)"

xdotool type --delay 40 "pilot@example.org"
xdotool key Return
wait_for_line "$work/service.out" "code pilot@example.org" 20 || fail "the code was never asked for"
sleep 0.5
# The sixth digit sends the code by itself.
xdotool type --delay 40 "482913"
wait_for_line "$work/service.out" "verified pilot@example.org" 20 || fail "the code was never checked"
sleep 0.5
xdotool type --delay 40 "Ace Pilot"
xdotool key Return
wait_for_line "$work/service.out" "name Ace Pilot" 20 || fail "the pilot name was never taken"
wait_for_line "$work/zone.out" "login" 20 || fail "no login reached the zone after the sign-in"
wait_for_line "$work/zone.out" "arena" 10 || fail "no arena login reached the zone"
wait_for_line "$work/zone.out" "playing" 10 || fail "the own ship never reported its position"
close_client

session=$(find "$work/home" -name quellix_session.json -print -quit)
[ -n "$session" ] || fail "no saved sign-in"
[ "$(stat -c %a "$session")" = 600 ] || fail "the saved sign-in is readable by others ($(stat -c %a "$session"))"
grep -q '"token": "token-Ace Pilot"' "$session" || fail "the saved sign-in holds no token: $(cat "$session")"
grep -q '"name": "Ace Pilot"' "$session" || fail "the saved sign-in holds no pilot name: $(cat "$session")"
! grep -q "token-Ace" "$(client_log)" || fail "the token is in the log"

# Second start: signed in already, Enter plays.
start_zone_and_client
xdotool key Return
wait_for_line "$work/zone.out" "login" 20 || fail "no login reached the zone on the second start"
wait_for_line "$work/zone.out" "arena" 10 || fail "no arena login on the second start"
wait_for_line "$work/zone.out" "playing" 10 || fail "the own ship never reported its position on the second start"
[ "$(grep -c "^code" "$work/service.out")" -eq 1 ] || fail "the second start asked for a code again"

# Log-out from the in-game menu: the token is given up, the zone left, and the same window shows the sign-in
# form again, with only the e-mail address kept.
xdotool key Escape
sleep 0.3
xdotool key l
wait_for_line "$work/service.out" "logout token-Ace Pilot" 20 || fail "the log-out never reached the service"
wait_for_line "$work/zone.out" "disconnect" 10 || fail "the zone never heard the goodbye at the log-out"
zone_pid=""
grep -q '"token": ""' "$session" || fail "the token survived the log-out: $(cat "$session")"
grep -q '"email": "pilot@example.org"' "$session" || fail "the log-out lost the e-mail address: $(cat "$session")"
sleep 1
[ "$(awk '{ print $3 }' "/proc/$client_pid/stat" 2>/dev/null || echo Z)" != Z ] || fail "the log-out ended the program"
shot="$shots/sign_in_after_logout.png"
import -window root "$shot" || fail "no screenshot"
gold=$(convert "$shot" -crop "360x122+$(( width / 2 - 180 ))+$(( height / 2 - 300 + 134 ))" +repage \
    -fx "(r > 0.6 && b < 0.45) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:)
[ "$gold" -ge 800 ] || fail "no sign-in form after the log-out ($gold gold texels)"
close_program "$client_pid" || fail "the program did not end after the close"
client_pid=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
! grep -q "token-Ace" "$(client_log)" || fail "the token is in the log"
echo "PASS"
