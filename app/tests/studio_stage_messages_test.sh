#!/usr/bin/env bash
# scripts/studio says it trains the English pronunciation model, "once, about a minute", only on
# the run that trains it; a later run, with the model current, does not say so again. Before the
# studio starts, it builds only what the studio needs (each build names its targets), never the
# whole release build with its benchmarks. The build, the package installation and the trainer
# are stand-ins here; scripts/studio and train-model are the repository's own.
# Arguments: the repository.
set -euo pipefail
repo=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/tools/cmudict_converter" "$tree/clf-data" "$tree/build/release/app" \
  "$tree/build/release/tools/cmudict_converter" "$work/bin"
cp "$repo/scripts/studio" "$tree/scripts/studio"
cp "$repo/tools/cmudict_converter/train-model" "$tree/tools/cmudict_converter/train-model"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
# The build stand-in keeps the arguments of every call.
calls=$work/cmake-calls
printf '#!/bin/sh\necho "$*" >>"%s"\nexit 0\n' "$calls" >"$work/bin/cmake"
# The trainer writes the model it was asked for; the studio says it started.
printf '#!/bin/sh\necho model >"$2"\n' >"$tree/build/release/tools/cmudict_converter/clf_train_english_g2p"
printf '#!/bin/sh\necho "the studio runs"\n' >"$tree/build/release/app/quillora-studio"
chmod +x "$tree/scripts/setup" "$work/bin/cmake" "$tree/build/release/tools/cmudict_converter/clf_train_english_g2p" \
  "$tree/build/release/app/quillora-studio"
echo "dictionary" >"$tree/clf-data/cmudict-07b.txt"

failures=0
run() {
  local what=$1 trains=$2 said
  said=$(PATH="$work/bin:$PATH" "$tree/scripts/studio" 2>&1) || { echo "FAILED: $what: scripts/studio failed:" >&2; echo "$said" >&2; failures=$((failures + 1)); return; }
  if [ "$trains" = yes ] && ! grep -q "once, about a minute" <<<"$said"; then
    echo "FAILED: $what: the run that trains the model does not say so:" >&2; echo "$said" >&2; failures=$((failures + 1))
  elif [ "$trains" = no ] && grep -q "once, about a minute" <<<"$said"; then
    echo "FAILED: $what: a run with the model current says it trains it once:" >&2; echo "$said" >&2; failures=$((failures + 1))
  fi
  grep -q "the studio runs" <<<"$said" || { echo "FAILED: $what: the studio did not start" >&2; failures=$((failures + 1)); }
  if grep -e '--build' "$calls" | grep -v -e '--target' >&2; then
    echo "FAILED: $what: a build of everything (the benchmarks too) before the studio starts" >&2; failures=$((failures + 1))
  fi
  rm -f "$calls"
}

run "the first run" yes
run "a later run" no
# A newer dictionary makes the model stale again.
touch -d "+1 minute" "$tree/clf-data/cmudict-07b.txt"
run "a run after the dictionary changed" yes
exit $((failures > 0))
