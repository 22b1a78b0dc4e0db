#!/usr/bin/env bash
# The layering check on a fixture tree must fail and name exactly the broken includes.
set -uo pipefail
src=${1:?source tree}
fixture=$src/tests/data/layering
out=$(bash "$src/scripts/check-layering.sh" "$fixture" "$fixture/widgets")
rc=$?
if [[ $rc == 0 ]]; then
    echo "the check passed a tree that breaks the rules"
    exit 1
fi
diff <(echo "$out") "$fixture/expected.txt"
