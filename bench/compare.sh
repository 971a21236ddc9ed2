#!/usr/bin/env bash
# Whole-process comparisons: each command of the real programs against the least any program
# must do with the same files (its floor), run in pairs on a generated network, with the
# median of the pair ratios. The Google Benchmark programs beside this script are the record
# of the parts; this is the whole run, start-up and exit included.
#
#   bench/compare.sh [build-dir]          (default: build; RUNS=n pairs, default 11;
#                                          URUNS=n pairs of the "U" row, default 5)
#
# The programs come from <build-dir>/bin, the helper programs (make_demo_bbs, make_bench_net,
# io_floor, parse_floor, pair_timer) from <build-dir>/tools; TOOLS_BIN=dir takes the helpers from another
# build, to measure an older build of the programs.
#
# The network: 65,535 nodes and 500,000 connections (NODES=, CONNECTIONS= to change), once in
# whole-network files and once in 20 region files, plus a DEAD.NET of 100,000 packets
# (PACKETS=); for -N a network of 1,000 nodes with a queue of 10,000 mixed directives
# (DIRECTIVES=), once with updates among them and once without; for "U" the region network
# with every node changed by pending region updates. Floors (tools/io_floor, page-aligned
# buffers): reading the same list files; for the load also a plain C parser of the same lines
# (tools/parse_floor); writing files of the same sizes durably (temporary
# file, fsync, rename, the directory synced once). For CULDRAVE, -N and "U" the floor does the
# data work a trial run of the program did, found by comparing the tree before and after it:
# it reads the inputs, appends to each file that grew (or was made) the bytes the program
# appended, writes each file it replaced durably, syncs each appended file once and removes
# what the program removed (the journals beside the queues are the programs' own and are
# left out); "U" also makes and removes as many files of the feedback files' size as it made.
# Every input copied for a run is synced before the run is timed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bin="$(cd "$build" && pwd)/bin"
tools="${TOOLS_BIN:-$(cd "$build" && pwd)/tools}"
runs="${RUNS:-11}"
nodes="${NODES:-65535}"
connections="${CONNECTIONS:-500000}"
packets="${PACKETS:-100000}"
directives="${DIRECTIVES:-10000}"
uruns="${URUNS:-5}"

for tool in "$bin/meridox" "$bin/culdrave" "$tools/make_demo_bbs" "$tools/make_bench_net" \
  "$tools/io_floor" "$tools/parse_floor" "$tools/pair_timer"; do
  if [[ ! -x "$tool" ]]; then
    echo "compare.sh: $tool is missing; build first (cmake --build $build)" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/karv-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export TZ=UTC0
unset BBS KARV_NET KARV_INSTANCE KARV_NODE || true

# Keys: "Y" answers the confirmation that quitting a changed network asks for.
printf '!QY' >"$work/keys-route"
printf 'QY' >"$work/keys-load"
printf 'SQY' >"$work/keys-save"

# make_tree DIR ARGS...: the demo BBS with the generated network in NETS/KARVNET.
make_tree() {
  local dir="$1"
  shift
  "$tools/make_demo_bbs" "$dir" >/dev/null
  mkdir -p "$dir/TEMP" "$dir/FLOOR"
  "$tools/make_bench_net" "$dir" "$@"
  sync_tree "$dir"
}

# meridox_in DIR KEYS: the command line that runs MERIDOX in DIR with these keys.
meridox_in() {
  echo "cd '$1' && exec '$bin/meridox' <'$work/keys-$2' >/dev/null"
}

# The list files of a network directory as --read arguments, and their sizes as --write ones.
reads_of() {
  local f out=""
  for f in "$1"/CALLOUT.NET "$1"/BBSLIST.* "$1"/CONNECT.*; do
    [[ -f "$f" ]] && out+=" --read '$f'"
  done
  echo "$out"
}
writes_of() {
  local floor="$1" f out=""
  shift
  for f in "$@"; do
    [[ -f "$f" ]] && out+=" --write '$floor' $(stat -c %s "$f")"
  done
  echo "$out"
}

pair() {
  "$tools/pair_timer" --runs "$runs" "$@"
}

# sync_tree DIR: every file of the tree on the disk, so that a timed run does not pay for
# writing back what a copy left in the cache.
sync_tree() {
  find "$1" -type f -exec sync {} +
}

