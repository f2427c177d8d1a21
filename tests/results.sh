# The counting the suite scripts print, sourced by them: a PASS, FAIL or SKIP line
# per check, the label padded to `result_width` (set it first), and the closing
# line "N passed, N failed, N skipped". Defines functions only.
passed=0
failed=0
skipped=0
pass() { passed=$((passed + 1)); printf '  %-*s PASS\n' "$result_width" "$1"; }
fail() {
  failed=$((failed + 1))
  printf '  %-*s FAIL\n' "$result_width" "$1"
  [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/      /'
  return 0
}
skip() { skipped=$((skipped + 1)); printf '  %-*s SKIP  (%s)\n' "$result_width" "$1" "$2"; }
summary() { echo "$passed passed, $failed failed, $skipped skipped"; }
# Ends the suite as one failure when a tool it needs is missing.
require_tools() {  # TOOL...
  local missing=() tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "missing (run scripts/setup.sh): ${missing[*]}"
  echo "0 passed, 1 failed, 0 skipped"
  exit 1
}
