# Shared by scripts/run and scripts/measure-daemon-cpu (sourced, not run): a private desktop
# session of our own, and the stopping of everything the sourcing script started.
# Needs say() and die() from the sourcing script.

# Everything started here, stopped last-started first when the script ends (however it ends).
started=()
stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
}
trap stop_started EXIT

# Polls a command for up to $1 seconds.
wait_until() {
  local seconds="$1"; shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# start_private_session FOLDER [with-sound]: Xvfb (with openbox), a session bus with
# gnome-keyring and, with "with-sound", PulseAudio; HOME and the XDG folders inside FOLDER,
# exported together with DISPLAY and DBUS_SESSION_BUS_ADDRESS.
start_private_session() {
  local session="$1" sound="${2:-}"
  mkdir -p "$session"/{home,data,state,config,runtime}
  chmod 700 "$session/runtime"
  export HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_STATE_HOME="$session/state"
  export XDG_CONFIG_HOME="$session/config" XDG_RUNTIME_DIR="$session/runtime"

  # Xvfb picks a free display number itself and reports it, so parallel sessions never collide.
  rm -f "$session/display"
  setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$session/display" >"$session/xvfb.log" 2>&1 &
  started+=($!)
  wait_until 10 test -s "$session/display" || die "Xvfb did not start (see $session/xvfb.log)"
  local display=":$(head -n 1 "$session/display")"
  export DISPLAY="$display"
  say "virtual display $DISPLAY (Xvfb 1920x1080)"
  if command -v openbox >/dev/null; then
    setsid openbox --sm-disable >/dev/null 2>&1 &
    started+=($!)
  fi

  local bus="$XDG_RUNTIME_DIR/bus"
  rm -f "$bus"
  setsid dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus" >"$session/dbus.log" 2>&1 &
  started+=($!)
  wait_until 10 test -S "$bus" || die "the session bus did not start (see $session/dbus.log)"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"

  # The keyring lives in this session's folder and holds only this session's database key.
  local password="orlume-run-session"
  printf '%s' "$password" | setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$session/keyring.log" 2>&1 &
  started+=($!)
  wait_until 20 sh -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"' \
    || die "gnome-keyring did not offer the Secret Service (see $session/keyring.log)"
  say "gnome-keyring on a private session bus, unlocked with the throwaway password \"$password\""

  [ "$sound" = with-sound ] || return 0
  setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=orlume_null_sink" \
    -L "module-null-source source_name=orlume_null_source" >"$session/pulseaudio.log" 2>&1 &
  started+=($!)
  wait_until 10 test -S "$XDG_RUNTIME_DIR/pulse/native" || say "PulseAudio did not start (see $session/pulseaudio.log)"
  say "PulseAudio with a null sink and a null source"
}
