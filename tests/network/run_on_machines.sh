#!/usr/bin/env bash
# Runs a test program as the network between three machines, each a private network namespace this
# script creates and joins to a bridge in the program's own namespace (which has no route out):
#   the party server's, at 192.0.2.10: a media server and the create-party service, both reached over
#     TLS as other machines reach them (certificates made here for that address);
#   two people's, at 192.0.2.21 and 192.0.2.22 (WP_MACHINE_ADDRESSES), whose processes the program starts
#     with `nsenter -t <pid> -n` for the pids in WP_MACHINE_PIDS.
# The addresses are of the documentation range, held by these namespaces alone: nothing leaves them.
#   tests/network/run_on_machines.sh <party server program> <program> [arguments...]
# The program reads the connection file the party server wrote (as scripts/party-server writes it) from
# WP_PARTY_SERVER_CONNECTION. Everything ends with the program, within its time limit.
set -euo pipefail
if [ -z "${WP_ON_MACHINES:-}" ]; then
  exec unshare --net --fork env WP_ON_MACHINES=1 "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
party_server_program="$1"
shift
server_address=192.0.2.10
people_addresses=(192.0.2.21 192.0.2.22)
work="$(mktemp -d)"
holders=()
processes=()
cleanup() {
  # Each step may fail (a process already gone): none stops the others.
  for pid in "${processes[@]}"; do { kill "$pid"; wait "$pid"; } 2>/dev/null || true; done
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
ip link add wpnet type bridge
ip link set wpnet up
# A machine: a namespace held open by a sleeping process, its one interface on the bridge.
machine() { # name address
  unshare --net sleep 10800 &
  local holder=$!
  holders+=("$holder")
  for _ in $(seq 50); do [ "$(readlink /proc/$holder/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.02; done
  ip link add "wp-$1" type veth peer name "wq-$1"
  ip link set "wq-$1" netns "$holder"
  ip link set "wp-$1" master wpnet
  ip link set "wp-$1" up
  nsenter -t "$holder" -n sh -c "ip link set lo up && ip link set wq-$1 name eth0 && ip addr add $2/24 dev eth0 && ip link set eth0 up"
  machine_pid=$holder
}
machine server "$server_address"
server=$machine_pid
people=()
for i in "${!people_addresses[@]}"; do
  machine "p$i" "${people_addresses[$i]}"
  people+=("$machine_pid")
done
on_server() { nsenter -t "$server" -n "$@"; }

# The party server, as scripts/party-server starts it for an address other machines reach.
umask 077
secret() { openssl rand -hex 24; }
secret >"$work/admin-key"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$server_address" \
  -addext "subjectAltName=IP:$server_address" -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$work/media-key.pem" -out "$work/media-cert.pem" 2>/dev/null
on_server "$here/../../scripts/janus-config" "$work/media" 127.0.0.1 8188 "$work/admin-key" "" "$server_address" \
  "$work/media-cert.pem" "$work/media-key.pem"
# Started by nsenter itself, which becomes the program: the pid is the server's, to end it by.
nsenter -t "$server" -n janus -C "$work/media/janus.jcfg" -F "$work/media" -o -N -L "$work/media.log" >/dev/null 2>&1 &
processes+=($!)
wait_for_port() { # address port pid what log
  for _ in $(seq 100); do
    on_server bash -c "exec 3<>/dev/tcp/$1/$2" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || { echo "$4 did not start:"; tail -40 "$5"; exit 1; }
    sleep 0.1
  done
  echo "$4 did not open port $2"; tail -40 "$5"; exit 1
}
wait_for_port 127.0.0.1 8188 "${processes[-1]}" "the media server" "$work/media.log"
wait_for_port "$server_address" 8989 "${processes[-1]}" "the media server's TLS" "$work/media.log"
printf '[General]\ntokenSecret=%s\nroomSecret=%s\n[media.m1]\nserviceUrl=ws://127.0.0.1:8188/\npublicUrl=wss://%s:8989/\nadminKey=%s\n' \
  "$(secret)" "$(secret)" "$server_address" "$(cat "$work/admin-key")" >"$work/service.ini"
nsenter -t "$server" -n "$party_server_program" --settings "$work/service.ini" --connection "$work/connection.json" \
  --listen "$server_address" --media-certificate "$work/media-cert.pem" >"$work/service.log" 2>&1 &
processes+=($!)
for _ in $(seq 100); do
  [ -s "$work/connection.json" ] && break
  kill -0 "${processes[-1]}" 2>/dev/null || { echo "the create-party service did not start:"; cat "$work/service.log"; exit 1; }
  sleep 0.1
done
[ -s "$work/connection.json" ] || { echo "the create-party service wrote no connection file"; cat "$work/service.log"; exit 1; }

export WP_PARTY_SERVER_CONNECTION="$work/connection.json"
export WP_MACHINE_PIDS="${people[*]}" WP_MACHINE_ADDRESSES="${people_addresses[*]}"
export WP_AUDIO_OUTPUT=fakesink
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- media server log (last lines)"
  tail -40 "$work/media.log" || true
  echo "--- create-party service log"
  tail -40 "$work/service.log" || true
fi
exit "$status"
