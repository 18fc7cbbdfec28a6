#!/usr/bin/env bash
# The folders of src/ in the order of the README's layout: a folder may include only the
# folders above it (and itself). Prints every include that reaches down, and fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."
ORDER=(platform ui storage container keys auth shell cli)
failed=0
for ((i = 0; i < ${#ORDER[@]}; i++)); do
  for ((j = i + 1; j < ${#ORDER[@]}; j++)); do
    if hits=$(grep -rn --include='*.h' --include='*.cpp' "#include \"${ORDER[j]}/" "src/${ORDER[i]}"); then
      echo "check-layering: src/${ORDER[i]} must not include ${ORDER[j]}/:" >&2
      echo "$hits" >&2
      failed=1
    fi
  done
done
exit "$failed"
