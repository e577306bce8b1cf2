#!/usr/bin/env bash
# The manual page oru-dewarp.1.gz, rendered by man, says what --help says:
# the same lines in the same order (the page's own indents aside), under a
# header that names the version.
# Usage: man_page_test.sh TOOL MAN_PAGE VERSION
set -euo pipefail
tool="$1" page="$2" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

gzip -t "$page" || fail "$page is not gzip data"
MANWIDTH=200 MAN_KEEP_FORMATTING= man -l "$page" 2>"$work/man.err" | col -bx >"$work/rendered" || { cat "$work/man.err" >&2; fail "man cannot render the page"; }
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warned about the page"; }
head -1 "$work/rendered" | grep -q '^ORU-DEWARP(1) ' || fail "the header is $(head -1 "$work/rendered")"
tail -1 "$work/rendered" | grep -qF "oru-dewarp $version" || fail "the footer does not name version $version: $(tail -1 "$work/rendered")"
# Both texts without blank lines and leading blanks; the page less its header and footer.
sed -e 's/^ *//' -e '/^$/d' "$work/rendered" | sed -e '1d' -e '$d' >"$work/page.txt"
"$tool" --help | sed -e 's/^ *//' -e '/^$/d' >"$work/help.txt"
diff -u "$work/help.txt" "$work/page.txt" >"$work/diff" || { head -40 "$work/diff" >&2; fail "the page and --help differ"; }
[ "$(wc -l <"$work/help.txt")" -gt 100 ] || fail "--help has only $(wc -l <"$work/help.txt") lines"
echo "manual page checks passed"
