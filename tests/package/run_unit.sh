#!/usr/bin/env bash
# Stands in for systemctl in a root without systemd (the clean root of clean_root.sh): starts a service
# from its unit file as systemd would, so that what runs is the unit's own command line, as its user.
#   run_unit.sh enable --now <unit>...    run_unit.sh start <unit>...
# Done as systemd does it: the unit's file (a template's for name@instance), User= and Group= (through
# setpriv, with NoNewPrivileges= and CapabilityBoundingSet=), EnvironmentFile= and Environment=,
# LoadCredential= (copies only the service's user reads, in $CREDENTIALS_DIRECTORY), RuntimeDirectory=,
# LogsDirectory=, StateDirectory=, UMask=, LimitNOFILE=, the specifiers %i %I %n %N %p %d %% and the
# variables ${NAME} (one word) and $NAME (split into words) in ExecStart=. Type=forking waits for the
# started process to return; any other type leaves it running. The kernel's sandbox (Protect*=,
# Restrict*=, SystemCallFilter=, Private*=) is left out. What the service prints goes to
# /var/log/units/<unit>.log (the journal's stand-in), its process id to /run/units/<unit>.pid.
set -euo pipefail
set -f # words of a command line are never file patterns
die() { echo "run_unit: $*" >&2; exit 1; }
case "${1:-}" in
  enable) shift; [ "${1:-}" = --now ] || die "enable without --now starts nothing here"; shift ;;
  start) shift ;;
  *) die "only 'enable --now' and 'start'" ;;