# restore MASTER LIVE: the command line that makes LIVE a synced copy of MASTER.
restore() {
  echo "rm -rf '$2' && cp -a '$1' '$2' && find '$2' -type f -exec sync {} +"
}

# snapshot DIR: "path size inode" of every file, sorted.
snapshot() {
  (cd "$1" && find . -type f -printf '%P %s %i\n' | LC_ALL=C sort)
}

# data_floor MASTER LIVE KEYS-OR-ARGS...: io_floor arguments for the data work that a trial
# run of the program in a copy of MASTER did, as paths inside LIVE. The trial command is the
# rest of the arguments, run in the copy.
data_floor() {
  local master="$1" live="$2"
  shift 2
  local trial="$work/trial"
  rm -rf "$trial" && cp -a "$master" "$trial"
  snapshot "$trial" >"$work/before"
  (cd "$trial" && "$@") >/dev/null
  snapshot "$trial" >"$work/after"
  awk -v live="$live" -v floor="$live/FLOOR" '
    NR == FNR { size[$1] = $2; inode[$1] = $3; next }
    { seen[$1] = 1
      if ($1 ~ /\.JNL$/) next
      if (!($1 in size)) { printf " --append %s/%s %d", live, $1, $2; next }
      if (inode[$1] != $3 || $2 < size[$1]) { printf " --write %s %d", floor, $2; next }
      if ($2 > size[$1]) printf " --append %s/%s %d", live, $1, $2 - size[$1] }
    END { for (p in size) if (!(p in seen) && p !~ /\.JNL$/) printf " --remove %s/%s", live, p }
  ' "$work/before" "$work/after"
}

echo "Whole-process medians of $runs pairs; A = the program, B = its floor."
echo

# Whole-network files.
whole="$work/whole"
make_tree "$whole" --nodes "$nodes" --connections "$connections" --packets "$packets"
net="$whole/NETS/KARVNET"
cp "$net/DEAD.NET" "$work/DEAD.NET"
rm "$net/DEAD.NET"
(cd "$whole" && "$bin/meridox" <"$work/keys-route" >/dev/null)  # BBSDATA.IND for CULDRAVE
lists="$(reads_of "$net")"
routing="$(writes_of "$whole/FLOOR" "$net"/BBSDATA.NET "$net"/BBSDATA.IND "$net"/BBSDATA.ROU \
  "$net"/BBSDATA.REG "$net"/BBSDATA.ALT "$net"/CONTACT.NET)"
saved="$(writes_of "$whole/FLOOR" "$net"/CALLOUT.NET "$net"/BBSLIST.NET "$net"/CONNECT.NET)"

pair --label '"!" load, route, write, quit' --a "$(meridox_in "$whole" route)" \
  --b "exec '$tools/io_floor' $lists $routing"
pair --label 'load only (QY)' --a "$(meridox_in "$whole" load)" --b "exec '$tools/io_floor' $lists"
pair --label 'load only (QY), plain parser' --a "$(meridox_in "$whole" load)" \
  --b "exec '$tools/parse_floor' --read '$net/CALLOUT.NET' --nodes '$net/BBSLIST.NET' --connections '$net/CONNECT.NET'"
pair --label 'load + save (SQY), whole files' --a "$(meridox_in "$whole" save)" \
  --b "exec '$tools/io_floor' $lists $saved"

# Region files.
region="$work/region"
make_tree "$region" --nodes "$nodes" --connections "$connections" --regions 20 >/dev/null
rnet="$region/NETS/KARVNET"
(cd "$region" && "$bin/meridox" <"$work/keys-save" >/dev/null)  # the files a save leaves
rlists="$(reads_of "$rnet")"
rsaved="$(writes_of "$region/FLOOR" "$rnet"/CALLOUT.NET "$rnet"/BBSLIST.* "$rnet"/CONNECT.*)"
count=$(ls "$rnet" | grep -c -E '^(CALLOUT\.NET|BBSLIST\.|CONNECT\.)')
pair --label "load + save (SQY), $count region files" --a "$(meridox_in "$region" save)" \
  --b "exec '$tools/io_floor' $rlists $rsaved"

