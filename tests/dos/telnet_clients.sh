#!/usr/bin/env bash
# Real telnet clients, typed into in tmux as a person types: GNU inetutils' telnet and PuTTY's
# plink -telnet, on each way that a telnet caller reaches tavik-door: --listen, the socat bridge
# of a board that runs a command per caller (--stdio --telnet), and socket activation
# (systemd-socket-activate --accept, which hands the caller over on descriptor 3). Each client
# sees the door's greeting, its typing echoed once, q answered without Enter, and the session's
# status once it leaves, by the door's end or by hanging up; a caller who finds the node busy is
# told so. Then --listen's own rows: the address it binds, a signal while it waits, a port that
# is taken, a node that is not there.
#   telnet_clients.sh TAVIK_BINARY DOOR_COM EXAMPLES_DIR LAUNCHER DOORS_DIR
# shellcheck source-path=SCRIPTDIR source=door_node.sh
source "$(dirname "$0")/door_node.sh"
doors=$(readlink -m "$5")
for stand_in in ECHO.COM ENDLESS.COM; do
  [ -f "$doors/$stand_in" ] || skip "$stand_in was not assembled ($doors): nasm is not installed"
done
for tool in tmux flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-packages.sh test installs it)"
done
# The tmux servers' sockets, in a short path of their own (a socket's path is short).
export TMUX_TMPDIR=$work/tmux
mkdir "$TMUX_TMPDIR"
# Whatever a failed check left running ends with the test.
trap 'for server in "$TMUX_TMPDIR"/tmux-*/*; do [ -S "$server" ] && tmux -S "$server" kill-server; done 2>/dev/null
  kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

greeting='ECHO DOOR: TYPE, Q ENDS'
goodbye='ECHO DOOR: GOODBYE'
busy_line='This node is busy with another caller; please call again later.'

# ---- the ways to tavik-door: each starts a listener on a port (sets port and listener, the
# listener's process), and says how the session ended (sets status).

# listen_on WAY DIR NODE: starts WAY's listener for NODE; its lines go to DIR/door.err. False,
# with a failure said, when no port could be had.
listen_on() {
  local way=$1 dir=$2 node=$3 ready log
  mkdir -p "$dir"
  if [ "$way" = socat ]; then
    # The board runs a command per caller. socat ends the command it started with SIGTERM
    # once the caller is gone, and keeps no status; this wrapper stays, and notes
    # tavik-door's, so that tavik-door learns of the hang-up from its input.
    printf '#!/usr/bin/env bash\ntrap "" TERM\n%q --stdio --telnet --hangup-grace 1 %q 2>>%q\necho $? >>%q\n' \
      "$launcher" "$node" "$dir/door.err" "$dir/door.status" >"$dir/bbs_door"
    chmod +x "$dir/bbs_door"
  fi
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$(some_port)
    case $way in
      listen)
        "$launcher" --listen "$port" --hangup-grace 1 "$node" >"$dir/door.out" 2>"$dir/door.err" </dev/null &
        ready="tavik-door: waiting for a telnet caller on 127.0.0.1:$port" log=$dir/door.err ;;
      socat)
        socat -d -d "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "EXEC:$dir/bbs_door" \
          2>"$dir/socat.log" </dev/null &
        ready="listening on" log=$dir/socat.log ;;
      activate)
        systemd-socket-activate -l "127.0.0.1:$port" --accept -E TAVIK -E TMPDIR -E HOME \
          "$launcher" --socket-fd 3 --telnet --hangup-grace 1 "$node" >"$dir/door.err" 2>&1 </dev/null &
        ready="Listening on 127.0.0.1:$port as 3." log=$dir/door.err ;;
    esac
    listener=$!
    wait_for 10 said_or_gone "$ready" "$log" "$listener"
    grep -qF -- "$ready" "$log" && return 0
    wait "$listener" 2>/dev/null
  done
  fail "no listener could be had:"
  show "$log"
  return 1
}

# session_status WAY DIR SECONDS: waits for the session to end; sets status, or "none".
session_status() {
  local way=$1 dir=$2
  status=none
  case $way in
    listen)
      wait_for "$3" gone "$listener" || { kill "$listener"; return; }
      wait "$listener"
      status=$? ;;
    socat)
      wait_for "$3" test -s "$dir/door.status" && status=$(head -n 1 "$dir/door.status")
      kill "$listener" 2>/dev/null
      wait "$listener" 2>/dev/null ;;
    activate)
      # It says of each caller's tavik-door: "Child PID died with code STATUS".
      wait_for "$3" grep -q 'died with code' "$dir/door.err" &&
        status=$(sed -n 's/^Child [0-9]* died with code \([0-9]*\).*/\1/p' "$dir/door.err" | head -n 1)
      kill "$listener" 2>/dev/null
      wait "$listener" 2>/dev/null ;;
  esac
}

