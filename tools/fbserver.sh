#!/usr/bin/env bash
# A private Firebird SuperServer for the tests, listening on 127.0.0.1 only, on a free
# port, with its own root, security database, lock and temporary folders. The system
# instance and port 3050 are never touched.
#
#   tools/fbserver.sh start|stop|status STATE_DIR
#
# STATE_DIR/root      the server's FIREBIRD root (tools/fbroot.sh)
# STATE_DIR/port      its TCP port; clients attach "127.0.0.1/PORT:/path"
# STATE_DIR/pid       its process id while it runs
# STATE_DIR/run/lock  FIREBIRD_LOCK, STATE_DIR/run/tmp  FIREBIRD_TMP
# STATE_DIR/firebird.log  its output
#
# FBSERVER_STOP_WAIT: seconds that stop waits for the server before killing it (20).
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|status STATE_DIR" >&2
  exit 2
}
[[ $# -eq 2 && -n "$2" ]] || usage
command="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
firebird=/usr/sbin/firebird
fbsvcmgr=/usr/bin/fbsvcmgr
start_wait_seconds=10
stop_wait_seconds="${FBSERVER_STOP_WAIT:-20}"
[[ "$stop_wait_seconds" =~ ^[0-9]+$ ]] || { echo "$0: FBSERVER_STOP_WAIT must be a number" >&2; exit 2; }

mkdir -p "$2"
state="$(cd "$2" && pwd -P)"
pidfile="$state/pid"
portfile="$state/port"
logfile="$state/firebird.log"

running_pid() {
  local pid
  [[ -f "$pidfile" ]] || return 1
  pid="$(cat "$pidfile")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || return 1
  # A recycled process id is not our server.
  [[ "$(readlink "/proc/$pid/exe" 2>/dev/null || true)" == "$firebird" ]] || return 1
  echo "$pid"
}

port_in_use() {
  # Something listening answers; a closed port refuses at once.
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local try port
  for try in $(seq 1 200); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    [[ "$port" -ne 3050 ]] || continue
    if ! port_in_use "$port"; then
      echo "$port"
      return 0
    fi
  done
  echo "$0: no free TCP port found" >&2
  return 1
}

answers() {
  # Bounded: something that takes the connection and never answers must not hang us.
  # fbsvcmgr ignores TERM; the subshell keeps the shell's "Killed" note quiet.
  (env FIREBIRD="$state/root" FIREBIRD_LOCK="$state/run/lock" FIREBIRD_TMP="$state/run/tmp" \
    timeout -k 1 3 "$fbsvcmgr" "127.0.0.1/$1:service_mgr" user SYSDBA password plinthora \
    info_server_version; exit $?) >/dev/null 2>&1
}

do_start() {
  local pid port deadline
  if pid="$(running_pid)"; then
    port="$(cat "$portfile")"
    if answers "$port"; then
      echo "Firebird test server already running: pid $pid, port $port"
      return 0
    fi
    echo "$0: process $pid runs but does not answer on port $port; restarting it" >&2
    do_stop
  fi
  rm -f "$pidfile"

  mkdir -p "$state/run/lock" "$state/run/tmp"

  # Another program may take the free port first: the server then never answers
  # there, and the next attempt takes another port.
  local attempt
  for attempt in 1 2 3; do
    # Lock files of an earlier server that died are stale.
    rm -rf "${state:?}/run/lock/"*
    port="$(free_port)"
    "$here/fbroot.sh" "$state/root" "$port"
    echo "$port" >"$portfile"

    # The server stays in the foreground: $! is its process id. No -p: that would
    # override RemoteBindAddress.
    env FIREBIRD="$state/root" FIREBIRD_LOCK="$state/run/lock" FIREBIRD_TMP="$state/run/tmp" \
      "$firebird" >>"$logfile" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$pidfile"

    deadline=$((SECONDS + start_wait_seconds))
    until answers "$port"; do
      if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
        do_stop >/dev/null 2>&1 || true
        if ((attempt < 3)); then
          echo "$0: no answer on port $port; trying another port" >&2
          continue 2
        fi
        echo "$0: the Firebird server did not start (last port $port); its log:" >&2
        cat "$logfile" >&2 || true
        return 1
      fi
      sleep 0.1
    done
    break
  done
  if ! running_pid >/dev/null; then
    echo "$0: process $pid is not the Firebird server" >&2
    return 1
  fi
  echo "Firebird test server started: pid $pid, port $port"
}

do_stop() {
  local pid waited
  if ! pid="$(running_pid)"; then
    rm -f "$pidfile"
    echo "Firebird test server not running"
    return 0
  fi
  kill -TERM "$pid"
  waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if ((waited >= stop_wait_seconds * 10)); then
      echo "$0: the Firebird server (pid $pid) did not stop in ${stop_wait_seconds}s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  rm -f "$pidfile"
  echo "Firebird test server stopped"
}

do_status() {
  local pid port
  if pid="$(running_pid)"; then
    port="$(cat "$portfile")"
    if answers "$port"; then
      echo "running: pid $pid, port $port"
      return 0
    fi
    echo "not answering: pid $pid, port $port"
    return 1
  fi
  echo "not running"
  return 3
}

case "$command" in
  start) do_start ;;
  stop) do_stop ;;
  status) do_status ;;
  *) usage ;;
esac
