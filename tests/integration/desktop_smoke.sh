#!/usr/bin/env bash
# Runs inside scripts/desktop-session: the X server, window manager, sound server and notification
# daemon all answer, and the session's folders are private.
set -uo pipefail
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

display_has_geometry() { [[ $(xdotool getdisplaygeometry) =~ ^[0-9]+\ [0-9]+$ ]]; }
client_list_is_set() { xprop -root _NET_CLIENT_LIST | grep -q '^_NET_CLIENT_LIST(WINDOW)'; }
two_sinks() { [[ $(pactl list short sinks | cut -f2 | sort | paste -sd' ') == 'varnu_test_a varnu_test_b' ]]; }
default_sink_is_a() { [[ $(pactl get-default-sink) == varnu_test_a ]]; }
notification_accepted() { notify-send --expire-time=1000 'desktop session' 'smoke test'; }
runtime_dir_is_private() { [[ -O $XDG_RUNTIME_DIR && $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]]; }
folders_are_temporary() {
  local base=${XDG_RUNTIME_DIR%/*} name
  for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME; do
    [[ ${!name} == "$base"/* && -d ${!name} ]] || return 1
  done
}
no_wayland() { [[ -z ${WAYLAND_DISPLAY-} ]]; }

check "X display answers with its geometry" display_has_geometry
check "window manager publishes _NET_CLIENT_LIST" client_list_is_set
check "sound server has the two null sinks" two_sinks
check "varnu_test_a is the default sink" default_sink_is_a
check "notification daemon accepts a notification" notification_accepted
check "XDG_RUNTIME_DIR is ours with mode 700" runtime_dir_is_private
check "HOME and XDG folders are in the session's temp folder" folders_are_temporary
check "WAYLAND_DISPLAY is unset" no_wayland
exit $((failures > 0))
