# Counting checks for the shell suites, sourced after `work` is set: each
# check passes (ok) or fails with a reason (bad); expect_* read what the last
# run left in $work/out and $work/err and its $status.
# shellcheck shell=bash
passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}

expect_status() {
  if [ "$status" = "$1" ]; then ok; else bad "$2: status $status, not $1; stderr: $(cat "$work/err")"; fi
}
# Exact bytes of a stream ("out" or "err").
expect_bytes() {
  if printf '%s' "$2" | cmp -s - "$work/$1"; then ok; else
    bad "$3: $1 was $(od -c "$work/$1" | head -8)"
  fi
}
expect_prefix() {
  local n
  n=$(printf '%s' "$2" | wc -c)
  if head -c "$n" "$work/$1" | cmp -s - <(printf '%s' "$2"); then ok; else
    bad "$3: $1 was $(head -c 300 "$work/$1")"
  fi
}
expect_has() {
  if grep -qF -- "$2" "$work/$1"; then ok; else bad "$3: $1 was $(head -c 400 "$work/$1")"; fi
}
