#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, build and script file says its licence in its first lines, and the
# full text is at the root.
set -euo pipefail
src=$1
cd "$src"
grep -q "GNU GENERAL PUBLIC LICENSE" LICENSE && grep -q "Version 3, 29 June 2007" LICENSE \
  || { echo "FAIL: LICENSE does not hold the GPL version 3" >&2; exit 1; }
missing=0
while IFS= read -r -d '' f; do
  if ! head -n 3 "$f" | grep -q "SPDX-License-Identifier: GPL-3.0-or-later"; then
    echo "FAIL: $f: no 'SPDX-License-Identifier: GPL-3.0-or-later' line at the top" >&2
    missing=1
  fi
done < <(find src tools tests bench fuzz scripts packaging .ci -type f \
           \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.js' -o -name '*.mjs' \
              -o -name CMakeLists.txt -o -name '*.cmake' -o -path 'scripts/*' -o -path '.ci/*' \) \
           -print0 2>/dev/null)
for f in CMakeLists.txt Makefile docs/man/*.[0-9] docs/*.desktop; do
  head -n 3 "$f" | grep -q "SPDX-License-Identifier: GPL-3.0-or-later" \
    || { echo "FAIL: $f: no SPDX line at the top" >&2; missing=1; }
done
[ "$missing" -eq 0 ] && echo "licence test passed"
exit "$missing"
