#!/usr/bin/env bash
# A session started from the command line comes back when the zone loses it, with real key events, against the test
# zone's shared arena: "Pilot" (the first seat) and "Copilot" (the second) play side by side, each program in a window
# of its own, Pilot in ship 3 (Escape then 3), and the zone loses Pilot in one of the ways of the case this run plays:
# - disconnect: the zone orders Pilot off (its disconnect order); once Pilot is back, the zone orders it off a few
#   seconds after every entry, and Pilot gives up after five returns, its ended screen saying why (Escape then Q then
#   ends the program);
# - silence: the zone sends Pilot nothing more, until Pilot's own watchdog ends the session 45 seconds later;
# - restart: the zone goes away, its ports closed, and comes back on them, having forgotten both players (both are
#   lost, and both come back);
# - freeze: Pilot's program is stopped for 35 seconds, as a laptop's sleep stops it, and the zone lets Pilot go as a
#   player it no longer hears; once Pilot is back, its network fails both ways for 35 seconds while it runs on, and
#   the zone lets it go again (telling it so once it hears it again).
# The zone lets Pilot back only once the screen has been looked at: it says that the connection was lost and why,
# and that it is reconnecting, with the try and the zone's address, on a dark shade, while the arena stands still
# (screenshots). The session connects again by itself, to the same zone and arena, and plays on: the chat says the
# pilot is back, Pilot asks for ship 3 again (the zone grants it), and the game is the same for the one who came
# back as for the one who stayed: both windows show the prizes on the same tiles (the arena's seed does not change
# in between, so the returning client must carry the prizes as it left them, counting itself in the arena for as
# long as the zone did). In the restart case the zone then goes away again, and Escape then Q ends Pilot's program
# during its tries; in the silence and freeze cases it ends the session that came back. Screenshots of each step
# are kept in the screenshots folder given, in a folder per case.
# Arguments: the program, the test zone program, the folder for the screenshots, the case, and the number of the X
# server to start for it. The case needs an X server of its own with a screen of at least 1640 x 620 and no window
# manager: the script starts one with xvfb-run (from that number on, so that the cases started side by side don't race
# for one) and plays the case on it. Without xvfb-run, xdotool or ImageMagick it reports itself skipped (77).
set -u
program="$1"
zone_program="$2"
shots="$3/$4"
case="$4"
. "$(dirname "$0")/window_test_lib.sh"

if [ "${QUELLIX_RECONNECT_DISPLAY:-}" != "$5" ]; then
    command -v xvfb-run >/dev/null || { echo "no xvfb-run: skipped"; exit 77; }
    QUELLIX_RECONNECT_DISPLAY="$5" exec xvfb-run -a -n "$5" -s "-screen 0 1640x620x24 -nolisten tcp" "$0" "$@"
fi

skip_without_display screenshots
skip_without_xdotool
keep_software_driver_loaded

