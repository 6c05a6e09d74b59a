#!/usr/bin/env bash
# The installed programs, from `cmake --install` into a temporary prefix.
#   tree:   every file in place and nothing else, the desktop entry valid,
#           the man pages rendering, both programs answering --version.
#   dialog: the installed dialog, run by a user who cannot write its folder,
#           converts the archive given on its command line into that user's
#           documents folder.
# With PREFIX, the copy already installed there is tried instead (as after
# dpkg -i, with PREFIX /usr).
# Usage: install_test.sh BUILD_DIR tree|dialog [PREFIX]   (exit 77: skipped)
set -euo pipefail
build=$1
mode=$2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=${3:-}
if [[ -z $prefix ]]; then
  prefix=$work/prefix
  "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >/dev/null
  # Nobody may write the installed programs' folder, as in /usr/bin.
  chmod -R a-w "$prefix/bin"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

check_tree() {
  local expected actual
  expected=$(printf '%s\n' \
    bin/marivent bin/marivent-convert \
    share/applications/marivent-convert.desktop share/applications/marivent-browser.desktop \
    share/icons/hicolor/scalable/apps/marivent-convert.svg \
    share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/marivent-convert.png \
    share/man/man1/marivent.1.gz share/man/man1/marivent-convert.1.gz \
    share/mime/packages/marivent.xml share/doc/marivent/copyright | sort)
  actual=$(cd "$prefix" && find . -type f -printf '%P\n' -o -type l -printf '%P\n' | sort)
  # The command line's message catalogs, where it has them, each a real one.
  catalogs=$(grep -E '^share/locale/[^/]+/LC_MESSAGES/[^/]+\.mo$' <<<"$actual" || true)
  for catalog in $catalogs; do
    [[ $(od -An -tx4 -N4 "$prefix/$catalog" | tr -d ' ') == 950412de ]] || fail "$catalog is no message catalog"
  done
  actual=$(grep -vxF -f <(echo "$catalogs") <<<"$actual" || true)
  # The MIME database that installing into a live prefix builds from the package.
  actual=$(grep -vE '^share/mime/' <<<"$actual" || true)$'\n'$(grep -xF share/mime/packages/marivent.xml <<<"$actual" || true)
  actual=$(sed '/^$/d' <<<"$actual" | sort)
  [[ "$actual" == "$expected" ]] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

  for program in marivent marivent-convert; do
    [[ -x "$prefix/bin/$program" ]] || fail "$program is not executable"
    answer=$("$prefix/bin/$program" --version)
    [[ "$answer" == "$program $version" ]] || fail "$program --version said '$answer'"
  done

  local entry
  for entry in marivent-convert marivent-browser; do
    desktop-file-validate "$prefix/share/applications/$entry.desktop" || fail "desktop entry $entry invalid"
  done
  grep -qx 'Exec=marivent-convert %F' "$prefix/share/applications/marivent-convert.desktop" || fail "no Exec line"
  # "Open with" offers both for a .arc file. The format has no magic number, so
  # the file manager knows it only by the glob of the installed type; the
  # system's own application/x-arc is another format, known by its magic, but
  # a desktop without the installed type still gives it to every .arc file.
  for entry in marivent-convert marivent-browser; do
    grep -qx 'MimeType=application/x-marivent-arc;application/x-arc;' "$prefix/share/applications/$entry.desktop" ||
      fail "desktop entry $entry declares not both application/x-marivent-arc and application/x-arc"
  done
  "$build/bin/make_sample" "$work/sample.arc" >/dev/null
  type=$(XDG_DATA_HOME=$work/no-data-home XDG_DATA_DIRS=$prefix/share:/usr/share \
    gio info -a standard::content-type "$work/sample.arc" | sed -n 's/^ *standard::content-type: //p')
  [[ $type == application/x-marivent-arc ]] || fail "a .arc file is $type to the desktop"
  # The copyright file is machine-readable: a header naming the format, then
  # paragraphs of Files with Copyright and License, every licence named
  # either in its paragraph or in a stand-alone License paragraph.
  copyright=$prefix/share/doc/marivent/copyright
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright names no format"
  awk -v RS= '
    /^Files:/ { if ($0 !~ /\nCopyright:/ || $0 !~ /\nLicense: /) { print "incomplete: " $2; bad = 1 }
                match($0, /\nLicense: [^\n]*/); used[substr($0, RSTART + 10, RLENGTH - 10)] = 1 }
    /^License:/ { split($0, first, "\n"); given[substr(first[1], 10)] = 1 }
    END { for (name in used) if (!(name in given)) { print "no text for " name; bad = 1 }; exit bad }
  ' "$copyright" || fail "copyright is not machine-readable"
  # The browser opens the archives a file manager gives it.
  grep -qx 'Exec=marivent browse %F' "$prefix/share/applications/marivent-browser.desktop" || fail "no browser Exec line"
  grep -q '^MimeType=application/x-marivent-arc;' "$prefix/share/applications/marivent-browser.desktop" ||
    fail "the browser's entry takes no .arc files"
  for size in 16 24 32 48 64 128 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/marivent-convert.png" |
      grep -q "PNG image data, $size x $size" || fail "icon ${size}x${size} is not a PNG of that size"
  done

  for program in marivent marivent-convert; do
    page=$prefix/share/man/man1/$program.1.gz
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man-warnings")
    [[ ! -s "$work/man-warnings" ]] || fail "man -l $page warned: $(cat "$work/man-warnings")"
    grep -q "^NAME" <<<"$rendered" || fail "$page has no NAME section"
    grep -Eq "^ +$program +- " <<<"$rendered" || fail "$page does not name $program"
    grep -q -- "--version" <<<"$rendered" || fail "$page lists no options"
  done
  # The command line's page describes each of its commands.
  commands=$("$prefix/bin/marivent" --help | awk '/^Commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
  [[ -n $commands ]] || fail "marivent --help lists no commands"
  for command in $commands; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/marivent.1.gz" 2>/dev/null | grep -q "^   $command$" ||
      fail "marivent.1 has no section for $command"
  done
  echo "install tree: $(cd "$prefix" && find . -type f | wc -l) files, all in place"
}

check_dialog() {
  # As root, the check runs as the user nobody; anyone else is unprivileged
  # already, since the installed bin/ has no write bits.
  local run_as=()
  if [[ $(id -u) -eq 0 ]]; then
    command -v setpriv >/dev/null || { echo "SKIP: root without setpriv cannot run as another user"; exit 77; }
    id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit 77; }
    run_as=(setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups)
  fi
  home=$work/home
  mkdir -p "$home" "$work/in"
  "$build/bin/make_sample" "$work/in/sample.arc" >/dev/null
  chmod -R a+rX "$work/in"
  [[ ${#run_as[@]} -eq 0 ]] || chown "nobody:$(id -gn nobody)" "$home"
  if "${run_as[@]}" touch "$prefix/bin/probe" 2>/dev/null; then
    echo "SKIP: the installed bin/ can be written after all"
    exit 77
  fi

  # What the command line writes of the same archive, with the dialog's defaults.
  "$build/bin/marivent" extract -q -o "$work/expected" "$work/in/sample.arc"
  expected=$(cd "$work/expected" && find . -type f -printf '%P %s\n' | sort)

  # Where there is no screen (no display, no platform named) it says so and ends; Qt would
  # abort it with its advice to reinstall.
  status=0
  said=$(env -i PATH=/usr/bin:/bin HOME="$home" "${run_as[@]}" "$prefix/bin/marivent-convert" \
    "$work/in/sample.arc" 2>&1) || status=$?
  [[ $status -eq 1 && $said == "marivent-convert: no display to open the window on"* ]] ||
    fail "without a display the dialog ended with $status: $said"
  [[ ! -e $home/Documents ]] || fail "without a display the dialog made $home/Documents"

  env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen \
    "${run_as[@]}" "$prefix/bin/marivent-convert" "$work/in/sample.arc" >"$work/dialog.log" 2>&1 &
  dialog=$!
  output=$home/Documents/Marivent
  for _ in $(seq 600); do
    actual=$(cd "$output" 2>/dev/null && find . -type f -printf '%P %s\n' | sort || true)
    [[ "$actual" == "$expected" ]] && break
    kill -0 "$dialog" 2>/dev/null || break
    sleep 0.1
  done
  kill "$dialog" 2>/dev/null || true
  wait "$dialog" 2>/dev/null || true
  [[ "$actual" == "$expected" ]] ||
    fail "the dialog's output below $output differs:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"$'\n'"$(cat "$work/dialog.log")"
  diff -r "$work/expected" "$output" >/dev/null || fail "the dialog wrote other bytes than the command line"
  [[ $(stat -c %U "$output") == "$(${run_as[@]} id -un)" ]] || fail "$output is not the user's own"
  echo "installed dialog: $(echo "$expected" | wc -l) files in $output, as $(${run_as[@]} id -un)"
}

case $mode in
  tree) check_tree ;;
  dialog) check_dialog ;;
  *) fail "unknown mode $mode" ;;
esac
