# shellcheck shell=bash
# Sourced by the platform checks: runs of the Windows tool that wine failed
# to start are told from runs that went wrong, and repeated.
#
# Wine's debug lines read "THREAD:CLASS:CHANNEL:FUNCTION text", and lack the
# thread's number when written before the process had its first thread,
# before any of the program could run. A run whose standard output is empty
# and whose standard error holds wine's lines only, one of them from before
# the first thread, never started; its files are as the caller left them.
wine_line='^([0-9a-f]{4}:)?(err|warn|fixme|trace):[^:]*:'
wine_line_before_start='^(err|warn|fixme|trace):[^:]*:'

# never_started OUT ERR: the files that took a run's two streams.
never_started() {
  [ ! -s "$1" ] && grep -qE "$wine_line_before_start" "$2" && ! grep -qvE "$wine_line" "$2"
}

# until_started WHAT OUT ERR COMMAND...: COMMAND makes one whole run that
# writes its streams to OUT and ERR; while it never started, it is made again,
# at most three times in all, and each repeat is logged with wine's words.
# A run that started stands, whatever it gave.
until_started() {
  local what=$1 out=$2 err=$3 attempt
  shift 3
  for attempt in 1 2 3; do
    "$@"
    never_started "$out" "$err" || return 0
    [ "$attempt" -lt 3 ] || return 0
    echo "REPEAT: $what: wine did not start the tool: $(head -c 200 "$err" | tr '\n' ' ')"
  done
}
