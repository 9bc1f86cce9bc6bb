#!/usr/bin/env bash
# Runs a test program beside a media server of its own, inside a private network namespace that
# this script creates: the server does not gather ICE candidates on a loopback interface, so the
# namespace holds a veth pair with a 127.0.0.x address, and all traffic stays on loopback addresses.
#   tests/network/run_in_namespace.sh <program> [arguments...]
# The program finds the server through WP_MEDIA_SERVER_URL, its admin key in WP_MEDIA_ADMIN_KEY_FILE
# and its process in WP_MEDIA_SERVER_PID. Everything ends with the program, within its time limit.
# With WP_NETWORK_TLS=1 the program reaches the server over TLS (wss://127.0.0.2:8989/, the server
# reached as another machine would reach it), trusting its certificate through WP_TRUSTED_CA_FILE.
# With WP_NETWORK_DELAY_MS=<ms> the server runs in a namespace of its own, behind a wire that delays
# every packet by that much each way (vde_switch and wirefilter: this kernel has no netem), as a real
# network does: on one machine the round trip reads 0 ms, and a media server that sizes its
# retransmission queue from the round trip then repairs nothing. The program runs at 127.0.0.3 and
# the server at 127.0.0.2; WP_MEDIA_SERVER_APART=1 tells it so, and WP_MEDIA_SERVER_NAMESPACE_PID names
# a process in the server's namespace (for nsenter: a participant there, or a route to a new address).
# With WP_MEDIA_SERVERS=<n> (without a delay) n media servers run side by side, each with its own
# signalling port and media ports: WP_MEDIA_SERVER_URLS and WP_MEDIA_SERVER_PIDS list them, the first
# being the one above. With WP_RELAY=1 a TURN relay (coturn) runs too, at 127.0.0.2:3478, with
# time-limited credentials derived from the secret in WP_RELAY_SECRET_FILE; a second interface holds
# 127.0.0.4 (WP_APART_ADDRESS) for a participant whose network a test may close to UDP. The relay sends
# from ports 40100-40999, apart from the servers' and the participants' own.
# With a delay, WP_NETWORK_WIRE_CONTROL names the wire's command input (a delay with variation, say
# "delay 35+15U"), and WP_NETWORK_CLIENT_LINK and WP_NETWORK_SERVER_LINK the two ends of the link, here
# and in the server's namespace. With WP_NETWORK_SECOND_ADDRESS=1 as well, this side's link holds a
# second address, 127.0.0.6 (WP_SECOND_ADDRESS), reachable from the server, for one participant whose
# traffic a test or benchmark shapes apart from the others'.
set -euo pipefail
if [ -z "${WP_IN_NETWORK_NAMESPACE:-}" ]; then
  exec unshare --net --fork env WP_IN_NETWORK_NAMESPACE=1 "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
ice_address=127.0.0.2
server_address=127.0.0.1
client_address=127.0.0.2
port=8188
delay_ms="${WP_NETWORK_DELAY_MS:-0}"
case "$delay_ms" in *[!0-9]*|'') echo "WP_NETWORK_DELAY_MS is not a number of milliseconds" >&2; exit 2 ;; esac
ip link set lo up
# The participants' ports stay apart from the server's media ports (20000-40000), so a test can tell
# what a participant sends from what it receives.
echo "41000 60999" >/proc/sys/net/ipv4/ip_local_port_range

