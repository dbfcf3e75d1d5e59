#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs into a temporary prefix and checks the data-folder rule from other folders.
set -euo pipefail
build=$1
data=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
fc="$tmp/prefix/bin/firechronicle"
share="$tmp/prefix/share/firechronicle"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_folder() {  # folder-to-run-in, expected data folder, extra args
  local where=$1 want=$2; shift 2
  local got
  got=$(cd "$where" && "$fc" --version "$@" | sed -n 's/^Data folder: //p')
  [ "$got" = "$want" ] || fail "in $where $*: data folder '$got', wanted '$want'"
}

for f in cfire.s3m borealis.dpf kirja.dpf war.dpf kuulat.dpf war2.dpf resume.dpf; do
  [ -f "$share/$f" ] || fail "$f not installed"
done
[ -f "$tmp/prefix/share/man/man6/firechronicle.6.gz" ] || fail "manual page not installed"
[ -f "$tmp/prefix/share/applications/firechronicle.desktop" ] || fail "desktop entry not installed"
[ -f "$tmp/prefix/share/icons/hicolor/128x128/apps/firechronicle.png" ] || fail "icon not installed"

mkdir -p "$tmp/empty" "$tmp/own" "$tmp/given"
cp "$data/cfire.s3m" "$tmp/own/"
cp "$data"/* "$tmp/given/"

# The three places in turn: --data, the current folder with cfire.s3m, the install.
expect_folder "$tmp/empty" "$tmp/given" --data "$tmp/given"
expect_folder "$tmp/own" "."
expect_folder "$tmp/empty" "$share"

# A whole run on the installed data, from another folder.
(cd "$tmp/empty" && "$fc" --headless >/dev/null) || fail "installed run did not end with 0"

# A folder with the module but no pictures ends with the missing picture's error.
set +e
out=$(cd "$tmp/own" && "$fc" --headless 2>&1)
code=$?
set -e
[ "$code" -eq 2 ] || fail "own folder without borealis.dpf: exit $code, wanted 2"
case "$out" in *"Runtime error 002 at LoadDpf(borealis.dpf)."*) ;; *) fail "message: $out" ;; esac
echo "install test passed"
