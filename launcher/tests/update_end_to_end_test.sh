#!/usr/bin/env bash
# Updates end to end: installs this build (version A) into a temporary prefix with `cmake --install`, with a probe
# in place of the client; publishes the same game folder as a newer version B with the release tool to a feed
# folder; then starts A's launcher. The probe (A) finds B, downloads it and reports it ready; the next start
# through the launcher installs B, runs it, and (its client having started) removes A's files.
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
cp "$probe" "$game/quellix-classic"

cp -a "$game" "$work/b-folder"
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

QUELLIX_PROBE_RECORD="$work/second.txt" "$work/a/bin/quellix" -u pilot
wait_for "$work/second.txt"
grep -qx "version $version_b" "$work/second.txt" || fail "the second start did not run version $version_b"
grep -qx "args -u pilot" "$work/second.txt" || fail "the updated client did not get the launcher's arguments"
grep -qx "status UpToDate" "$work/second.txt" || fail "version $version_b did not find itself up to date"
[ "$(cat "$game/version.txt")" = "$version_b" ] || fail "the game folder does not hold version $version_b"
[ ! -e "$game.staging" ] || fail "the staging folder was left behind"
echo "update_end_to_end: $version_a -> $version_b"