# ---- the clients, in a tmux window of 80 by 24 with a HOME and TMPDIR of their own (PuTTY
# keeps its settings there); the window stays after the client, with a line that says it ended.

# call CLIENT DIR: starts CLIENT on 127.0.0.1:port in a tmux server of DIR's.
call() {
  local command
  mkdir -p "$2/client_home"
  case $1 in
    telnet) command="telnet 127.0.0.1 $port" ;;
    plink) command="plink -telnet -P $port 127.0.0.1" ;;
  esac
  server=$(basename "$2")_$$
  terminal new-session -d -x 80 -y 24 \
    "HOME=$2/client_home TMPDIR=$2/client_home $command; echo CLIENT ENDED; sleep 600"
}
terminal() { tmux -L "$server" -f /dev/null "$@"; }
screen() { terminal capture-pane -p -J; }
# shows COUNT TEXT: at least COUNT lines of the client's screen hold TEXT.
shows() { [ "$(screen | grep -cF -- "$2")" -ge "$1" ]; }

# ---- the rows

clients_session() {
  echo "== a caller types into a real telnet client: the greeting, one echo, q without Enter, the status"
  local row client way leave expected dir node failed_before
  # Each client on each way, leaving once by the door's end (ECHO.COM ends on its second q:
  # status 0) and once by hanging up (81, after a grace of 1 s).
  #         client  way       leaves by  status
  for row in 'telnet  listen    door       0' 'plink   listen    hang-up    81' \
    'telnet  socat     hang-up    81' 'plink   socat     door       0' \
    'telnet  activate  door       0' 'plink   activate  hang-up    81'; do
    read -r client way leave expected <<<"$row"
    case="$client through $way, leaving by $leave"
    local tools=("$client")
    [ "$way" = socat ] && tools+=(socat)
    [ "$way" = activate ] && tools+=(systemd-socket-activate)
    need "${tools[@]}" || continue
    dir=$work/clients/$client-$way
    node=$dir/node
    failed_before=$failures
    door_node "$node" ECHO.COM
    listen_on "$way" "$dir" "$node" || continue
    call "$client" "$dir"
    wait_for 30 shows 1 "$greeting" || fail "no greeting on the caller's screen"
    if [ "$way" = listen ]; then
      # One caller is taken: the port listens no more.
      grep -qxE "tavik-door: the caller is connected: 127\.0\.0\.1:[0-9]+ on 127\.0\.0\.1:$port, which listens no more" \
        "$dir/door.err" || { fail "tavik-door did not say that the caller is connected:"; show "$dir/door.err"; }
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && fail "a second caller reached the port"
      has_ipv6_loopback && (exec 3<>"/dev/tcp/::1/$port") 2>/dev/null &&
        fail "a second caller reached the port on ::1"
    fi
    # Typed as a person types, with no Enter: a client in character mode sends each key at
    # once, and shows the door's echo alone.
    terminal send-keys -l zebra42
    wait_for 10 shows 1 zebra42 || fail "the typing was not echoed"
    terminal send-keys -l q
    wait_for 10 shows 1 "$goodbye" || fail "q alone, without Enter, got no answer"
    # The door runs again (the batch's second start), greeting anew; by now every echo of the
    # typing has come.
    wait_for 10 shows 2 "$greeting" || fail "the door did not start again"
    # One line of the screen holds the typing, once: a client's own echo besides the door's
    # would show it twice, on two lines (line mode) or key by key (zzeebbrraa4422).
    [ "$(screen | grep -F z)" = zebra42 ] || fail "the typing was not shown once, as typed"
    if [ "$leave" = door ]; then
      terminal send-keys -l q
      wait_for 20 shows 1 'CLIENT ENDED' || fail "the door's end did not end the caller's connection"
      [ "$(screen | grep -cF "$goodbye")" -eq 2 ] || fail "no second goodbye"
    elif [ "$client" = telnet ]; then
      # The caller leaves by the client's own command.
      terminal send-keys C-]
      wait_for 10 shows 1 'telnet>' || fail "the telnet client did not take its escape character"
      terminal send-keys quit Enter
      wait_for 10 shows 1 'CLIENT ENDED' || fail "the telnet client did not quit"
    else
      # The caller closes the window.
      screen >"$dir/screen"
      terminal kill-server
    fi
    session_status "$way" "$dir" 30
    [ -s "$dir/screen" ] || screen >"$dir/screen"
    terminal kill-server 2>/dev/null
    printf '  %-36s status %s\n' "$case:" "$status"
    [ "$status" = "$expected" ] || { fail "the session ended with status $status, not $expected:"; show "$dir/door.err"; }
    [ "$failures" -eq "$failed_before" ] || { echo "  the caller's screen:"; grep -v '^$' "$dir/screen" | show; }
    expect_session_over "$node"
  done
}

