#!/usr/bin/env bash
# Runs a test program beside a media server of its own, inside a private network namespace that
# this script creates: the server does not gather ICE candidates on a loopback interface, so the
# namespace holds a veth pair with a 127.0.0.x address, and all traffic stays on loopback addresses.
#   tests/network/run_in_namespace.sh <program> [arguments...]
# The program finds the server through WP_MEDIA_SERVER_URL, its admin key in WP_MEDIA_ADMIN_KEY_FILE
# and its process in WP_MEDIA_SERVER_PID. Everything ends with the program, within its time limit.
# With WP_NETWORK_TLS=1 the program reaches the server over TLS (wss://127.0.0.2:8989/, the server
# reached as another machine would reach it), trusting its certificate through WP_TRUSTED_CA_FILE.
set -euo pipefail
if [ -z "${WP_IN_NETWORK_NAMESPACE:-}" ]; then
  exec unshare --net --fork env WP_IN_NETWORK_NAMESPACE=1 "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
ice_address=127.0.0.2
port=8188
ip link set lo up
# The participants' ports stay apart from the server's media ports (20000-40000), so a test can tell
# what a participant sends from what it receives.
echo "41000 60999" >/proc/sys/net/ipv4/ip_local_port_range
ip link add wp0 type veth peer name wp1
ip addr add "$ice_address/32" dev wp0
ip link set wp0 up
ip link set wp1 up

work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  [ -n "${WP_KEEP_SERVER_LOG:-}" ] && cp "$work/server.log" "$WP_KEEP_SERVER_LOG" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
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
WP_MEDIA_RECLAIM_SECONDS="${WP_MEDIA_RECLAIM_SECONDS:-5}" \
  "$here/../../scripts/janus-config" "$work/server" 127.0.0.1 "$port" "$work/admin-key" "$ice_address" "${tls[@]}"
janus -C "$work/server/janus.jcfg" -F "$work/server" -o -N -L "$work/server.log" &
server=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "media server did not start:"; cat "$work/server.log"; exit 1; }
  sleep 0.1
done
export WP_MEDIA_SERVER_URL="ws://127.0.0.1:$port/"
if [ ${#tls[@]} -gt 0 ]; then
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/$ice_address/8989") 2>/dev/null && break; sleep 0.1; done
  export WP_MEDIA_SERVER_URL="wss://$ice_address:8989/" WP_TRUSTED_CA_FILE="$work/cert.pem"
fi
export WP_MEDIA_ADMIN_KEY_FILE="$work/admin-key"
export WP_MEDIA_SERVER_PID="$server"
export WP_ICE_ADDRESS="$ice_address"
export WP_AUDIO_OUTPUT=fakesink
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- media server log (last lines)"
  tail -40 "$work/server.log" || true
fi
exit "$status"
