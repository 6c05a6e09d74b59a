#!/usr/bin/env bash
# Checks a package that CPack made: the Debian package's file list, modes and
# control fields, or the Windows zip's file list.
# Usage: scripts/check-package.sh PACKAGE.deb|PACKAGE.zip
set -euo pipefail
package=$1

fail() {
  echo "check-package: $package: $*" >&2
  exit 1
}
same_list() {  # name expected actual
  [[ "$2" == "$3" ]] || fail "$1 differ:"$'\n'"$(diff <(echo "$2") <(echo "$3") || true)"
}

case $package in
  *.deb)
    expected=$(printf '%s\n' \
      './usr/bin/marivent 755' './usr/bin/marivent-convert 755' \
      './usr/share/applications/marivent-convert.desktop 644' './usr/share/applications/marivent-browser.desktop 644' \
      './usr/share/icons/hicolor/scalable/apps/marivent-convert.svg 644' \
      ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}'/apps/marivent-convert.png 644' \
      './usr/share/man/man1/marivent.1.gz 644' './usr/share/man/man1/marivent-convert.1.gz 644' \
      './usr/share/mime/packages/marivent.xml 644' \
      './usr/share/doc/marivent/copyright 644' | sort)
    # Files with their modes (folders aside), every one owned by root.
    listing=$(dpkg-deb -c "$package")
    actual=$(awk '$1 !~ /^d/ {
                mode = 0; split("rwxrwxrwx", bits, "")
                for (i = 2; i <= 10; i++) if (substr($1, i, 1) != "-") mode += 2 ^ (10 - i)
                printf "%s %o\n", $6, mode }' <<<"$listing" | sort)
    # The command line's message catalogs, where it has them.
    actual=$(grep -vE '^\./usr/share/locale/[^/]+/LC_MESSAGES/[^/]+\.mo 644$' <<<"$actual" || true)
    same_list "files" "$expected" "$actual"
    owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
    [[ "$owners" == "root/root" ]] || fail "files not owned by root: $owners"

    field() { dpkg-deb -f "$package" "$1"; }
    [[ $(field Package) == marivent ]] || fail "Package is $(field Package)"
    [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is $(field Architecture)"
    [[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version is $(field Version)"
    [[ $(field Section) == utils ]] || fail "Section is $(field Section)"
    [[ -n $(field Maintainer) ]] || fail "no Maintainer"
    [[ $(field Description) == *marivent-convert* && $(field Description) == *"marivent browse"* ]] ||
      fail "Description: $(field Description)"
    [[ $(field Installed-Size) =~ ^[0-9]+$ ]] || fail "no Installed-Size"
    # Computed from the binaries: the C++ run-time, libpng and Qt's widgets.
    depends=$(field Depends)
    names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
    for library in libc6 libstdc++6 libpng16-16 libqt6widgets6 libqt6gui6 libqt6core6; do
      grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
    done
    # The HTTP server is compiled in without TLS or compression: a library of
    # them among the dependencies would load at every start of the program.
    ! grep -qE '^(libcpp-httplib|libssl|libbrotli)' <<<"$names" || fail "Depends: $depends"
    [[ $(field Recommends) == *qt6-translations-l10n* ]] || fail "Recommends: $(field Recommends)"
    ;;
  *.zip)
    top=$(basename "$package" .zip)
    expected=$(printf "$top/%s\n" marivent.exe marivent-convert.exe marivent-browser.exe README.md LICENSE \
      licences/{CLI11,cpp-httplib,gcc-runtime,libdeflate,libpng,mingw-w64-runtime,zlib}.txt | sort)
    actual=$(unzip -Z1 "$package" | grep -v '/$' | sort)
    same_list "files" "$expected" "$actual"
    # The subsystem of the PE header: 3 a console program, 2 one with windows
    # only (no console window opens when it starts).
    subsystem() {
      local file=$1 header
      header=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
      od -An -tu2 -j$((header + 92)) -N2 "$file" | tr -d ' '
    }
    unpacked=$(mktemp -d)
    unzip -q "$package" -d "$unpacked"
    for program in marivent:3 marivent-convert:2 marivent-browser:2; do
      file="$unpacked/$top/${program%:*}.exe"
      [[ $(head -c 2 "$file") == MZ ]] || fail "${program%:*}.exe is no Windows program"
      [[ $(subsystem "$file") == "${program#*:}" ]] ||
        fail "${program%:*}.exe has subsystem $(subsystem "$file"), not ${program#*:}"
    done
    rm -rf "$unpacked"
    ;;
  *) fail "neither a .deb nor a .zip" ;;
esac
echo "check-package: $package: as expected"