clients_busy_node() {
  echo "== a caller on a busy node is told so in one line, and the link closes: status 70"
  local row client way dir node holder
  for row in 'telnet listen' 'plink listen' 'telnet socat' 'plink socat' 'telnet activate' \
    'plink activate'; do
    read -r client way <<<"$row"
    case="$client through $way"
    local tools=("$client")
    [ "$way" = socat ] && tools+=(socat)
    [ "$way" = activate ] && tools+=(systemd-socket-activate)
    need "${tools[@]}" || continue
    dir=$work/busy/$client-$way
    node=$dir/node
    door_node "$node" ECHO.COM
    stand_in_emulator "$dir"
    hold_node "$node" "$dir"
    listing "$node" >"$dir/before"
    PATH=$dir/bin:$PATH listen_on "$way" "$dir" "$node" || { release_node "$dir"; continue; }
    call "$client" "$dir"
    wait_for 20 shows 1 'CLIENT ENDED' || fail "the link did not close"
    session_status "$way" "$dir" 20
    screen >"$dir/screen"
    terminal kill-server 2>/dev/null
    release_node "$dir"
    printf '  %-24s status %s: %s\n' "$case:" "$status" "$(grep -F "$busy_line" "$dir/screen")"
    [ "$status" = 70 ] || { fail "the session ended with status $status, not 70:"; show "$dir/door.err"; }
    grep -qxF "$busy_line" "$dir/screen" || { fail "the caller was not told:"; grep -v '^$' "$dir/screen" | show; }
    listing "$node" | cmp -s "$dir/before" - || fail "the node's files changed"
    [ -f "$dir/emulator_started" ] && fail "the emulator was started"
    expect_home_untouched
  done
}

# The loopback addresses as /proc/net/tcp and tcp6 show them, and whether this host has ::1.
ipv4_loopback_hex=0100007F
ipv6_loopback_hex=00000000000000000000000001000000
has_ipv6_loopback() { grep -qE '^0{31}1 .* lo$' /proc/net/if_inet6 2>/dev/null; }