servers="${WP_MEDIA_SERVERS:-1}"
case "$servers" in [1-9]) ;; *) echo "WP_MEDIA_SERVERS is not a number from 1 to 9" >&2; exit 2 ;; esac
[ "$servers" -gt 1 ] && [ "$delay_ms" -ne 0 ] && { echo "several media servers only without WP_NETWORK_DELAY_MS" >&2; exit 2; }
work="$(mktemp -d)"
server=""
extra_servers=()
relay=""
holder=""
cleanup() {
  # Each step may fail (a process already gone): none stops the others.
  [ -n "$relay" ] && { kill "$relay"; wait "$relay"; } 2>/dev/null || true
  for pid in "${extra_servers[@]}"; do { kill -CONT "$pid"; kill "$pid"; wait "$pid"; } 2>/dev/null || true; done
  [ -n "$server" ] && { kill -CONT "$server"; kill "$server"; wait "$server"; } 2>/dev/null || true
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  [ -f "$work/wire.pids" ] && kill $(cat "$work/wire.pids") 2>/dev/null
  [ -n "${WP_KEEP_SERVER_LOG:-}" ] && cp "$work/server.log" "$WP_KEEP_SERVER_LOG" 2>/dev/null
  [ -n "${WP_KEEP_SERVER_LOG:-}" ] && [ -f "$work/relay.log" ] && cp "$work/relay.log" "$WP_KEEP_SERVER_LOG.relay" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
server_namespace=() # the command that runs a program in the server's namespace, when it has one
if [ "$delay_ms" -eq 0 ]; then
  ip link add wp0 type veth peer name wp1
  ip addr add "$ice_address/32" dev wp0
  ip link set wp0 up
  ip link set wp1 up
else
  # The server's namespace, held open by a sleeping process, joined to this one by a veth pair whose
  # end here is bridged to the delaying wire. Loopback addresses cross the link (route_localnet).
  server_address=127.0.0.2 client_address=127.0.0.3
  unshare --net sleep 10800 &
  holder=$!
  for _ in $(seq 50); do [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.02; done
  server_namespace=(nsenter -t "$holder" -n)
  sysctl -qw net.ipv4.conf.all.route_localnet=1
  ip link add wp0 type veth peer name wp1
  ip link set wp1 netns "$holder"
  "${server_namespace[@]}" sh -c "ip link set lo up && sysctl -qw net.ipv4.conf.all.route_localnet=1 \
    && ip addr add $server_address/32 dev wp1 && ip link set wp1 up \
    && ip route add $client_address/32 dev wp1 src $server_address"
  ip link add wpbr0 type bridge
  ip link add wpbr1 type bridge
  ip tuntap add wptap0 mode tap
  ip tuntap add wptap1 mode tap
  ip link set wp0 master wpbr0
  ip link set wptap0 master wpbr0
  ip link set wptap1 master wpbr1
  for link in wp0 wptap0 wptap1 wpbr0 wpbr1; do ip link set "$link" up; done
  ip addr add "$client_address/32" dev wpbr1
  sysctl -qw net.ipv4.conf.wpbr1.route_localnet=1
  ip route add "$server_address/32" dev wpbr1 src "$client_address"
  vde_switch --daemon --hub --tap wptap0 --sock "$work/wire" --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
  # The wire reads commands on its input and ends when it closes: this script holds it open.
  mkfifo "$work/wire.in"
  exec 9<>"$work/wire.in"
  wirefilter -v "$work/wire:tap://wptap1" -d "$delay_ms" <"$work/wire.in" >"$work/wire.log" 2>&1 &
  echo $! >"$work/wire.pids"
  for _ in $(seq 50); do [ -s "$work/switch.pid" ] && break; sleep 0.02; done
  cat "$work/switch.pid" >>"$work/wire.pids" 2>/dev/null || true
  export WP_MEDIA_SERVER_APART=1 WP_MEDIA_SERVER_NAMESPACE_PID="$holder"
  export WP_NETWORK_WIRE_CONTROL="$work/wire.in" WP_NETWORK_CLIENT_LINK=wpbr1 WP_NETWORK_SERVER_LINK=wp1
  if [ "${WP_NETWORK_SECOND_ADDRESS:-}" = 1 ]; then
    ip addr add 127.0.0.6/32 dev wpbr1
    "${server_namespace[@]}" ip route add 127.0.0.6/32 dev wp1 src "$server_address"
    export WP_SECOND_ADDRESS=127.0.0.6
  fi
fi
( umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$work/admin-key" )
tls=()
if [ "${WP_NETWORK_TLS:-}" = 1 ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$ice_address" \
    -addext "subjectAltName=IP:$ice_address" -addext "basicConstraints=critical,CA:TRUE" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  tls=("$ice_address" "$work/cert.pem" "$work/key.pem")
fi
# A dropped session is kept 5 s here (clients in the tests try for 4 s), so a killed participant is
# seen leaving within the tests' waits.
first_ports=20000-40000
[ "$servers" -gt 1 ] && first_ports=20000-21999
WP_MEDIA_RTP_PORTS="$first_ports" WP_MEDIA_RECLAIM_SECONDS="${WP_MEDIA_RECLAIM_SECONDS:-5}" \
  "${server_namespace[@]}" "$here/../../scripts/janus-config" "$work/server" "$server_address" "$port" "$work/admin-key" "$ice_address" "${tls[@]}"
"${server_namespace[@]}" janus -C "$work/server/janus.jcfg" -F "$work/server" -o -N -L "$work/server.log" &
server=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/$server_address/$port") 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "media server did not start:"; cat "$work/server.log"; exit 1; }
  sleep 0.1
done
export WP_MEDIA_SERVER_URL="ws://$server_address:$port/"
urls="$WP_MEDIA_SERVER_URL" pids="$server"
for i in $(seq 2 "$servers"); do
  # Every server shares the admin key: a test's service reaches them all alike.
  extra_port=$((port + 10 * (i - 1)))
  WP_MEDIA_RTP_PORTS="$((20000 + 2000 * (i - 1)))-$((21999 + 2000 * (i - 1)))" WP_MEDIA_RECLAIM_SECONDS="${WP_MEDIA_RECLAIM_SECONDS:-5}" \
    "$here/../../scripts/janus-config" "$work/server$i" "$server_address" "$extra_port" "$work/admin-key" "$ice_address"
  janus -C "$work/server$i/janus.jcfg" -F "$work/server$i" -o -N -L "$work/server$i.log" &
  extra_servers+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$server_address/$extra_port") 2>/dev/null && break
    kill -0 "$!" 2>/dev/null || { echo "media server $i did not start:"; cat "$work/server$i.log"; exit 1; }
    sleep 0.1
  done
  urls="$urls ws://$server_address:$extra_port/" pids="$pids $!"
done
export WP_MEDIA_SERVER_URLS="$urls" WP_MEDIA_SERVER_PIDS="$pids"
if [ "${WP_RELAY:-}" = 1 ]; then
  ip link add wp2 type veth peer name wp3
  ip addr add 127.0.0.4/32 dev wp2
  ip link set wp2 up
  ip link set wp3 up
  ( umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$work/relay-secret"
    { printf 'static-auth-secret=%s\n' "$(cat "$work/relay-secret")"
      # As deployed: the media servers and nobody else, over UDP only.
      grep -E '^(no-tcp-relay|denied-peer-ip=)' "$here/../../deploy/turnserver.conf.example"
      printf 'allowed-peer-ip=%s\n' "$ice_address"; } >"$work/turnserver.conf" )
  # Loopback peers are refused by default; here the media server is one (and the only one allowed).
  turnserver -c "$work/turnserver.conf" --use-auth-secret --realm=watchparty --listening-ip="$ice_address" \
    --relay-ip="$ice_address" --listening-port=3478 --min-port=40100 --max-port=40999 --allow-loopback-peers \
    --no-tls --no-dtls --no-cli --no-stdout-log --log-file="$work/relay.log" --simple-log --pidfile="$work/relay.pid" &
  relay=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$ice_address/3478") 2>/dev/null && break
    kill -0 "$relay" 2>/dev/null || { echo "the relay did not start:"; cat "$work/relay.log"; exit 1; }
    sleep 0.1
  done
  export WP_RELAY_SECRET_FILE="$work/relay-secret" WP_RELAY_ADDRESS="$ice_address:3478" WP_APART_ADDRESS=127.0.0.4
fi
if [ ${#tls[@]} -gt 0 ]; then
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/$ice_address/8989") 2>/dev/null && break; sleep 0.1; done
  export WP_MEDIA_SERVER_URL="wss://$ice_address:8989/" WP_TRUSTED_CA_FILE="$work/cert.pem"
fi
export WP_MEDIA_ADMIN_KEY_FILE="$work/admin-key"
export WP_MEDIA_SERVER_PID="$server"
export WP_ICE_ADDRESS="$client_address"
export WP_AUDIO_OUTPUT=fakesink
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- media server log (last lines)"
  tail -40 "$work/server.log" || true
fi
exit "$status"
