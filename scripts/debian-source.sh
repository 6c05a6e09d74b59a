# Helpers of the install scripts, sourced by each (never run on its own): apt
# with sudo when not root, and files taken from Debian's source packages.

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=no
apt_update() {
  if [[ $updated == no ]]; then
    "${sudo[@]}" apt-get update -qq
    updated=yes
  fi
}

# The source package is the one of the distribution's main suite: the security
# suite's sources are not served, so only the main suite gets a deb-src entry.
main_suite_sources() {
  local file=/etc/apt/sources.list.d/debian.sources
  if [[ ! -f $file ]]; then
    # One-line format: "deb URI SUITE COMPONENTS" becomes its deb-src twin.
    awk '$1 == "deb" && $3 !~ /-/ { $1 = "deb-src"; print }' /etc/apt/sources.list
    return
  fi
  awk -v RS= -v ORS='\n\n' '
    /(^|\n)Types:[^\n]*deb/ && !/security/ {
      sub(/Types:[^\n]*/, "Types: deb-src")
      if (match($0, /Suites:[^\n]*/)) {
        n = split(substr($0, RSTART + 7, RLENGTH - 7), suites, " ")
        kept = ""
        for (i = 1; i <= n; i++) if (suites[i] !~ /-/) kept = kept " " suites[i]
        $0 = substr($0, 1, RSTART - 1) "Suites:" kept substr($0, RSTART + RLENGTH)
      }
      print
    }' "$file"
}

# The main suite's version of a source package; empty when none is known.
source_version() {
  apt-cache madison "$1" 2>/dev/null | awk -F' *[|] *' '$3 ~ /Sources/ && $3 !~ /security/ { print $2; exit }'
}
# The same, after adding the main suite's source entries when it is not known.
known_source_version() {
  local version
  version=$(source_version "$1")
  if [[ -z $version ]]; then
    src_list=/etc/apt/sources.list.d/marivent-deb-src.sources
    [[ -f /etc/apt/sources.list.d/debian.sources ]] || src_list=/etc/apt/sources.list.d/marivent-deb-src.list
    if [[ ! -f $src_list ]]; then
      main_suite_sources | "${sudo[@]}" tee "$src_list" >/dev/null
    fi
    updated=no
    apt_update >&2
    version=$(source_version "$1")
  fi
  [[ -n $version ]] || { echo "$1 source package not found" >&2; exit 1; }
  echo "$version"
}

# Unpacks source package $1 at version $2 below $3 and sets source_dir.
unpack_source() {
  rm -rf "$3"
  mkdir -p "$3"
  (cd "$3" && apt-get source -qq "$1=$2" >/dev/null 2>&1)
  source_dir=$(find "$3" -maxdepth 1 -mindepth 1 -type d -name "$1*" | head -1)
  [[ -n $source_dir ]] || { echo "apt-get source $1=$2 failed" >&2; exit 1; }
}

# Puts cpp-httplib's single header into folder $1, unless it is there already
# (remove the folder to take it again after Debian updates the package).
# Debian's binary package splits the header over a library built with TLS and
# compression, which every start of a program linking it pays for; the source
# package holds the single header of the same version.
take_httplib_header() {
  local stamp="$1/httplib.stamp" version
  [[ -f "$1/httplib.h" && -f "$stamp" ]] && return
  version=$(known_source_version cpp-httplib)
  echo "Taking cpp-httplib $version's single header into $1"
  local work="$1/httplib-src"
  unpack_source cpp-httplib "$version" "$work"
  mkdir -p "$1"
  cp "$source_dir/httplib.h" "$1/"
  rm -rf "$work"
  echo "$version" >"$stamp"
}
