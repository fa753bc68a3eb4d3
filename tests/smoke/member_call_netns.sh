#!/usr/bin/env bash
# Two network namespaces joined by a veth pair: the development service and one call peer in the
# first, the other peer in the second, each with its own data folders and the engine's fake devices.
# The peers place and answer a video call, see it connected with sound and picture both ways, and
# hang up. Needs root (namespaces, veth); exits 77 (skipped) where it cannot make them.
# member_call_netns.sh <member_call_peer> <veltro_dev_service>
set -u
peer="$1"
service="$2"
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null; then
  echo "skipped: needs root and iproute2 for network namespaces"
  exit 77
fi
tag="vcm$$"
ns_a="${tag}a"
ns_b="${tag}b"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  ip netns del "$ns_a" 2>/dev/null
  ip netns del "$ns_b" 2>/dev/null
  [ -n "${VELTRO_SMOKE_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
if ! ip netns add "$ns_a" 2>/dev/null || ! ip netns add "$ns_b" 2>/dev/null ||
   ! ip link add "${tag}x" netns "$ns_a" type veth peer name "${tag}y" netns "$ns_b" 2>/dev/null; then
  echo "skipped: network namespaces or veth pairs cannot be made here"
  exit 77
fi
# A private subnet of its own per run.
octet=$(( $$ % 200 + 20 ))
addr_a="10.231.${octet}.1"
addr_b="10.231.${octet}.2"
ip -n "$ns_a" addr add "${addr_a}/24" dev "${tag}x"
ip -n "$ns_b" addr add "${addr_b}/24" dev "${tag}y"
for ns in "$ns_a" "$ns_b"; do ip -n "$ns" link set lo up; done
ip -n "$ns_a" link set "${tag}x" up
ip -n "$ns_b" link set "${tag}y" up
# A default route, as a machine on a network has: the engine gathers its candidates on the interface
# of the default route, and a namespace without one would offer none.
ip -n "$ns_a" route add default dev "${tag}x"
ip -n "$ns_b" route add default dev "${tag}y"

port=18700
ip netns exec "$ns_a" env HOME="$work/service" "$service" --port "$port" --address "$addr_a" >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q "^listening" "$work/service.log" && break; sleep 0.2; done
grep -q "^listening" "$work/service.log" || { echo "the development service did not start"; cat "$work/service.log"; exit 1; }

start_peer() {  # <namespace> <name> <arguments...>
  local ns="$1" name="$2"
  shift 2
  mkdir -p "$work/$name/runtime"
  chmod 700 "$work/$name/runtime"
  ip netns exec "$ns" env HOME="$work/$name" XDG_RUNTIME_DIR="$work/$name/runtime" QT_QPA_PLATFORM=offscreen \
    VELTRO_DEV_SERVICE_ORIGIN="http://${addr_a}:${port}" QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" QT_LOGGING_RULES="*.debug=false" \
    "$peer" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
}
wait_line() {  # <name> <line> <seconds>
  for _ in $(seq 1 $(( $3 * 5 ))); do grep -q "^$2\$" "$work/$1.out" && return 0; sleep 0.2; done
  echo "$1 did not report $2"
  return 1
}
# 孙婷 (10004, org_member:2003) answers in the second namespace; 陈思远 (13800000001, org_member:2001)
# calls her from the first.
start_peer "$ns_b" callee answer 13900000011 org_member:2003
wait_line callee READY 60 || exit 1
start_peer "$ns_a" caller call 13800000001 org_member:2001 10004
ok=0
wait_line caller CONNECTED 60 && wait_line callee CONNECTED 60 && wait_line caller ENDED 60 && wait_line callee ENDED 60 && ok=1
if [ "$ok" != 1 ]; then
  for name in caller callee; do echo "== $name"; grep -v "^veltro.http\|Http:" "$work/$name.err" | tail -25; done
  exit 1
fi
echo "connected across the veth pair with sound and picture both ways, then hung up"
exit 0
