#!/usr/bin/env bash
# Checks the Debian package (scripts/package.sh builds it into build/package/): its file list;
# lintian reports no errors; the desktop entry and the AppStream metadata validate; the manual
# pages render. Then, from the package's files unpacked into a temporary folder (never
# installed on this machine): the command line's --version, the demo server with
# list-methods and a sample request against it, the shell completion, and the window
# started offscreen, which must find its manual, samples and service list in the package's
# share/ folder and write nothing beside its executable.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-package: $*" >&2
  exit 1
}

scripts/package.sh
deb=$(ls build/package/brevandt-xmlrpc_*.deb)

work=$(mktemp -d)
work=$(cd "$work" && pwd -P)  # the programs see their folder with links resolved
demo_pid=
cleanup() {
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 1. The file list.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
id=org.brevandt.XmlRpcClient
expected=(
  /usr/bin/brevandt-xmlrpc /usr/bin/brevandt-xmlrpc-cli /usr/bin/brevandt-xmlrpc-demo
  /usr/share/brevandt-xmlrpc/service.opml
  "/usr/share/applications/$id.desktop"
  "/usr/share/metainfo/$id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$id.svg"
  /usr/share/man/man1/brevandt-xmlrpc.1.gz
  /usr/share/man/man1/brevandt-xmlrpc-cli.1.gz
  /usr/share/man/man1/brevandt-xmlrpc-demo.1.gz
  /usr/share/bash-completion/completions/brevandt-xmlrpc-cli
  /usr/share/doc/brevandt-xmlrpc/copyright
  /usr/share/doc/brevandt-xmlrpc/changelog.Debian.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
while IFS= read -r f; do expected+=("/usr/share/brevandt-xmlrpc/$f"); done < <(git ls-files manual samples)
missing=0
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/files" || { echo "check-package: not in the package: $f" >&2; missing=1; }
done
[ "$missing" = 0 ] || fail "files are missing from $deb"
echo "check-package: the package holds all ${#expected[@]} files"

# 2. lintian: no errors (warnings and notes are shown).
lintian_rc=0
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$lintian_rc" = 0 ] || fail "lintian reports errors"

# 3. The desktop entry, the AppStream metadata, the icon sizes and the manual pages.
root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}x${size} icon is not $size pixels square"
done
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $name: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$page")
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" && grep -q "$name" <<<"$text" ||
    fail "the manual page of $name does not render"
done
echo "check-package: desktop entry, metadata, icons and manual pages are valid"

# 4. The programs, run from the unpacked package with the user's folders in the work folder.
bin=$root/usr/bin
share=$root/usr/share/brevandt-xmlrpc
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$HOME"

version=$("$bin/brevandt-xmlrpc-cli" --version) || fail "brevandt-xmlrpc-cli --version"
grep -q '^Brevandt XML-RPC Client ver\.' <<<"$version" || fail "brevandt-xmlrpc-cli --version: $version"

mkfifo "$work/demo.out"
"$bin/brevandt-xmlrpc-demo" --port 0 >"$work/demo.out" &
demo_pid=$!
exec 3<"$work/demo.out"
read -r -t 20 line <&3 || fail "the demo server did not start"
[[ $line == "listening on 127.0.0.1:"* ]] || fail "the demo server said: $line"
port=${line##*:}
cli=("$bin/brevandt-xmlrpc-cli" --host 127.0.0.1 --port "$port" --uri /RPC2
  --connect-timeout 10 --read-timeout 10 --total-timeout 30)
methods=$("${cli[@]}" list-methods) || fail "list-methods against the demo server"
grep -qx demo.add <<<"$methods" || fail "list-methods did not list demo.add: $methods"
reply=$("${cli[@]}" --pack call "$share/samples/demo.add.xml") || fail "calling demo.add.xml"
grep -q '<int>5</int>' <<<"$reply" || fail "the packaged sample demo.add.xml got: $reply"
kill "$demo_pid"
wait "$demo_pid" 2>/dev/null || true
demo_pid=
exec 3<&-
echo "check-package: the command line and the demo server run from the package"

completions=$(PATH=$bin:$PATH bash -c '
  source "$1"
  COMP_WORDS=(brevandt-xmlrpc-cli --host h ""); COMP_CWORD=3; _brevandt_xmlrpc_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(brevandt-xmlrpc-cli --ho); COMP_CWORD=1; _brevandt_xmlrpc_cli; echo "${COMPREPLY[*]}"
' _ "$root/usr/share/bash-completion/completions/brevandt-xmlrpc-cli")
grep -qw list-methods <<<"$completions" && grep -qw -- --host <<<"$completions" ||
  fail "the bash completion offers: $completions"

paths=$(QT_QPA_PLATFORM=offscreen timeout 60 "$bin/brevandt-xmlrpc" --print-paths 2>/dev/null) ||
  fail "the window did not start offscreen"
expect_line() {
  grep -qxF "$1" <<<"$paths" || fail "the window's paths lack \"$1\"; it printed:"$'\n'"$paths"
}
expect_line "manual: $share/manual/index.html"
expect_line "samples: $share/samples"
expect_line "service list: $share/service.opml"
expect_line "request folder: $share/samples"
expect_line "settings: $XDG_CONFIG_HOME/brevandt-xmlrpc/brevandt-xmlrpc.ini"
expect_line "log: $XDG_STATE_HOME/brevandt-xmlrpc/brevandt-xmlrpc.log"
grep -qE '^service list entries: [1-9]' <<<"$paths" || fail "the window loaded no services: $paths"
extra=$(find "$bin" -mindepth 1 ! -name 'brevandt-xmlrpc*' -o -name '*.ini' -o -name '*.log')
[ -z "$extra" ] || fail "files appeared beside the installed programs: $extra"
echo "check-package: the window finds its manual, samples and service list in the package"
echo "check-package: $deb passed"