esac
[ $# -gt 0 ] || die "no unit named"
mkdir -p /run/units /var/log/units

start_unit() {
  local name="$1"
  case "$name" in *.service) ;; *) name="$name.service" ;; esac
  local prefix="${name%.service}" instance="" file=""
  if [[ "$prefix" == *@* ]]; then
    instance="${prefix#*@}"
    prefix="${prefix%%@*}"
  fi
  local template="$prefix${instance:+@}.service"
  for folder in /etc/systemd/system /usr/lib/systemd/system /lib/systemd/system; do
    [ -f "$folder/$template" ] && { file="$folder/$template"; break; }
  done
  [ -n "$file" ] || die "no unit file for $name"

  # The [Service] section's directives, continuation lines joined.
  local section="" line="" joined=""
  local -a directives=()
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$joined" ]; then line="$joined $line"; joined=""; fi
    if [[ "$line" == *\\ ]]; then joined="${line%\\}"; continue; fi
    case "$line" in
      '#'*|';'*|'') continue ;;
      '['*']') section="$line"; continue ;;
    esac
    [ "$section" = "[Service]" ] && directives+=("$line")
  done <"$file"

  local type=simple user=root group="" exec="" umask=0022 nofile="" nnp=no bounding=""
  local -a environment=() environment_files=() credentials=() made=()
  local key value
  for line in "${directives[@]}"; do
    key="${line%%=*}" value="${line#*=}"
    case "$key" in
      Type) type="$value" ;;
      User) user="$value" ;;
      Group) group="$value" ;;
      ExecStart) exec="$value" ;;
      Environment) environment+=("$value") ;;
      EnvironmentFile) environment_files+=("$value") ;;
      LoadCredential) credentials+=("$value") ;;
      RuntimeDirectory) made+=("/run/$value") ;;
      LogsDirectory) made+=("/var/log/$value") ;;
      StateDirectory) made+=("/var/lib/$value") ;;
      UMask) umask="$value" ;;
      LimitNOFILE) nofile="$value" ;;
      NoNewPrivileges) nnp="$value" ;;
      CapabilityBoundingSet) bounding="$value"; [ -n "$value" ] || bounding=none ;;
    esac
  done
  [ -n "$exec" ] || die "$name has no ExecStart="
  [ -n "$group" ] || group="$(id -gn "$user")"

  for folder in "${made[@]}"; do
    install -d -o "$user" -g "$group" -m 0755 "$folder"
  done
  local credentials_dir="/run/credentials/$name"
  rm -rf "$credentials_dir"
  if [ ${#credentials[@]} -gt 0 ]; then
    install -d -o "$user" -g "$group" -m 0500 "$credentials_dir"
    local id path
    for value in "${credentials[@]}"; do
      id="${value%%:*}" path="${value#*:}"
      [ -r "$path" ] || die "$name: credential $id: cannot read $path"
      install -o "$user" -g "$group" -m 0400 "$path" "$credentials_dir/$id"
    done
  fi

  # The service's environment: systemd's few variables, then the unit's.
  local -A env=([PATH]=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin [LANG]=C.UTF-8
                [USER]="$user" [LOGNAME]="$user" [HOME]="$(getent passwd "$user" | cut -d: -f6)")
  [ ${#credentials[@]} -gt 0 ] && env[CREDENTIALS_DIRECTORY]="$credentials_dir"
  local source
  for source in "${environment_files[@]}"; do
    local optional=no
    [[ "$source" == -* ]] && { optional=yes; source="${source#-}"; }
    if [ ! -r "$source" ]; then
      [ "$optional" = yes ] && continue
      die "$name: cannot read its environment file $source"
    fi
    while IFS= read -r line || [ -n "$line" ]; do
      case "$line" in '#'*|';'*|'') continue ;; esac
      key="${line%%=*}" value="${line#*=}"
      if [[ "$value" == \"*\" || "$value" == \'*\' ]]; then value="${value:1:${#value}-2}"; fi
      env[$key]="$value"
    done <"$source"
  done
  for value in "${environment[@]}"; do
    for line in $value; do env[${line%%=*}]="${line#*=}"; done
  done

  # Specifiers first, then variables; systemd's prefixes on the program are not used by these units.
  local expanded="" rest="$exec" c
  while [ -n "$rest" ]; do
    c="${rest:0:1}" rest="${rest:1}"
    if [ "$c" != % ]; then expanded+="$c"; continue; fi
    c="${rest:0:1}" rest="${rest:1}"
    case "$c" in
      i|I) expanded+="$instance" ;;
      n) expanded+="$name" ;;
      N) expanded+="${name%.service}" ;;
      p) expanded+="$prefix" ;;
      d) expanded+="$credentials_dir" ;;
      %) expanded+=% ;;
      *) die "$name: specifier %$c is not one this stand-in knows" ;;
    esac
  done
  local -a command=()
  local word variable
  for word in $expanded; do
    if [[ "$word" =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
      for value in ${env[${BASH_REMATCH[1]}]:-}; do command+=("$value"); done
      continue
    fi
    while [[ "$word" =~ \$\{([A-Za-z_][A-Za-z0-9_]*)\} ]]; do
      variable="${BASH_REMATCH[1]}"
      word="${word//\$\{$variable\}/${env[$variable]:-}}"
    done
    command+=("$word")
  done
  case "${command[0]}" in /*) ;; *) die "$name: ExecStart= starts with '${command[0]}', not an absolute path" ;; esac
  [ -x "${command[0]}" ] || die "$name: ${command[0]} is not installed"

  local -a privileges=(--reuid="$user" --regid="$group" --init-groups)
  [ "$nnp" = yes ] && privileges+=(--no-new-privs)
  if [ "$bounding" = none ]; then
    privileges+=(--bounding-set=-all)
  elif [ -n "$bounding" ]; then
    local capabilities="-all" capability
    for capability in $bounding; do capabilities+=",+$(echo "${capability#CAP_}" | tr '[:upper:]' '[:lower:]')"; done
    privileges+=(--bounding-set="$capabilities")
  fi
  local -a environment_list=()
  for key in "${!env[@]}"; do environment_list+=("$key=${env[$key]}"); done

  local log="/var/log/units/$name.log"
  (
    cd /
    umask "$umask"
    # At most the hard limit this machine gives (systemd, as the first process, has a higher one).
    [ -n "$nofile" ] && { ulimit -n "$nofile" 2>/dev/null || ulimit -n "$(ulimit -Hn)"; }
    exec setpriv "${privileges[@]}" -- env -i "${environment_list[@]}" "${command[@]}"
  ) </dev/null >>"$log" 2>&1 &
  local pid=$!
  echo "$pid" >"/run/units/$name.pid"
  if [ "$type" = forking ]; then
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { tail -20 "$log" >&2; die "$name: its start returned $status (see $log)"; }
  fi
  echo "run_unit: started $name as $user: ${command[*]}"
}

for unit in "$@"; do
  start_unit "$unit"
done
