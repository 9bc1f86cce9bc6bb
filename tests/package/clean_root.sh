#!/usr/bin/env bash
# The Debian packages on a clean Debian 12 machine (test package_clean_debian_root, as root). A root made
# with mmdebstrap (variant minbase) from the Debian 12 sources this machine's apt uses, in which:
#  - README's "A host on a Debian 12 machine" block runs as it stands: apt installs the runtime and
#    development packages, the example host builds against them and starts a party offscreen; then
#    cmake/ExampleHost.cmake (mode system) checks there what it checks for the other package tests;
#  - every QML module the screens and the example import, and every module those import, comes from a
#    package that the runtime package depends on, directly or not;
#  - Debian's own units that the party server's dependencies enable (janus, coturn) start first, as on
#    a machine that booted with them; then README's "A party server on a Debian 12 machine" block runs
#    as it stands but for its addresses, with run_unit.sh as systemctl;
#  - the three units run as watchparty, a create-party request and the exchange of its invitation
#    succeed (a wrong PIN is refused), the relay allocates with the credentials the exchange hands out
#    (and refuses altered ones) and the media server's TLS port shows its certificate.
# Only apt's downloads, while the root is made, leave this machine: everything after runs in a network
# namespace of its own with no route out (loopback, and a veth pair holding 127.0.0.2), in private mount
# and process namespaces, so nothing stays running or mounted. The root with the packages' dependencies
# (not the packages) is kept in <work>/roots/<key>, the key naming the sources and the package list: a
# rerun starts from a copy (an overlay) of it and only installs the packages.
#   tests/package/clean_root.sh <module build folder> <source folder> <work folder>
# Exits 77 (skipped), saying so, only when no mirror can be reached to make the root.
set -euo pipefail
build="$1" source="$2" work="$3"
here="$(cd "$(dirname "$0")" && pwd)"
say() { echo "clean root: $*"; }
fail() { echo "clean root: FAILED: $*" >&2; exit 1; }

if [ -z "${WP_CLEAN_ROOT_STEP:-}" ]; then
  [ "$(id -u)" -eq 0 ] || fail "needs root (a chroot, mounts and namespaces)"
  exec unshare --mount --propagation private --pid --fork --mount-proc --kill-child \
    env WP_CLEAN_ROOT_STEP=root "$0" "$@"
fi

run="$work/run"
root="$run/root"
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# A step whose output goes to its own log, shown when it fails.
step() {
  local name="$1"; shift
  if ! "$@" >"$run/$name.log" 2>&1; then
    tail -60 "$run/$name.log" >&2
    fail "$name (its log: $run/$name.log)"
  fi
}
# The sh block that follows the README paragraph beginning with $1.
readme_block() {
  awk -v start="$1" 'index($0, start) == 1 { found = 1; next }
                     found && /^```sh$/ { inside = 1; next }
                     inside && /^```$/ { exit }
                     inside { print }' "$source/README.md"
}
host_block="$(readme_block '**A host on a Debian 12 machine**')"
server_block="$(readme_block '**A party server on a Debian 12 machine**')"
[ -n "$host_block" ] && [ -n "$server_block" ] || fail "README.md has no host or party-server block under \"Installing and packaging\""