listen_waiting() {
  echo "== --listen while it waits: the addresses it binds, a signal, a port taken, no node"
  local row signal expected address hex dir node port_hex second value where listening
  #         signal  status  address    as /proc/net/tcp shows it (-: the loopback addresses)
  for row in 'TERM    143     -          -' 'INT     130     0.0.0.0    00000000' \
    'QUIT    131     -          -' 'HUP     129     127.0.0.1  0100007F'; do
    read -r signal expected address hex <<<"$row"
    case="SIG$signal while waiting on ${address/-/the default address}"
    dir=$work/waiting/$signal
    node=$dir/node
    door_node "$node" ECHO.COM
    listing "$node" >"$dir.before"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      port=$(some_port)
      value=$port
      [ "$address" = - ] || value=$address:$port
      "$launcher" --listen "$value" "$node" >"$dir.err" 2>&1 </dev/null &
      listener=$!
      wait_for 10 said_or_gone 'waiting for a telnet caller' "$dir.err" "$listener"
      grep -q 'waiting for a telnet caller' "$dir.err" && break
      wait "$listener"
    done
    # The listening sockets, as the kernel lists them: on that address alone, or on both
    # loopback addresses (::1 where the host has it).
    port_hex=$(printf '%04X' "$port")
    where=$address:$port listening=$hex:$port_hex
    if [ "$address" = - ]; then
      where=127.0.0.1:$port listening=$ipv4_loopback_hex:$port_hex
      if has_ipv6_loopback; then
        where="$where and [::1]:$port" listening+=" $ipv6_loopback_hex:$port_hex"
      fi
    fi
    expect_said "$dir.err" "tavik-door: waiting for a telnet caller on $where"
    [ "$(awk -v end=":$port_hex" '$2 ~ end"$" && $4 == "0A" { print $2 }' /proc/net/tcp /proc/net/tcp6 | xargs)" = "$listening" ] ||
      fail "tavik-door does not listen on $listening alone"
    # Nothing of a session is made while it waits: no lock, no private directory.
    lock_free "$node" || fail "the node is locked while tavik-door waits for a caller"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "tavik-door made a private directory while it waits"
    if [ "$signal" = TERM ]; then
      # The port taken: a second tavik-door says so and ends with 1.
      "$launcher" --listen "$port" "$node" >"$dir.second" 2>&1 </dev/null
      second=$?
      echo "  the same port again: status $second"
      [ "$second" = 1 ] || { fail "a second --listen on the port ended with $second, not 1:"; show "$dir.second"; }
      expect_said "$dir.second" "tavik-door: cannot listen for a caller on 127.0.0.1:$port: Address already in use"
    fi
    kill -"$signal" "$listener"
    wait_for 10 gone "$listener" || { fail "tavik-door still waited 10 s after SIG$signal"; kill -KILL "$listener"; }
    wait "$listener"
    status=$?
    printf '  %-52s status %s\n' "$case:" "$status"
    [ "$status" = "$expected" ] || { fail "tavik-door ended with status $status, not $expected:"; show "$dir.err"; }
    expect_said "$dir.err" "tavik-door: ended by signal $signal while waiting for a caller on $where"
    listing "$node" | cmp -s "$dir.before" - || fail "the node's files changed"
    expect_home_untouched
  done

  # A node that is not there is said at once, before any caller is waited for.
  case=no_node
  dir=$work/waiting/$case
  mkdir -p "$dir"
  "$launcher" --listen "$(some_port)" "$dir/missing" >"$dir.err" 2>&1 </dev/null
  status=$?
  printf '  %-52s status %s\n' "no node directory:" "$status"
  [ "$status" = 2 ] || { fail "tavik-door ended with status $status, not 2:"; show "$dir.err"; }
  expect_said "$dir.err" "tavik-door: no node directory $dir/missing"
  grep -q 'waiting for' "$dir.err" && fail "tavik-door waited for a caller on a missing node"
}

# in_namespace: the network namespace of the last private_network, for nsenter.
in_namespace=()
# private_network DIR [no_ipv6]: a network namespace of its own, its loopback up (without ::1,
# with no_ipv6), held by a process of DIR's; sets in_namespace to the prefix that runs a
# command in it. False where none can be had: not root, or no unshare, nsenter or ip.
private_network() {
  local setup='ip link set lo up'
  [ "${2-}" = no_ipv6 ] && setup="echo 1 >/proc/sys/net/ipv6/conf/lo/disable_ipv6 && $setup"
  # shellcheck disable=SC2016 # the holder's own $1
  unshare -n sh -c "$setup"' && : >"$1" && exec sleep 600' sh "$1/namespace.up" &
  namespace=$!
  wait_for 10 up_or_gone "$1/namespace.up" "$namespace"
  [ -e "$1/namespace.up" ] || return 1
  in_namespace=(nsenter -t "$namespace" -n)
}
up_or_gone() { [ -e "$1" ] || gone "$2"; }
end_namespace() { kill "$namespace" 2>/dev/null; wait "$namespace" 2>/dev/null; }

