#!/usr/bin/env bash
# The studio's link gathers the copyright files of what it is built from with one search of
# dpkg's database, and with none when it is linked again against the same libraries.
# Arguments: the studio executable, cmake/QlThirdPartyNotices.cmake, a header file of a package.
set -euo pipefail
program=$1 notices_script=$2 header=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/app"
# dpkg and dpkg-query as found on the PATH, each call written down before it runs.
for tool in dpkg dpkg-query; do
  real=$(command -v "$tool")
  printf '#!/bin/sh\necho "%s $*" >>"%s/searches"\nexec "%s" "$@"\n' "$tool" "$work" "$real" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
touch "$work/searches"
# The program seen from a folder of its own, where the notices are laid.
ln -s "$program" "$work/app/quillora-studio"

link() { PATH="$work/bin:$PATH" cmake "-DPROGRAM=$work/app/quillora-studio" "-DSOURCES=$header" -P "$notices_script"; }
searches() { wc -l <"$work/searches"; }

failures=0
expect() { if ! eval "$1"; then echo "FAILED: $2" >&2; failures=$((failures + 1)); fi; }

link
expect '[ "$(searches)" -eq 1 ]' "the first link searched dpkg's database $(searches) times, not once"
notices=$work/app/docs/third-party
expect '[ -f "$notices/libc6/copyright" ]' "no notice of the C library, which every link uses"
expect '[ -f "$notices/$(dpkg-query --search "$header" | sed "s/[:,].*//")/copyright" ]' "no notice of the package of $header"

link
expect '[ "$(searches)" -eq 1 ]' "a link against the same libraries searched again"
expect '[ -f "$notices/libc6/copyright" ]' "a second link lost the notices"

exit $failures