if [ "$WP_CLEAN_ROOT_STEP" = root ]; then
  rm -rf "$run"
  mkdir -p "$run/upper" "$run/overlay" "$root"
  # The packages, made afresh.
  rm -rf "$work/packages"
  step cpack cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/packages"
  packages=("$work"/packages/*.deb)
  [ ${#packages[@]} -eq 3 ] || fail "expected three packages, got: ${packages[*]}"

  # Debian 12's sources as this machine's apt has them, one line each.
  mirrors="$( {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      sed -n -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+(bookworm(-[a-z]+)?)[[:space:]]+(.*)$/deb \2 \3 \5/p' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no")
                                for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
                                  if (suite[s] ~ /^bookworm(-[a-z]+)?$/) print "deb", uri[u], suite[s], components
                              types = ""; nu = ns = 0; components = ""; enabled = "" }
           /^[[:space:]]*#/ { next }
           /^[[:space:]]*$/ { flush(); next }
           { key = tolower($1); sub(/:$/, "", key); $1 = "" ; sub(/^ +/, "") }
           key == "types" { types = $0 } key == "enabled" { enabled = tolower($0) }
           key == "uris" { nu = split($0, uri, " ") } key == "suites" { ns = split($0, suite, " ") }
           key == "components" { components = $0 }
           END { flush() }' "$file"
    done
  } | awk '!seen[$0]++')"
  [ -n "$mirrors" ] || { say "SKIP: this machine's apt has no Debian 12 source to make a root from"; exit 77; }
  aptopts=()
  while IFS= read -r option; do
    aptopts+=(--aptopt="$option")
  done < <(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until) ' || true)

  # What the root holds before the packages: their dependencies, what README's blocks install beside
  # them, and this test's own tools.
  list="$( {
    for package in "${packages[@]}"; do
      dpkg-deb -f "$package" Depends | tr ',' '\n' | sed -E 's/\([^)]*\)//; s/\|.*//; s/^ +//; s/ +$//'
    done
    printf '%s\n%s\n' "$host_block" "$server_block" | grep -E '^apt-get install' | tr ' ' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' \
      | grep -vxE 'apt-get|install'
    echo curl
  } | grep -v '^libwatchparty' | grep -v '^$' | sort -u)"
  key="$(printf '%s\n' "$mirrors" "${aptopts[@]}" "$list" | sha256sum | cut -c1-16)"
  cache="$work/roots/$key"
  mkdir -p "$work/roots"
  find "$work/roots" -mindepth 1 -maxdepth 1 ! -name "$key" -exec rm -rf {} +
  if [ ! -d "$cache" ]; then
    command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed (scripts/install-deps installs it)"
    say "making a root from $(echo "$mirrors" | awk '{print $2, $3}' | paste -sd, -) with $(echo "$list" | wc -l) packages"
    mapfile -t mirror_lines <<<"$mirrors"
    if ! mmdebstrap --variant=minbase --mode=root --skip=cleanup/apt/lists "${aptopts[@]}" \
        --include="$(echo "$list" | paste -sd, -)" bookworm "$cache.new" "${mirror_lines[@]}" >"$work/roots/mmdebstrap.log" 2>&1; then
      rm -rf "$cache.new"
      if grep -qiE 'temporary failure resolving|could not resolve|unable to connect|could not connect|connection failed|network is unreachable|no route to host|connection timed out' "$work/roots/mmdebstrap.log"; then
        say "SKIP: no mirror could be reached to make the root:"
        grep -iE 'resolv|connect|unreachable|route|timed out' "$work/roots/mmdebstrap.log" | head -5
        exit 77
      fi
      tail -40 "$work/roots/mmdebstrap.log" >&2
      fail "mmdebstrap could not make the root (its log: $work/roots/mmdebstrap.log)"
    fi
    mv "$cache.new" "$cache"
  else
    say "starting from the root made before ($cache)"
  fi

  # A copy of it to work in: an overlay, or a plain copy where overlays cannot be mounted.
  if ! mount -t overlay overlay -o "lowerdir=$cache,upperdir=$run/upper,workdir=$run/overlay" "$root" 2>/dev/null; then
    cp -a "$cache/." "$root/"
  fi
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  # No service starts while apt installs (no init here), and apt asks nothing.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod 755 "$root/usr/sbin/policy-rc.d"
  echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90clean-root"
  # Beside the packages: a copy of this tree's example host, the example's checks, the systemctl stand-in.
  mkdir -p "$root/root/watchparty/examples" "$root/root/watchparty/cmake"
  cp "${packages[@]}" "$root/root/watchparty/"
  cp -r "$source/examples/host" "$root/root/watchparty/examples/"
  cp "$source/cmake/ExampleHost.cmake" "$root/root/watchparty/cmake/"
  cp "$here/run_unit.sh" "$root/root/watchparty/run_unit.sh"

  WP_CLEAN_ROOT_STEP=offline exec unshare --net "$0" "$@"
fi

# --- Offline, in the network namespace.
ip link set lo up
ip link add wp0 type veth peer name wp1
ip addr add 127.0.0.2/32 dev wp0
ip link set wp0 up
ip link set wp1 up

# A host, as README says.
step host-block in_root bash -euo pipefail -c "cd /root/watchparty && $host_block"
grep -q 'LOGS ::: Example ::: party started' "$run/host-block.log" || { tail -40 "$run/host-block.log"; fail "the example host started no party"; }
say "README's host block: $(grep -m1 'LOGS ::: Example ::: party started' "$run/host-block.log")"
step example-checks in_root cmake -DWP_FROM=system -DWP_WORK=/root/watchparty/build -DWP_QMLDIR=lib/x86_64-linux-gnu/qt6/qml \
  -DWP_CMAKEDIR=lib/x86_64-linux-gnu/cmake/WatchParty -DWP_RUN=ON -P /root/watchparty/cmake/ExampleHost.cmake
say "the example's checks passed against /usr (libraries in /usr/lib/x86_64-linux-gnu)"