begin_zone_test
copilot_pid=""
trap 'kill -9 $copilot_pid 2>/dev/null; exec 3>&- 2>/dev/null; zone_test_cleanup' EXIT
# Fails the test with the zone's output and both programs' logs.
fail() {
    echo "FAIL: $*"
    echo "--- zone:"; cat "$work/zone.out"
    for who in pilot copilot; do
        echo "--- $who's log:"; cat "$work/$who/Zorvane Quellix/quellix.log" 2>/dev/null
        echo "--- $who's output:"; tail -n 40 "$work/$who/out" 2>/dev/null
    done
    exit 1
}
mkdir -p "$shots" "$work/pilot" "$work/copilot"
rm -f "$shots"/*.png

# The zone's arena draws one prize seed for the whole run: a pilot who comes back finds the seed it left under.
mkfifo "$work/zone.in"
"$zone_program" 280 shared 600 <"$work/zone.in" >"$work/zone.out" 2>&1 &
zone_pid=$!
exec 3>"$work/zone.in"
wait_for_zone "second port" 10 || fail "the test zone did not start"
port=$(sed -n 's/^port //p' "$work/zone.out")
second_port=$(sed -n 's/^second port //p' "$work/zone.out")
zone() { echo "$1" >&3; }
# The lines the zone printed that start with $1.
said() { grep -c "^$1" "$work/zone.out"; }
# Waits up to $3 seconds for the zone to have printed $2 lines starting with $1.
wait_for_count() {
    for _ in $(seq 1 $(( $3 * 10 ))); do
        [ "$(said "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# A line the client writes itself may come some frames after the zone has heard what the client sent: the window's
# thread runs at a low priority, beside another test.
log_says() { # text, file, seconds
    for _ in $(seq 1 $(( $3 * 10 ))); do
        grep -qF "$1" "$2" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The X server paces no presentation, so each program draws frame after frame, nearly two processors' worth: they run
# at a low priority, so that the tests beside this one keep the processor.
start_client() { # name, port, data folder; sets started_pid
    APPDATA="$3" QUELLIX_CHAT_LOG="$3/chat.log" nice -n 10 "$program" -u "$1" -p secret --ip 127.0.0.1 --port "$2" \
        >"$3/out" 2>&1 &
    started_pid=$!
}
start_client Copilot "$second_port" "$work/copilot"
copilot_pid=$started_pid
start_client Pilot "$port" "$work/pilot"
client_pid=$started_pid
wait_for_zone "player 2 playing" 90 || fail "Copilot never played"
wait_for_zone "player 1 playing" 90 || fail "Pilot never played"
pilot_log="$work/pilot/Zorvane Quellix/quellix.log"
copilot_log="$work/copilot/Zorvane Quellix/quellix.log"

# Side by side: Pilot on the left, Copilot on the right.
pilot_window=$(xdotool search --sync --pid "$client_pid" 2>/dev/null | tail -1)
copilot_window=$(xdotool search --sync --pid "$copilot_pid" 2>/dev/null | tail -1)
[ -n "$pilot_window" ] && [ -n "$copilot_window" ] || fail "no windows"
xdotool windowmove --sync "$pilot_window" 0 0
xdotool windowmove --sync "$copilot_window" 820 0
read -r pilot_x pilot_y < <(xdotool getwindowgeometry "$pilot_window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r copilot_x copilot_y < <(xdotool getwindowgeometry "$copilot_window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')

shot() {
    import -window root "$shots/$1.png" || fail "no screenshot $1"
}
# Ends Pilot's program (which Escape then Q has asked to end) and checks that it ended well.
pilot_ended() { # what ended it
    wait_for_end "$client_pid" 10 || fail "$1 did not end Pilot's program"
    client_pid=""
    [ "$status" -eq 0 ] || fail "Pilot's program ended with status $status"
    echo "$1 ended Pilot's program"
}
# The arena of the window at ($2, $3) of screenshot $1 (above the reconnection's lines, inside the walls), into $4.
arena_of() {
    convert "$1" -crop "800x600+$2+$3" +repage -crop "560x300+90+40" +repage "$4"
}
# Yellow text in the lower middle of the window at ($2, $3) in screenshot $1, where the reconnection's lines stand:
# its texels (the lines light over a thousand; a pilot's name tag passing there under a hundred).
yellow_lines() {
    convert "$1" -crop "800x600+$2+$3" +repage -crop "600x56+100+356" +repage \
        -channel R -threshold 60% -channel G -threshold 60% -channel B -negate -threshold 65% +channel \
        -separate -evaluate-sequence min -format "%[fx:round(mean*w*h)]" info:
}
# The dark shade behind the reconnection's first two lines, in their middle 200 pixels (the shortest line, "Connection
# lost: Connection refused", is wider), in the window at ($2, $3) of
# screenshot $1: its texels (the shade is the darkest colour a sprite draws, just above the sky's pure black), then
# those of the arena that show through (neither dark nor the warm shades of the lines' yellow glyphs: stars, ships,
# prizes).
shade_texels() {
    convert "$1" -crop "800x600+$2+$3" +repage -crop "200x24+300+360" +repage \
        -fx "(max(r,max(g,b)) > 0.002 && max(r,max(g,b)) < 0.03) ? 1 : 0" -format "%[fx:round(mean*w*h)] " info:
    convert "$1" -crop "800x600+$2+$3" +repage -crop "200x24+300+360" +repage \
        -fx "(max(r,max(g,b)) > 0.05 && !(r > 0.5 && r >= g && g >= b && b < 0.6 * r)) ? 1 : 0" \
        -format "%[fx:round(mean*w*h)]" info:
}
# The prizes each window shows, as the tiles that hold one: each ship stands still on its seat's start tile, the
# camera on it in the window's middle. The square the zone lays prizes in (6 x 6 tiles with five players) lies above
# the ships, 216 pixels above their centres, its left edge 8 pixels left of Pilot's centre (3 tiles left of the
# map's middle) and 104 left of Copilot's (3 tiles right of it): at x 392 in Pilot's window and 296 in Copilot's.
# Each tile counts as holding a prize when some of its texels are the prizes' green (the pilots' name tags, which
# pass over the square, are orange).
pilot_square_x=392
copilot_square_x=296
prize_tiles() { # screenshot, window x, window y, the square's left edge in the window
    convert "$1" -crop "800x600+$2+$3" +repage -crop "96x96+$4+84" +repage \
        -channel G -threshold 45% -channel R -negate -threshold 50% -channel B -negate -threshold 55% +channel \
        -separate -evaluate-sequence min -filter box -resize 6x6! -threshold 2% -negate -compress none pbm:- \
        | tail -n +3 | tr -d ' \n'
}
# Pilot's and Copilot's prize tiles agree, with three prizes at least on the screen: in three screenshots at least,
# of at most forty taken half a second apart. The two programs draw their frames at their own moments, so a prize may
# come or go between them in one screenshot; a pilot who lays other prizes than those who stayed (one that came back
# without its memory of the arena) agrees with them in hardly any. An arena the zone has just started again has laid
# none yet: two empty squares agree on nothing, so the screenshots go on until the prizes are there (on a busy
# machine that takes a while). The last screenshot in which they agree is kept as $1.
compare_prizes() {
    local taken=0 agreed=0 pilot="" copilot="" count=0
    while [ "$agreed" -lt 3 ]; do
        [ "$taken" -lt 40 ] || fail "the prizes agree in $agreed screenshots of $taken in $1 (the last: Pilot $pilot, Copilot $copilot)"
        taken=$(( taken + 1 ))
        import -window root "$work/compared.png" || fail "no screenshot $1"
        pilot=$(prize_tiles "$work/compared.png" "$pilot_x" "$pilot_y" "$pilot_square_x")
        copilot=$(prize_tiles "$work/compared.png" "$copilot_x" "$copilot_y" "$copilot_square_x")
        count=$(tr -cd 1 <<<"$pilot" | wc -c)
        if [ "$pilot" = "$copilot" ] && [ "$count" -ge 3 ]; then
            agreed=$(( agreed + 1 ))
            cp "$work/compared.png" "$shots/$1.png"
        fi
        sleep 0.5
    done
    echo "$1: both show prizes on the same tiles in $agreed screenshots of $taken (the last: $count tiles)"
}

# Pilot flies ship 3: the zone grants it, and a pilot who comes back asks for it again.
xdotool windowfocus --sync "$pilot_window" 2>/dev/null || true
keys Escape 3
wait_for_zone "player 1 ship 3" 10 || fail "Pilot did not get ship 3"
sleep 2
compare_prizes "1_before"

# Lost: the zone loses Pilot (or both), as the case says, and does not let Pilot back until the screen has been
# looked at ("back"): the session keeps trying meanwhile.
case "$case" in
disconnect)
    zone "deaf 1 120"
    zone "drop 1"
    wait_for_zone "player 1 dropped" 10 || fail "the zone did not drop Pilot"
    ;;
silence)
    zone "silence 1"
    wait_for_zone "player 1 silent" 10 || fail "the zone did not go silent"
    zone "deaf 1 200"
    # After 45 seconds of silence the watchdog ends the session, and Pilot's program says goodbye.
    wait_for_zone "player 1 disconnect" 90 || fail "Pilot's watchdog never ended the silent session"
    ;;
restart)
    zone "restart 200"
    wait_for_zone "restarting" 10 || fail "the zone did not go away"
    ;;
freeze)
    zone "deaf 1 200"
    zone "freeze 1 35 $client_pid"
    wait_for_zone "player 1 frozen" 10 || fail "the zone did not freeze Pilot's program"
    wait_for_zone "player 1 woken" 50 || fail "Pilot's program was not woken"
    ;;
*)
    fail "unknown case $case"
    ;;
esac

# While it reconnects the screen says so, over the arena, which stands still: two screenshots 0.7 s apart, looked at
# afterwards (on a busy machine looking takes longer than that).
lines=0
later=0
for _ in $(seq 1 15); do
    shot "2_reconnecting"
    sleep 0.7
    shot "3_still"
    lines=$(yellow_lines "$shots/2_reconnecting.png" "$pilot_x" "$pilot_y")
    later=$(yellow_lines "$shots/3_still.png" "$pilot_x" "$pilot_y")
    [ "$lines" -ge 600 ] && [ "$later" -ge 600 ] && break
done
echo "reconnecting: $lines texels of the reconnection's lines, $later 0.7 s later"
grep -q "Connection dropped mid-session" "$pilot_log" || fail "Pilot's session was not lost"
[ "$lines" -ge 600 ] && [ "$later" -ge 600 ] || fail "the screen does not say that it reconnects"
read -r shaded showing < <(shade_texels "$shots/2_reconnecting.png" "$pilot_x" "$pilot_y")
echo "the shade behind the lines: $shaded texels of it, $showing of the arena showing through"
[ "$shaded" -ge 3000 ] && [ "$showing" -le 5 ] || fail "the reconnection's lines have no dark shade behind them"
arena_of "$shots/2_reconnecting.png" "$pilot_x" "$pilot_y" "$work/still_1.png"
arena_of "$shots/3_still.png" "$pilot_x" "$pilot_y" "$work/still_2.png"
# The arena stands still: its ships, shots, prizes and doors are where they were 0.7 s before.
moved=$(compare -metric AE -fuzz 10% "$work/still_1.png" "$work/still_2.png" null: 2>&1 || true)
echo "the stopped arena: $moved texels changed in 0.7 s"
[ "${moved%%[^0-9]*}" -le 50 ] 2>/dev/null || fail "the lost arena still moves ($moved texels changed)"
grep -q "Reconnecting to 127.0.0.1:$port (attempt 1 of 5)" "$pilot_log" || fail "no try to reconnect"
zone "back"

# Back: a new connection on Pilot's seat logs in, enters the arena and plays.
if [ "$case" = restart ]; then
    wait_for_zone "restarted" 10 || fail "the zone did not come back"
    wait_for_count "player 1 login" 2 60 || fail "Pilot did not log in again"
    wait_for_count "player 2 login" 2 60 || fail "Copilot did not log in again"
    wait_for_count "player 2 playing" 2 60 || fail "Copilot did not play again"
else
    wait_for_count "player 1 new connection" 1 60 || fail "Pilot did not connect again"
fi
wait_for_count "player 1 arena" 2 60 || fail "Pilot did not enter the arena again"
wait_for_count "player 1 playing" 2 60 || fail "Pilot did not play again"
log_says "Reconnected to 127.0.0.1:$port" "$pilot_log" 10 || fail "Pilot's log does not say it reconnected"
# Back as it was: the chat says so, and Pilot flies ship 3 again.
back_line="Reconnected to the server: back in the arena."
wait_for_count "player 1 ship 3" 2 20 || fail "Pilot did not ask for ship 3 again"
log_says "$back_line" "$work/pilot/chat.log" 10 || fail "Pilot's chat does not say it is back"
sleep 2
shot "4_back"
lines=$(yellow_lines "$shots/4_back.png" "$pilot_x" "$pilot_y")
echo "back: $lines texels of the reconnection's lines"
[ "$lines" -le 250 ] || fail "the reconnection's lines still show"
compare_prizes "5_same_game"

case "$case" in
restart)
    # Gone again, before the return lasted a minute, so that the way back goes on from the try that came back:
    # Escape then Q leaves Pilot's program during its next try, before it gives up.
    tries=$(grep -c "Reconnecting to 127.0.0.1:$port (attempt" "$pilot_log")
    zone "restart 200"
    wait_for_count "restarting" 2 10 || fail "the zone did not go away again"
    for _ in $(seq 1 300); do
        [ "$(grep -c "Reconnecting to 127.0.0.1:$port (attempt" "$pilot_log")" -gt "$tries" ] && break
        sleep 0.1
    done
    [ "$(grep -c "Reconnecting to 127.0.0.1:$port (attempt" "$pilot_log")" -gt "$tries" ] \
        || fail "Pilot did not try to reconnect after the second restart"
    sleep 0.5
    xdotool windowfocus --sync "$pilot_window" 2>/dev/null || true
    keys Escape
    shot "6_menu_while_reconnecting"
    xdotool key q
    pilot_ended "Escape then Q while it reconnected"
    grep -q "Giving up:" "$pilot_log" && fail "Pilot had given up before Escape then Q"
    ;;
disconnect)
    # A zone that orders Pilot off a few seconds after every entry: each return that does not last counts as a
    # try, and after the fifth the ended screen says that the zone kept ending the session.
    zone "kick 1 3"
    for _ in $(seq 1 1500); do
        grep -q "Giving up:" "$pilot_log" && break
        sleep 0.1
    done
    # The way back that began with the drop above may have come back at its first try or a later one, so the
    # returns the zone ended number up to five.
    grep -Eq "The zone kept ending the session: it ended [1-5] returns? to 127.0.0.1:$port within a minute" \
        "$pilot_log" || fail "Pilot did not give up, saying that the zone kept ending the session"
    returns=$(grep -c "Reconnected to 127.0.0.1:$port" "$pilot_log")
    echo "the zone ended $(( returns - 1 )) returns before Pilot gave up"
    [ "$returns" -le 6 ] || fail "Pilot came back $(( returns - 1 )) times after the zone began to end every return"
    sleep 1
    shot "6_kept_ending"
    ended=$(convert "$shots/6_kept_ending.png" -crop "800x600+$pilot_x+$pilot_y" +repage \
        -fx "(r > 0.5 && g < 0.35 && b < 0.35) ? 1 : 0" -format "%[fx:round(mean*w*h)]" info:)
    echo "the ended screen: $ended red texels"
    [ "$ended" -ge 600 ] || fail "the ended screen shows no text"
    xdotool windowfocus --sync "$pilot_window" 2>/dev/null || true
    keys Escape q
    pilot_ended "Escape then Q on the ended screen"
    ;;
freeze)
    # Back from its sleep, Pilot's network fails both ways for 35 s while it runs on: hearing nothing, it counts
    # itself in the arena, which the zone no longer did; the zone tells it once it hears it again.
    zone "cut 1 35"
    wait_for_zone "player 1 cut" 10 || fail "the zone did not cut Pilot's network"
    wait_for_zone "player 1 back on the network" 50 || fail "Pilot's network did not come back"
    wait_for_count "player 1 new connection" 2 60 || fail "Pilot did not connect again after the cut"
    wait_for_count "player 1 playing" 3 60 || fail "Pilot did not play again after the cut"
    wait_for_count "player 1 ship 3" 3 20 || fail "Pilot did not ask for ship 3 after the cut"
    [ "$(grep -cF "$back_line" "$work/pilot/chat.log")" -ge 2 ] || fail "Pilot's chat does not say it is back again"
    sleep 2
    compare_prizes "7_same_game_after_the_cut"
    goodbyes=$(said "player 1 disconnect")
    xdotool windowfocus --sync "$pilot_window" 2>/dev/null || true
    keys Escape q
    wait_for_count "player 1 disconnect" $(( goodbyes + 1 )) 20 || fail "Escape then Q did not end Pilot's session"
    pilot_ended "Escape then Q"
    ;;
*)
    # Escape then Q leaves the session that came back.
    goodbyes=$(said "player 1 disconnect")
    xdotool windowfocus --sync "$pilot_window" 2>/dev/null || true
    keys Escape q
    wait_for_count "player 1 disconnect" $(( goodbyes + 1 )) 20 || fail "Escape then Q did not end Pilot's session"
    pilot_ended "Escape then Q"
    ;;
esac
close_program "$copilot_pid" || fail "Copilot's program did not end after the close"
copilot_pid=""
echo "PASS: screenshots in $shots"