listen_loopback_neighbour() {
  echo "== --listen without an address, in a network namespace of its own: ::1 too, so another user cannot take the caller there"
  local dir node port=2323 neighbour waiting caller
  case=loopback_neighbour
  dir=$work/$case
  mkdir -p "$dir"
  if [ "$(id -u)" -ne 0 ] || ! command -v nsenter >/dev/null || ! command -v ip >/dev/null ||
    ! command -v unshare >/dev/null; then
    echo "  skipped: a network namespace of its own needs root, unshare, nsenter and ip"
    skipped+=("$case (no network namespace)")
    return
  fi
  need socat || return
  other_user || { echo "  skipped: $no_other_user"; skipped+=("$case (no other user)"); return; }
  private_network "$dir" || { fail "no network namespace could be had"; return; }
  if ! "${in_namespace[@]}" grep -qE '^0{31}1 .* lo$' /proc/net/if_inet6; then
    echo "  skipped: the namespace's loopback has no ::1"
    skipped+=("$case (no ::1)")
    end_namespace
    return
  fi
  node=$dir/node
  door_node "$node" ECHO.COM
  listing "$node" >"$dir/before"

  # The neighbour listens on [::1]:2323 first: tavik-door listens nowhere, and says where.
  "${in_namespace[@]}" "${as_other_user[@]}" socat -d -d "TCP6-LISTEN:$port,bind=[::1]" OPEN:/dev/null \
    2>"$dir/neighbour.log" &
  neighbour=$!
  wait_for 10 said_or_gone 'listening on' "$dir/neighbour.log" "$neighbour" ||
    { fail "the neighbour could not listen:"; show "$dir/neighbour.log"; }
  "${in_namespace[@]}" timeout "$limit" "$launcher" --listen "$port" "$node" >"$dir/taken.err" 2>&1 </dev/null
  status=$?
  kill "$neighbour" 2>/dev/null
  wait "$neighbour" 2>/dev/null
  echo "  another user on [::1]:$port first: status $status"
  [ "$status" = 1 ] || { fail "tavik-door ended with $status, not 1:"; show "$dir/taken.err"; }
  expect_said "$dir/taken.err" "tavik-door: cannot listen for a caller on [::1]:$port: Address already in use"

  # tavik-door first: the neighbour cannot listen on either, and a caller on ::1 is tavik-door's.
  "${in_namespace[@]}" "$launcher" --listen "$port" --hangup-grace 1 "$node" >"$dir/door.err" 2>&1 </dev/null &
  waiting=$!
  wait_for 10 said_or_gone 'waiting for a telnet caller' "$dir/door.err" "$waiting"
  expect_said "$dir/door.err" "tavik-door: waiting for a telnet caller on 127.0.0.1:$port and [::1]:$port"
  for address in 'TCP6-LISTEN [::1]' 'TCP4-LISTEN 127.0.0.1'; do
    read -r kind address <<<"$address"
    "${in_namespace[@]}" "${as_other_user[@]}" socat "$kind:$port,bind=$address" OPEN:/dev/null \
      >"$dir/neighbour.log" 2>&1 </dev/null
    grep -q 'Address already in use' "$dir/neighbour.log" ||
      { fail "another user could listen on $address:$port:"; show "$dir/neighbour.log"; }
  done
  "${in_namespace[@]}" socat -u "EXEC:sleep 30" "TCP6:[::1]:$port" 2>/dev/null &
  caller=$!
  wait_for 10 said_or_gone 'the caller is connected' "$dir/door.err" "$waiting"
  grep -qxE "tavik-door: the caller is connected: \[::1\]:[0-9]+ on \[::1\]:$port, which listens no more" \
    "$dir/door.err" || { fail "the caller on ::1 did not reach tavik-door:"; show "$dir/door.err"; }
  kill -TERM "$waiting"
  wait_for "$limit" gone "$waiting" || kill -KILL "$waiting"
  wait "$waiting"
  status=$?
  kill "$caller" 2>/dev/null
  wait "$caller" 2>/dev/null
  echo "  tavik-door first: the caller on ::1 taken; status $status after TERM"
  [ "$status" = 143 ] || { fail "tavik-door ended with $status, not 143:"; show "$dir/door.err"; }
  end_namespace

  # A loopback without ::1 (IPv6 off): 127.0.0.1 alone, which no neighbour can take either.
  rm -f "$dir/namespace.up"
  private_network "$dir" no_ipv6 || { fail "no network namespace without IPv6 could be had"; return; }
  "${in_namespace[@]}" "$launcher" --listen "$port" "$node" >"$dir/four.err" 2>&1 </dev/null &
  waiting=$!
  wait_for 10 said_or_gone 'waiting for a telnet caller' "$dir/four.err" "$waiting"
  kill -TERM "$waiting"
  wait "$waiting"
  status=$?
  end_namespace
  echo "  a loopback without ::1: $(grep -o 'waiting for a telnet caller on .*' "$dir/four.err"); status $status after TERM"
  expect_said "$dir/four.err" "tavik-door: waiting for a telnet caller on 127.0.0.1:$port"
  [ "$status" = 143 ] || { fail "tavik-door ended with $status, not 143:"; show "$dir/four.err"; }
  lock_free "$node" || fail "the node's lock is still held"
}

clients_session
clients_busy_node
listen_waiting
listen_loopback_neighbour

if [ "${#skipped[@]}" -gt 0 ] && [ "$failures" -eq 0 ]; then
  skip "rows skipped: ${skipped[*]}"
fi
finish "telnet client"