# CULDRAVE over the DEAD.NET: the floor reads DEAD.NET, appends the bytes CULDRAVE wrote to
# P1.NET, syncs it once and removes DEAD.NET.
fresh="rm -f '$net/P1.NET' '$net/P1.JNL' && cp '$work/DEAD.NET' '$net/DEAD.NET' && sync '$net/DEAD.NET'"
eval "$fresh"
trial_out=$( (cd "$whole" && "$bin/culdrave" >/dev/null) && stat -c %s "$net/P1.NET")
eval "$fresh"
pair --label "CULDRAVE, $packets packets" --setup-a "$fresh" --setup-b "$fresh" \
  --a "cd '$whole' && exec '$bin/culdrave' >/dev/null" \
  --b "exec '$tools/io_floor' --read '$net/DEAD.NET' --append '$net/P1.NET' $trial_out --remove '$net/DEAD.NET'"
rm -f "$net/P1.NET" "$net/P1.JNL"

# -N over a queue of mixed directives, with and without updates, on a network of 1,000 nodes.
for kind in updates plain; do
  master="$work/n-$kind"
  live="$work/n-$kind-live"
  extra=()
  [[ $kind == updates ]] && extra=(--updates)
  make_tree "$master" --nodes 1000 --connections 7630 --spread --directives "$directives" \
    "${extra[@]}" >/dev/null
  sync_tree "$master"
  nlists="$(reads_of "$master/NETS/KARVNET" | sed "s|$master|$live|g")"
  floor="$(data_floor "$master" "$live" "$bin/meridox" -N)"
  pair --label "-N, $directives directives, $kind" --setup-a "$(restore "$master" "$live")" \
    --setup-b "$(restore "$master" "$live")" \
    --a "cd '$live' && exec '$bin/meridox' -N >/dev/null" \
    --b "exec '$tools/io_floor' $nlists --read '$live/NETS/KARVNET/MERIDOX.DAT' $floor"
  rm -rf "$live"
done

# "U" with every node of the region network changed: one feedback file and message per
# change, the change files sent to every other node.
umaster="$work/u"
ulive="$work/u-live"
make_tree "$umaster" --nodes "$nodes" --connections "$connections" --regions 20 --coordinator \
  --pending >/dev/null
printf 'UQY' >"$work/keys-update"
sync_tree "$umaster"
ulists="$(reads_of "$umaster/NETS/KARVNET" | sed "s|$umaster|$ulive|g")"
ufloor="$(data_floor "$umaster" "$ulive" sh -c "exec '$bin/meridox' <'$work/keys-update'")"
read -r messages _ largest files < <("$tools/io_floor" --bodies "$work/trial/NETS/KARVNET/P1.NET" 8 10)
"$tools/pair_timer" --runs "$uruns" --label "\"U\", $messages feedback messages" \
  --setup-a "$(restore "$umaster" "$ulive")" --setup-b "$(restore "$umaster" "$ulive")" \
  --a "cd '$ulive' && exec '$bin/meridox' <'$work/keys-update' >/dev/null" \
  --b "exec '$tools/io_floor' $ulists --scratch '$ulive/TEMP' $files $largest $ufloor"
rm -rf "$ulive" "$work/trial"

# Memory: the peak of a load and of "!" here and at 1,000 nodes spread over the number space;
# the difference per node.
small="$work/small"
make_tree "$small" --nodes 1000 --connections 7630 --spread >/dev/null
peak() {  # peak KiB of MERIDOX in DIR with KEYS, the median of five runs
  local i out=()
  for i in 1 2 3 4 5; do
    out+=("$(cd "$1" && /usr/bin/env time -f %M "$bin/meridox" <"$work/keys-$2" 2>&1 >/dev/null |
      tail -n 1)")
  done
  printf '%s\n' "${out[@]}" | sort -n | sed -n 3p
}
if command -v time >/dev/null 2>&1 || [[ -x /usr/bin/time ]]; then
  big_load=$(peak "$whole" load)
  small_load=$(peak "$small" load)
  big_route=$(peak "$whole" route)
  small_route=$(peak "$small" route)
  count=$(grep -c '^@' "$net/BBSLIST.NET")
  echo
  echo "Peak memory (KiB): load $big_load at $count nodes, $small_load at 1000 nodes;" \
    "\"!\" $big_route and $small_route."
  awk -v a="$big_load" -v b="$small_load" -v n="$count" \
    'BEGIN { printf "Load: %.1f bytes per node beyond the first 1000 nodes.\n", (a - b) * 1024 / (n - 1000) }'
  awk -v a="$small_route" -v b="$small_load" \
    'BEGIN { printf "\"!\" adds %.0f KiB at 1000 nodes.\n", a - b }'
fi
