#!/usr/bin/env bash
# The --bench harness in a real window: it draws the synthetic classic load, prints its figures and ends; an
# unknown scene is refused. Argument: the program. Needs an X server (the test command's Xvfb); without one the
# test reports itself skipped (77).
set -u
program="$1"
. "$(dirname "$0")/window_test_lib.sh"
skip_without_display
keep_software_driver_loaded
# A data folder of its own: the bench's log is not the user's, and a client the user runs meanwhile holds theirs.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export APPDATA="$data"

output=$("$program" --bench --scene busy --bench-size 320x240 2>&1)
status=$?
if [ "$status" -ne 0 ] && display_was_unreachable "$output"; then
    echo "$output"
    echo "the display was unreachable: trying once more"
    sleep 2
    output=$("$program" --bench --scene busy --bench-size 320x240 2>&1)
    status=$?
fi
echo "$output"
if [ "$status" -ne 0 ]; then
    echo "FAIL: the busy scene ended with status $status"
    exit 1
fi
if ! grep -q "^busy: 120 frames at .* frames a second; per frame: load" <<<"$output"; then
    echo "FAIL: no figures for the busy scene"
    exit 1
fi
if ! grep -q "the synthetic classic load at 320 x 240 pixels" <<<"$output"; then
    echo "FAIL: the bench size was not used"
    exit 1
fi

output=$("$program" --bench --scene nowhere 2>&1)
status=$?
if [ "$status" -ne 1 ] || ! grep -q 'there is no bench scene "nowhere" (the scenes are busy and stress)' <<<"$output"; then
    echo "FAIL: an unknown scene gave status $status and: $output"
    exit 1
fi
echo "ok"
