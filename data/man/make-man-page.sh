#!/usr/bin/env bash
# Writes the man page of PROGRAM with help2man, from its --help and --version:
# the sections of INCLUDE, and a COMMANDS section made of the --help of every
# subcommand that PROGRAM --help lists, so that the page follows the program.
# Usage: make-man-page.sh PROGRAM NAME-LINE INCLUDE OUTPUT
set -euo pipefail
# The pages are English whatever the builder's language.
export LC_ALL=C.UTF-8
unset LANGUAGE
program=$1 name=$2 include=$3 output=$4
commands=$(mktemp)
trap 'rm -f "$commands"' EXIT

# One subcommand's --help (as the command-line parser prints it) as man text.
subcommand_page() {
  awk '
    function esc(text) {
      gsub(/\\/, "\\e", text)
      sub(/^[.'"'"']/, "\\\\\\&&", text)
      return text
    }
    function option(text) { text = esc(text); gsub(/-/, "\\-", text); return text }
    function more(text, line) { sub(/^ +/, "", line); return text (text == "" ? "" : " ") line }
    # The help wraps its texts: a row (an option, then its help from the help
    # column on), the usage and each paragraph are gathered, then printed.
    function flush() {
      if (usage != "") { print ".PP"; print "\\fBUsage:\\fR " option(usage) }
      if (opt != "" && opt !~ /^-h,--help/) { print ".TP"; print "\\fB" option(opt) "\\fR"; print esc(desc) }
      if (para != "") { print ".PP"; print esc(para) }
      usage = ""; opt = ""; desc = ""; para = ""
    }
    /^$/ { flush(); next }
    /^Usage: / { flush(); usage = substr($0, 8); next }
    usage != "" { usage = more(usage, $0); next }
    /^[A-Z][a-z]*:$/ { flush(); print ".PP"; print esc($0); next }
    /^    / && opt != "" { desc = more(desc, $0); next }
    /^  / {
      flush()
      line = substr($0, 3)
      if (match(line, /  +/)) { opt = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
      else { opt = line; desc = "" }
      next
    }
    { if (opt != "") flush(); para = more(para, $0) }
    END { flush() }
  '
}

includes=(--include="$include")
subcommands=$("$program" --help | awk '/^Commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
if [[ -n $subcommands ]]; then
  echo "[COMMANDS]" >"$commands"
  for subcommand in $subcommands; do
    echo ".SS $subcommand"
    "$program" "$subcommand" --help | subcommand_page
  done >>"$commands"
  includes+=(--include="$commands")
fi
help2man --no-info --name="$name" "${includes[@]}" --output="$output" "$program"
