# Sourced by the Wine test scripts: starts the echoing pty telephone
# (tests/wine/pty_shim) at LINK, waits until it names its pseudo-terminal,
# and stops it and removes LINK when the script exits.
#   start_pty_telephone PTY_ECHO LINK
start_pty_telephone() {
  local echo_bin=$1 link=$2 slave
  rm -f "$link"
  coproc TELEPHONE { exec "$echo_bin" "$link"; }
  telephone_pid=$TELEPHONE_PID
  pty_telephone_link=$link
  trap 'kill "$telephone_pid" 2>/dev/null; wait "$telephone_pid" 2>/dev/null; rm -f "$pty_telephone_link"' EXIT
  if ! read -r -t 20 -u "${TELEPHONE[0]}" slave; then
    echo "the pty telephone did not start" >&2
    exit 1
  fi
  echo "telephone on $slave (via $link)"
}
