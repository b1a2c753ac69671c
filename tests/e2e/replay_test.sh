#!/usr/bin/env bash
# halvix-replay: 24 rows of 80 characters, the cursor, and what was sent.
set -eu
replay="$HALVIX_BIN/tools/halvix-replay"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'ab\x05\x1b[6n\r\n\x10PLOT 1,1\r\n\x10?\rcd\x1b[31mX' > "$tmp/in"
"$replay" --online --png "$tmp/c.png" --gfx-png "$tmp/g.png" "$tmp/in" > "$tmp/out"
[ "$(wc -l < "$tmp/out")" = 26 ] || { echo "FAIL: $(wc -l < "$tmp/out") lines"; exit 1; }
head -24 "$tmp/out" | awk 'length($0) != 80 { print "FAIL: row " NR " has " length($0) " characters"; bad=1 } END { exit bad }'
[ "$(sed -n 1p "$tmp/out")" = "ab$(printf '%78s' '')" ] || { echo "FAIL: row 1"; exit 1; }
[ "$(sed -n 2p "$tmp/out" | cut -c1-3)" = "cdX" ] || { echo "FAIL: row 2"; exit 1; }
[ "$(sed -n 25p "$tmp/out")" = "cursor 2 4" ] || { echo "FAIL: $(sed -n 25p "$tmp/out")"; exit 1; }
size=$(identify -format '%w, %h' "$tmp/c.png")
[ "$(sed -n 26p "$tmp/out")" = "sent <06><ESC>[1;3R$size<CR>" ] || { echo "FAIL: $(sed -n 26p "$tmp/out")"; exit 1; }
# No FILE reads standard input; offline nothing is sent and there is no sent line.
[ "$(printf 'x' | "$replay" | wc -l)" = 25 ] || { echo "FAIL: stdin"; exit 1; }
echo PASS