# Every QML module imported, and what those import, from a package the runtime package depends on.
check_qml_modules() {
  local runtime="$1"; shift
  local closure qml=/usr/lib/x86_64-linux-gnu/qt6/qml module owner found=0
  closure="$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
               --no-replaces --no-enhances "$runtime" | grep -v '^ ' | tr -d '<>')"
  local -a queue=("$@") direct=("$@")
  local -A seen=()
  while [ ${#queue[@]} -gt 0 ]; do
    module="${queue[0]}"; queue=("${queue[@]:1}")
    [ -n "${seen[$module]:-}" ] && continue
    seen[$module]=1
    local qmldir="$qml/${module//.//}/qmldir"
    if [ ! -f "$qmldir" ]; then
      if printf '%s\n' "${direct[@]}" | grep -qxF "$module"; then
        echo "QML module $module, which is imported, is not installed"; return 1
      fi
      continue # registered by a library itself (QtQml.Models), not a folder of its own
    fi
    owner="$(dpkg-query -S "$qmldir" | cut -d: -f1)"
    grep -qxF "$owner" <<<"$closure" || { echo "QML module $module comes from $owner, which $runtime does not depend on"; return 1; }
    found=$((found + 1))
    while read -r word name _; do
      [ "$word" = import ] || [ "$word" = depends ] && queue+=("$name")
    done <"$qmldir"
  done
  echo "$found QML modules, each from a package $runtime depends on"
}
runtime_package="$(dpkg-deb -f "$(ls "$work"/packages/libwatchparty[0-9]*.deb)" Package)"
mapfile -t imports < <(grep -h '^import ' "$source"/src/screens/*.qml "$source"/examples/host/*.qml | awk '{print $2}' \
  | grep -vxE 'WatchParty|ExampleHost' | sort -u)
step qml-modules in_root bash -c "$(declare -f check_qml_modules); check_qml_modules $runtime_package ${imports[*]}"
say "$(tail -1 "$run/qml-modules.log") (${imports[*]})"

wait_for_port() { # address port what
  for _ in $(seq 150); do
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
    sleep 0.1
  done
  for log in "$root"/var/log/units/*.log; do echo "--- $log"; tail -20 "$log"; done >&2
  fail "$3 does not listen on $1:$2"
}

# Debian's units that the server's dependencies enabled, started as at boot.
server_package="$(ls "$work"/packages/watchparty-party-server_*.deb)"
server_depends="$(dpkg-deb -f "$server_package" Depends | tr ',' '\n' | sed -E 's/\([^)]*\)//; s/^ +//; s/ +$//')"
stock=()
for link in "$root"/etc/systemd/system/multi-user.target.wants/*.service; do
  unit="$(basename "$link")"
  owner="$(in_root dpkg-query -S "$(readlink "$link")" 2>/dev/null | cut -d: -f1 || true)"
  grep -qxF "$owner" <<<"$server_depends" && stock+=("$unit")
done
[ ${#stock[@]} -gt 0 ] || fail "no unit of the server's dependencies is enabled: the clash it must avoid is not reproduced"
step stock-units in_root /root/watchparty/run_unit.sh start "${stock[@]}"
for unit in "${stock[@]}"; do
  case "$unit" in
    janus.service) wait_for_port 127.0.0.1 8188 "Debian's janus.service" ;;
    coturn.service) wait_for_port 127.0.0.1 3478 "Debian's coturn.service" ;;
  esac
done
say "Debian's own units run: ${stock[*]}"

# A party server, as README says, on this namespace's addresses.
block="$(awk '/^address=[^ ]+ public=[^ ]+/ { sub(/^address=[^ ]+ public=[^ ]+/, "address=127.0.0.1 public=127.0.0.2"); n++ }
              { print } END { if (n != 1) exit 1 }' <<<"$server_block")" \
  || fail "README's party-server block has no line \"address=… public=…\" to give this root's addresses"
step server-block in_root bash -euo pipefail -c "systemctl() { /root/watchparty/run_unit.sh \"\$@\"; }
cd /root/watchparty
$block"
wait_for_port 127.0.0.1 8288 "the media server (watchparty-media@1)"
wait_for_port 127.0.0.2 8989 "the media server's TLS port"
wait_for_port 127.0.0.2 3480 "the relay (watchparty-relay)"
wait_for_port 127.0.0.1 8443 "the create-party service (watchparty-party-service@8443)"
watchparty_uid="$(in_root id -u watchparty)"
for unit in watchparty-media@1.service watchparty-relay.service watchparty-party-service@8443.service; do
  pid="$(cat "$root/run/units/$unit.pid")"
  uid="$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)"
  [ "$uid" = "$watchparty_uid" ] || fail "$unit runs as uid '${uid:-none}', not as watchparty ($watchparty_uid)"
done
say "README's party-server block: media server, relay and create-party service run as watchparty"

# The requests a host's back end and participants make. Nothing secret is printed.
party_requests() {
  set -euo pipefail
  local service=https://127.0.0.1:8443 trust=/etc/watchparty/service.pem
  b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
  field() { sed -n -E "s/.*\"$1\":\"([^\"]*)\".*/\\1/p" <<<"$2" | head -1; }
  post() { # path body [header]: prints the body, then the status on its own line
    curl -sS --max-time 20 --cacert "$trust" -H 'content-type: application/json' ${3:+-H "$3"} --data "$2" \
      -w '\n%{http_code}' "$service$1"
  }
  local secret now header claims token answer
  secret="$(sed -n 's/^tokenSecret=//p' /etc/watchparty/service.ini)"
  now="$(date +%s)"
  header="$(printf '{"alg":"HS256","typ":"JWT"}' | b64url)"
  claims="$(printf '{"sub":"clean-root","iat":%s,"exp":%s}' "$now" $((now + 300)) | b64url)"
  token="$header.$claims.$(printf '%s.%s' "$header" "$claims" | openssl dgst -sha256 -hmac "$secret" -binary | b64url)"
  answer="$(post /api/thirdparty/validateExtTokenAndProvisionRoom '{"name":"Ada","lname":"Lovelace","uniqueId":"clean-root"}' \
            "authorization: $token")"
  [ "${answer##*$'\n'}" = 200 ] || { echo "create-party answered ${answer##*$'\n'}"; return 1; }
  local party pin
  party="$(field corvaneId "$answer")" pin="$(field roomPIN "$answer")"
  [[ "$party" =~ ^m1\. ]] && [[ "$pin" =~ ^[0-9]{6}$ ]] || { echo "create-party answered no party on m1 with a PIN"; return 1; }
  echo "create-party: party $party on media server m1"

  # The invitation's exchange: PIN, expected status.
  local wrong username="" credential="" status
  wrong="$(printf '%06d' $(((10#$pin + 1) % 1000000)))"
  local -a cases=("$pin 200" "$wrong 404")
  for row in "${cases[@]}"; do
    read -r given expected <<<"$row"
    answer="$(post /api/thirdparty/joinRoom "{\"corvaneId\":\"$party\",\"roomPIN\":\"$given\"}")"
    status="${answer##*$'\n'}"
    [ "$status" = "$expected" ] || { echo "joinRoom with $([ "$given" = "$pin" ] && echo the || echo a wrong) PIN answered $status, not $expected"; return 1; }
    if [ "$expected" = 200 ]; then
      [ "$(field mediaServer "$answer")" = wss://127.0.0.2:8989/ ] || { echo "joinRoom named the media server '$(field mediaServer "$answer")'"; return 1; }
      grep -qF '"url":"turn:127.0.0.2:3480?transport=tcp"' <<<"$answer" || { echo "joinRoom handed out no relay on 127.0.0.2:3480"; return 1; }
      username="$(field username "$answer")" credential="$(field credential "$answer")"
      [ -n "$(field room "$answer")" ] && [ -n "$(field roomKey "$answer")" ] || { echo "joinRoom gave no room credentials"; return 1; }
    fi
    echo "joinRoom: $expected for $([ "$given" = "$pin" ] && echo the invitation\'s || echo a wrong) PIN"
  done

  # The relay, over TCP as a participant whose UDP is blocked: credentials, whether it allocates.
  local -a relay_cases=("$credential yes" "x$credential no")
  for row in "${relay_cases[@]}"; do
    read -r given expected <<<"$row"
    local allocated=no
    timeout 20 turnutils_uclient -v -t -y -u "$username" -w "$given" -p 3480 -n 1 -m 1 127.0.0.2 >/tmp/uclient.out 2>&1 || true
    grep -q 'Received relay addr' /tmp/uclient.out && allocated=yes
    [ "$allocated" = "$expected" ] || { echo "the relay allocated: $allocated, with $([ "$given" = "$credential" ] && echo the handed-out || echo altered) credentials"; return 1; }
  done
  echo "relay: allocates with the handed-out credentials, refuses altered ones"

  openssl s_client -connect 127.0.0.2:8989 -CAfile /etc/watchparty/media-1/tls.pem -verify_return_error </dev/null >/tmp/tls.out 2>&1 \
    || { echo "the media server's TLS port shows no certificate that its own verifies"; return 1; }
  echo "media server: TLS on 127.0.0.2:8989 with its certificate"
}
step requests in_root bash -c "$(declare -f party_requests); party_requests"
while read -r line; do say "$line"; done <"$run/requests.log"
say "passed"
