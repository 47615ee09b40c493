#!/usr/bin/env bash
# The studio keeps the user's settings, voices, dictionaries, scripts and recovered projects in
# its application folder, beside its executable. No advice of ours (the scripts' messages, the
# README) tells a user to delete that folder or a build folder holding it, and the README says
# where the data is.
# Arguments: the repository.
set -euo pipefail
repo=$1
cd "$repo"

# "delete build/release", "rm -rf build", "remove build/test/app/": a build folder, a preset's or
# the application folder itself, not a file or folder inside them.
wholesale='(delete|remove|rm +-[a-zA-Z]*[rR][a-zA-Z]*) +[`'"'"'"]?build(/[A-Za-z0-9_.-]+)?(/app)?/?([^A-Za-z0-9_./-]|$)'
status=0
if grep -nEi "$wholesale" README.md scripts/* .ci/run; then
  echo "FAILED: the lines above advise deleting a folder that holds the user's data" >&2
  status=1
fi

for folder in settings databases dicts scripts recovery; do
  if ! grep -q "\`$folder/\`" README.md || ! grep -q 'build/release/app/' README.md; then
    echo "FAILED: README.md does not say that build/release/app/$folder/ holds the user's data" >&2
    status=1
  fi
done
exit $status
