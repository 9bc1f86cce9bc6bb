#!/usr/bin/env bash
# The relay reaches the media server and nobody else: with a participant's credentials (made from the
# relay's secret, as the party service makes them), what it relays reaches an echo at the media server's
# address, and is refused towards loopback, a private address and one on the internet; a TCP
# allocation towards a peer is refused outright. Runs inside run_in_namespace.sh with WP_RELAY=1, where
# every address below stays in the namespace.
set -uo pipefail
secret="$(cat "$WP_RELAY_SECRET_FILE")"
relay="${WP_RELAY_ADDRESS%:*}" port="${WP_RELAY_ADDRESS##*:}"
media="$relay" # the relay and the media server share the namespace's address
ip addr add 10.0.0.11/32 dev lo
ip addr add 203.0.113.7/32 dev lo
turnutils_peer -L "$media" -L 127.0.0.1 -L 10.0.0.11 -L 203.0.113.7 -p 3490 >/dev/null 2>&1 &
echo=$!
trap 'kill $echo 2>/dev/null' EXIT
for _ in $(seq 100); do # the echo listens on all four
  [ "$(ss -Hlun "sport = :3490" | wc -l)" -ge 4 ] && break
  sleep 0.05
done
failures=0
# peer, what must happen: "relayed" (every packet came back) or "refused" (403 Forbidden IP).
while read -r peer expected; do
  out="$(timeout 20 turnutils_uclient -W "$secret" -u party -n 5 -m 1 -e "$peer" -r 3490 -p "$port" "$relay" 2>&1)"
  got=other
  grep -q '403 (Forbidden IP)' <<<"$out" && got=refused
  # Its closing count: as many messages came back as went out, none lost.
  totals="$(grep -oE 'start_mclient: tot_send_msgs=[0-9]+, tot_recv_msgs=[0-9]+' <<<"$out" | tail -1)"
  sent="$(sed -E 's/.*tot_send_msgs=([0-9]+).*/\1/' <<<"$totals")" received="${totals##*=}"
  [ -n "$totals" ] && [ "$sent" -gt 0 ] && [ "$sent" = "$received" ] \
    && grep -q 'Total lost packets 0 (0.000000%)' <<<"$out" && got=relayed
  if [ "$got" = "$expected" ]; then
    echo "PASS: towards $peer: $got"
  else
    echo "FAIL: towards $peer: $got, not $expected"
    grep -iE 'error|lost|recv' <<<"$out" | head -5
    failures=$((failures + 1))
  fi
done <<ROWS
$media relayed
127.0.0.1 refused
10.0.0.11 refused
203.0.113.7 refused
ROWS
out="$(timeout 20 turnutils_uclient -T -W "$secret" -u party -n 5 -m 1 -e "$media" -r 3490 -p "$port" "$relay" 2>&1)"
if grep -q 'error 442' <<<"$out"; then
  echo "PASS: a TCP allocation is refused"
else
  echo "FAIL: a TCP allocation was not refused"
  grep -iE 'error|lost|recv' <<<"$out" | head -5
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
