#!/usr/bin/env bash
# Installs what is needed, builds and runs the program. Without a configured service host the program
# talks to the local development service, which this script starts on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DVELTRO_BUILD_TESTS=OFF -DVELTRO_BUILD_BENCHMARKS=OFF

host="$(grep -E '^VELTRO_SERVICE_HOST:' "$root/build/CMakeCache.txt" | cut -d= -f2-)"
dev_pid=""
if [ -z "$host" ]; then
  port="$(grep -E '^VELTRO_DEV_SERVICE_PORT:' "$root/build/CMakeCache.txt" | cut -d= -f2-)"
  dev_log="$(mktemp)"
  "$root/build/bin/veltro_dev_service" --port "$port" --map-script-port "$((port + 1))" >"$dev_log" &
  dev_pid=$!
  trap 'kill $dev_pid 2>/dev/null || true; rm -f "$dev_log"' EXIT
  for _ in $(seq 100); do
    grep -q '^listening on' "$dev_log" && break
    sleep 0.1
  done
  echo "run: development service on http://127.0.0.1:$port"
  # "map script on <address> pin <pin>": the stand-in map script over HTTPS. Its certificate is
  # trusted by the web engine alone, by its key, for this run only; nothing else accepts it.
  map_line="$(grep '^map script on ' "$dev_log" || true)"
  if [ -n "$map_line" ]; then
    export VELTRO_DEV_MAP_SCRIPT_ENDPOINT="$(echo "$map_line" | awk '{print $4}')"
    export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --ignore-certificate-errors-spki-list=$(echo "$map_line" | awk '{print $6}')"
    echo "run: stand-in map script on $VELTRO_DEV_MAP_SCRIPT_ENDPOINT"
  fi
fi

# The web engine will not run its sandbox under root (a container, a build machine): switched off
# for this run only, or the pages that need it fall back to plain text.
if [ "$(id -u)" = "0" ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found; starting under Xvfb"
  exec_cmd=(xvfb-run -a -s "-screen 0 1600x900x24" "$root/build/bin/corvalane" "$@")
else
  exec_cmd=("$root/build/bin/corvalane" "$@")
fi
"${exec_cmd[@]}"
