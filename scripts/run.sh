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
  "$root/build/bin/veltro_dev_service" --port "$port" &
  dev_pid=$!
  trap 'kill $dev_pid 2>/dev/null || true' EXIT
  echo "run: development service on http://127.0.0.1:$port"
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
