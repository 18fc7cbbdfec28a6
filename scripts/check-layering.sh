#!/usr/bin/env bash
# The folders of src/ and the folders each may include (besides itself): the README's layout as
# a table of allowed edges. Prints every include that is not in the table, and fails on any; a
# folder of src/ missing from the table fails too, so that a new floor is placed on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A ALLOWED=(
  [platform]=""
  [ui]="platform"
  [storage]="platform"
  [container]="platform ui storage"
  [keys]="platform ui storage container"
  [auth]="platform ui storage container keys"
  # The runs over several files: below both front ends, and never a widget (kessvane-cli
  # links it).
  [app]="platform storage container keys auth"
  [shell]="platform ui storage container keys auth app"
  [cli]="platform storage container keys auth app"
)
failed=0
for dir in src/*/; do
  from=$(basename "$dir")
  if [[ ! -v ALLOWED[$from] ]]; then
    echo "check-layering: src/$from is not in the table of allowed edges" >&2
    failed=1
    continue
  fi
  for to in $(grep -rhoE --include='*.h' --include='*.cpp' '^#include "[a-z_]+/' "$dir" |
              sed -E 's/^#include "([a-z_]+)\//\1/' | sort -u); do
    [[ "$to" == "$from" || " ${ALLOWED[$from]} " == *" $to "* ]] && continue
    echo "check-layering: src/$from must not include $to/:" >&2
    grep -rn --include='*.h' --include='*.cpp' "^#include \"$to/" "$dir" >&2
    failed=1
  done
done
exit "$failed"
