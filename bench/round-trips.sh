#!/usr/bin/env bash
# Round trips to the dispatcher database and commits for one request of every command word of the terminal
# protocol, and for the "@PZ7@" and "@S@" pair, printed as a Markdown table. --check fails when the pair
# takes more than the limits given; --smoke settles for a shorter time (CI).
#   bench/round-trips.sh [--settle-ms 250] [--smoke] [--check] [--max-pair-round-trips N] [--max-pair-commits N]
exec "$(dirname "$0")/run.sh" round_trips "$@"
