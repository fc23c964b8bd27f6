#!/bin/sh
# Writes the gzipped manual page of one of the programs from its own --help:
#   make-manpage.sh PROGRAM VERSION SUMMARY INCLUDE OUTPUT.1.gz
# PROGRAM is the built executable; INCLUDE a help2man include file with the sections
# --help has no room for. The help text's "Usage:" heading followed by indented lines is
# given to help2man as "Usage: ..." and "  or: ..." lines, the form it reads a synopsis from.
set -eu
program=$1 version=$2 summary=$3 include=$4 output=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$program")
cat >"$work/$name" <<WRAPPER
#!/bin/sh
"$program" "\$@" | awk '
  /^Usage:\$/ { usage = 1; first = 1; next }
  usage && /^  +[^ ]/ { sub(/^ +/, ""); print (first ? "Usage: " : "  or: ") \$0; first = 0; next }
  { usage = 0; print }'
WRAPPER
chmod +x "$work/$name"
help2man --no-info --section=1 --version-string="$version" --name="$summary" \
  --include="$include" --output="$work/$name.1" "$work/$name"
gzip -9n <"$work/$name.1" >"$output"
