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

exit $((failures > 0))
