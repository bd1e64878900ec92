#!/usr/bin/env bash
# The program as a user starts it: exit statuses and messages of the command line. Argument: the program.
set -u
program="$1"
failures=0

expect() {
    local description="$1" status="$2" pattern="$3"
    shift 3
    local output actual
    output=$("$program" "$@" 2>&1)
    actual=$?
    if [ "$actual" -ne "$status" ]; then
        echo "FAIL: $description: exit status $actual, expected $status"
        failures=$((failures + 1))
    elif ! grep -q -- "$pattern" <<<"$output"; then
        echo "FAIL: $description: output lacks '$pattern':"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $description"
    fi
}

expect "version" 0 "0.1.5 (.*) features: classic,sound" --version
expect "help describes the password" 0 "^  -p,--password PASSWORD  *The password" --help
expect "help describes the port" 0 "^  --port PORT  *The zone server's UDP port" --help
expect "help names the other builds' options in one line" 0 "^Options of other builds.*--capture.*--editor-lvl" --help
expect "port out of range" 2 "--port" --port 70000
expect "an option is not a value" 2 "^error: --ip: 1 required IP missing$" --ip --editor
expect "an option is not a short option's value" 2 "^error: --username: 1 required USERNAME missing$" -u --tutorial
expect "editor refused" 1 "^--editor requires --features editor$" --editor
expect "capture refused" 1 "^--capture requires the modern renderer feature$" --capture
expect "bench size" 1 "--bench-size height" --bench --bench-size 1x2x3

# Where no window can be made, standard error says why and where the log is in one line, the log says why in one line
# without a source path (an expected condition, not a crash), and the status says it failed.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
expect_no_window() {
    local description="$1" reason="$2"
    shift 2
    local output actual log
    rm -rf "$data/Zorvane Quellix"
    # The tutorial needs no zone; should a window open after all, the time limit ends it.
    output=$(env "$@" APPDATA="$data" timeout 120 "$program" --tutorial 2>&1 >/dev/null)
    actual=$?
    # A sanitizer build's leak checker ends with its own summary of the suppressions it used.
    output=$(sed '/^-------*$/,$d' <<<"$output")
    log="$data/Zorvane Quellix/quellix.log"
    if [ "$actual" -ne 70 ]; then
        echo "FAIL: $description: exit status $actual, expected 70"
        failures=$((failures + 1))
    elif [ "$output" != "Zorvane: Quellix could not open its window: $reason; its log is $log" ]; then
        echo "FAIL: $description: standard error is not the one line with the reason and the log:"
        echo "$output"
        failures=$((failures + 1))
    elif ! grep -qF "ERROR quellix] Could not open the window: $reason" "$log" || grep -q "panicked" "$log"; then
        echo "FAIL: $description: the log lacks the reason, or speaks of a crash:"
        cat "$log"
        failures=$((failures + 1))
    else
        echo "ok: $description"
    fi
}
expect_no_window "no display" "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" -u DISPLAY -u WAYLAND_DISPLAY
# Nor does Wayland's library have its say where it could not be reached.
expect_no_window "no display and no runtime folder" "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" \
    -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR
# A display number no X server holds here.
number=7300
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
done
expect_no_window "a display that is not there" "no display (DISPLAY \":$number\" could not be opened)" \
    -u WAYLAND_DISPLAY DISPLAY=":$number"

# What stands at quellix.lock or quellix.log but a file of the client's own is neither written through nor waited on:
# a lock stops the start at once with what it is, as a folder in use does; a log goes to standard error after a line
# that says why. Without a display, so that neither an error box nor a window waits for anyone.
folder="$data/Zorvane Quellix"
notes="$data/notes.txt"
put_foreign() {
    local kind="$1" path="$2"
    rm -rf "$folder" "$notes"
    mkdir -p "$folder"
    printf 'my own words\n' >"$notes"
    chmod 0644 "$notes"
    case "$kind" in
    link) ln -s "$notes" "$path" ;;
    "second name") ln "$notes" "$path" ;;
    folder) mkdir "$path" ;;
    *pipe) mkfifo "$path" ;;
    esac
}
start_without_display() {
    env -u DISPLAY -u WAYLAND_DISPLAY APPDATA="$data" timeout 120 "$program" --tutorial 2>&1 >/dev/null
}
expect_untouched() {
    local description="$1" expected="$2" actual="$3" pattern="$4" output="$5"
    if [ "$actual" -ne "$expected" ]; then
        echo "FAIL: $description: exit status $actual, expected $expected:"
        echo "$output"
        failures=$((failures + 1))
    elif ! grep -qF -- "$pattern" <<<"$output"; then
        echo "FAIL: $description: standard error lacks '$pattern':"
        echo "$output"
        failures=$((failures + 1))
    elif [ "$(cat "$notes")" != "my own words" ] || [ "$(stat -c %a "$notes")" != 644 ]; then
        echo "FAIL: $description: the user's file was written or made private"
        failures=$((failures + 1))
    else
        echo "ok: $description"
    fi
}
lock="$folder/quellix.lock"
for kind in link "second name" folder pipe "held pipe"; do
    put_foreign "$kind" "$lock"
    holder=
    if [ "$kind" = "held pipe" ]; then
        sleep 600 <>"$lock" &
        holder=$!
    fi
    output=$(start_without_display)
    actual=$?
    [ -z "$holder" ] || kill "$holder"
    output=$(sed '/^-------*$/,$d' <<<"$output")
    expect_untouched "a lock that is a $kind" 75 "$actual" \
        "Zorvane: Quellix cannot lock its data folder $folder: $lock is " "$output"
    [ ! -e "$folder/quellix.log" ] || {
        echo "FAIL: a lock that is a $kind: the log was touched"
        failures=$((failures + 1))
    }
done
for kind in link "second name" pipe; do
    put_foreign "$kind" "$folder/quellix.log"
    output=$(start_without_display)
    actual=$?
    expect_untouched "a log that is a $kind" 70 "$actual" \
        "WARN  quellixclient] The log goes to standard error, not to $folder/quellix.log: " "$output"
done

exit $((failures > 0))
