#!/usr/bin/env bash
# Updates end to end: installs this build (version A) into a temporary prefix with `cmake --install`, with a probe
# in place of the client; publishes the same game folder as a newer version B with the release tool to a feed
# folder; then starts A's launcher. The probe (A) finds B, downloads it and reports it ready; the next start
# through the launcher installs B, runs it, and (its client having started) removes A's files. Then two releases
# whose client fails: C, whose client is the real one, which without a display fails after it started and before
# its first frame, installed by one launcher; and D, whose client fails at once, installed while two launchers
# start together. Each time B comes back.
# Everything runs under a permissive umask: what the update keeps beside the game is still its owner's only.
#   $1 cmake   $2 build folder   $3 quellix_release   $4 quellix_update_probe
set -euo pipefail
cmake=$1
build=$2
release=$3
probe=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An error box would wait for a click; without a display the launcher only writes to standard error.
unset DISPLAY WAYLAND_DISPLAY
export APPDATA="$work/appdata"
umask 000

fail() {
    echo "update_end_to_end: $*" >&2
    for record in "$work"/*.txt; do
        [ -f "$record" ] && { echo "--- $record" >&2; cat "$record" >&2; }
    done
    exit 1
}

# Waits for a probe's record (the probe runs on after the launcher has exited).
wait_for() {
    for _ in $(seq 1 600); do
        [ -f "$1" ] && return 0
        sleep 0.1
    done
    fail "no record $1"
}

"$cmake" --install "$build" --prefix "$work/a" >/dev/null
game="$work/a/lib/quellix"
[ -L "$work/a/bin/quellix" ] || fail "no bin/quellix link"
[ -x "$game/quellix" ] || fail "no launcher in the game folder"
[ -x "$game/quellix-classic" ] || fail "no client in the game folder"
[ -d "$game/www/graphics/classic" ] || fail "no assets in the game folder"
[ -f "$game/www/sounds/gun1.flac" ] || fail "no sounds in the game folder"
version_a=$(cat "$game/version.txt")
major=${version_a%%.*}
version_b="$((major + 1)).0.0"
# The game folder with the real client, for the releases whose client fails.
cp -a "$game" "$work/real-folder"
cp "$probe" "$game/quellix-classic"

cp -a "$game" "$work/b-folder"
cp -a "$game" "$work/failing-folder"
printf '#!/bin/sh\nexit 3\n' >"$work/failing-folder/quellix-classic"
"$release" keygen --secret-key "$work/release.sec" --public-key "$work/release-key.pub" >/dev/null
"$release" publish --folder "$work/b-folder" --version "$version_b" --secret-key "$work/release.sec" \
    --feed "$work/feed" >/dev/null
export QUELLIX_UPDATE_URL="$work/feed"
export QUELLIX_PROBE_KEY_FILE="$work/release-key.pub"

# Started from another folder: the client still runs in the game folder.
mkdir "$work/elsewhere"
cd "$work/elsewhere"

QUELLIX_PROBE_RECORD="$work/first.txt" "$work/a/bin/quellix" --port 5001
wait_for "$work/first.txt"
grep -qx "version $version_a" "$work/first.txt" || fail "the first start did not run version $version_a"
grep -qx "cwd $game" "$work/first.txt" || fail "the client did not run in the game folder"
grep -qx "args --port 5001" "$work/first.txt" || fail "the client did not get the launcher's arguments"
grep -qx "status Ready $version_b" "$work/first.txt" || fail "version $version_b was not reported ready"
[ "$(cat "$game/version.txt")" = "$version_a" ] || fail "the update was installed before the next start"
# The feed the release tool signed carries a serial, which the client keeps to refuse older feeds later.
grep -q '"serial": [1-9]' "$APPDATA/Zorvane Quellix/quellix_update_feeds.json" ||
    fail "the client did not remember the feed's serial"
# The staging folder and what waits in it are the player's only, whatever the umask.
[ "$(stat -c %a "$game.staging")" = 700 ] || fail "the staging folder is open to others"
for file in "$game.staging"/*; do
    [ "$(stat -c %a "$file")" = 600 ] || fail "$file is open to others"
done

QUELLIX_PROBE_RECORD="$work/second.txt" "$work/a/bin/quellix" -u pilot
wait_for "$work/second.txt"
grep -qx "version $version_b" "$work/second.txt" || fail "the second start did not run version $version_b"
grep -qx "args -u pilot" "$work/second.txt" || fail "the updated client did not get the launcher's arguments"
grep -qx "status UpToDate" "$work/second.txt" || fail "version $version_b did not find itself up to date"
[ "$(cat "$game/version.txt")" = "$version_b" ] || fail "the game folder does not hold version $version_b"
[ ! -e "$game.staging" ] || fail "the staging folder was left behind"
[ "$(stat -c %a "$game")" = 755 ] || fail "the new game folder is open to others"

# Publishes the folder $1 as version $2 and has B's probe download it (record $3).
publish_failing() {
    "$release" publish --folder "$1" --version "$2" --secret-key "$work/release.sec" --feed "$work/feed" >/dev/null
    QUELLIX_PROBE_RECORD="$work/$3.txt" "$work/a/bin/quellix"
    wait_for "$work/$3.txt"
    grep -qx "status Ready $2" "$work/$3.txt" || fail "version $2 was not reported ready"
}

# Checks that B came back after version $1 failed, and that its probe (record $2) ran.
check_came_back() {
    wait_for "$work/$2.txt"
    grep -qx "version $version_b" "$work/$2.txt" || fail "$2: the game did not go back to version $version_b"
    [ "$(cat "$game/version.txt")" = "$version_b" ] || fail "the game folder does not hold version $version_b"
    [ -x "$game/quellix-classic" ] || fail "the game folder has no client"
    grep -q "\"version\": \"$1\"" "$game.staging/failed.json" || fail "version $1 is not recorded as failed"
    [ "$(ls -A "$game.staging")" = failed.json ] || fail "more than the failed record is left: $(ls -A "$game.staging")"
}

version_c="$((major + 2)).0.0"
publish_failing "$work/real-folder" "$version_c" third
QUELLIX_PROBE_RECORD="$work/fourth.txt" "$work/a/bin/quellix" -u pilot
check_came_back "$version_c" fourth

# A second start while the first unpacks (a double-click): one installs, and B still comes back.
version_d="$((major + 3)).0.0"
publish_failing "$work/failing-folder" "$version_d" fifth
QUELLIX_PROBE_RECORD="$work/sixth-1.txt" "$work/a/bin/quellix" &
first=$!
QUELLIX_PROBE_RECORD="$work/sixth-2.txt" "$work/a/bin/quellix" &
second=$!
wait "$first" || fail "the first of two launchers failed"
wait "$second" || fail "the second of two launchers failed"
check_came_back "$version_d" sixth-1
check_came_back "$version_d" sixth-2
echo "update_end_to_end: $version_a -> $version_b; $version_c and $version_d went back"
