#!/usr/bin/env bash
# Crash campaign for CULDRAVE and the queue appender: seeded stops at random moments of a
# purge of 50,000 packets -- kill -9, or SIGTERM, which lets CULDRAVE finish the packet in
# hand, commit and mark how far it got (code 10) -- while a writer (standing in for the network
# software) appends packets to DEAD.NET and P1.NET under the same advisory lock. After every
# trial the last run goes to its end, and the checks are:
#   - P1.NET is a sequence of whole packets (void packets allowed, nothing left over);
#   - every packet of the purge and every packet the writer appended (to DEAD.NET or to P1.NET)
#     is in P1.NET at least once;
#   - a trial stopped only by SIGTERM has every packet exactly once; after a kill -9 a packet
#     comes twice only when it had been purged after the progress mark (DEAD.MRK) that the
#     killed run left;
#   - every SIGTERM run ended with code 10 (or 0, when it had finished first, or by the signal
#     when it came before the program's first step);
#   - nothing is left behind (no DEAD.NET, no work file, no progress mark, no quarantine file).
#
#   scripts/culdrave-crash.sh [--kills N] [--packets N] [--seed S] [--big N] [--build DIR]
#                             [--signal kill|term|both]
#
# --kills counts the stops of either kind; --signal both (the default) picks kill -9 or
# SIGTERM for each trial.
#
# --big N gives every Nth packet a 2 MB body (requeued whole in one write of 2 MB), so that a
# kill lands inside a write more often.
#
# Needs python3 and a built culdrave (default build/bin/culdrave). Prints one line per trial
# and a summary; exits 1 when any check failed.
set -euo pipefail

kills=200
packets=50000
seed=1
build=build
big=0
signal_kind=both
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills=$2; shift 2 ;;
    --packets) packets=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --big) big=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --signal) signal_kind=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
culdrave=$(cd "$root" && realpath "$build/bin/culdrave")
[ -x "$culdrave" ] || { echo "no culdrave at $culdrave" >&2; exit 2; }
work=$(mktemp -d /tmp/culdrave-crash-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Not exec: the trap removes the work directory when python ends.
python3 - "$culdrave" "$work" "$kills" "$packets" "$seed" "$big" "$signal_kind" <<'PY'
import fcntl, os, random, signal, struct, subprocess, sys, time, threading

culdrave, work, kills, packets, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
big = int(sys.argv[6])
signal_kind = sys.argv[7]
rng = random.Random(seed)
OWN, SENDER, KNOWN = 1234, 5, 77

def header(to_node, to_user, from_node, from_user, main, minor, date, length):
    return struct.pack('<HHHHHHHIIH', to_node, to_user, from_node, from_user, main, minor, 0, date, length, 0)

def mail(tag, date, size=0):
    body = b'Subject ' + tag + b'\0Joe @5\r\nSun Feb 25 10:00:00 2024 UTC\r\nText ' + tag + b';\r\n'
    if size:
        body += b'x' * size
    return header(KNOWN, 3, SENDER, 12, 2, 0, date, len(body)) + body

def parse(data, prefix=False):
    """The packets of a queue file; None when it does not end in a whole packet (with prefix,
    the whole packets before such an end)."""
    out, at = [], 0
    while at < len(data):
        if len(data) - at < 24:
            return out if prefix else None
        h = struct.unpack_from('<HHHHHHHIIH', data, at)
        end = at + 24 + 2 * h[6] + h[8]
        if end > len(data):
            return out if prefix else None
        out.append((h, data[at + 24 + 2 * h[6]:end]))
        at = end
    return out

def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xffffffff
    return h

def mark_packets(net):
    """How many packets of DEAD.WRK the progress mark says are done with (0: no good mark)."""
    try:
        data = open(os.path.join(net, 'DEAD.MRK'), 'rb').read()
        st = os.stat(os.path.join(net, 'DEAD.WRK'))
    except OSError:
        return 0
    best, best_seq = 0, -1
    for i in range(2):
        slot = data[48 * i:48 * (i + 1)]
        if len(slot) < 48 or slot[:4] != b'KQM1':
            continue
        seq, dev, ino, off, done, check = struct.unpack_from('<IQQQQI', slot, 4)
        if check != fnv(slot[:44]) or dev != st.st_dev or ino != st.st_ino:
            continue
        if seq > best_seq:
            best, best_seq = done, seq
    return best

def purge_tags(data, prefix=False):
    """The P numbers of the purge's packets in a queue file (None when it is not whole; with
    prefix, those of the whole packets before a torn end)."""
    parsed = parse(data, prefix)
    if parsed is None:
        return None
    found = []
    for h, body in parsed:
        if h[4] == 65535:
            continue
        for piece in body.split(b'Text ')[1:]:
            tag = piece.split(b';')[0]
            if tag.startswith(b'P'):
                found.append(int(tag[1:]))
    return found

def setup(d):
    os.makedirs(os.path.join(d, 'DATA'))
    os.makedirs(os.path.join(d, 'NET'))
    os.makedirs(os.path.join(d, 'TEMP'))
    config = bytearray(5660)
    config[204:204 + 6] = b'DATA\\\0'
    config[367:367 + 6] = b'TEMP\\\0'
    struct.pack_into('<H', config, 954, 1)
    open(os.path.join(d, 'CONFIG.DAT'), 'wb').write(config)
    net = bytearray(100)
    net[1:1 + 8] = b'TESTNET\0'
    net[17:17 + 5] = b'NET\\\0'
    struct.pack_into('<H', net, 86, OWN)
    open(os.path.join(d, 'DATA', 'NETWORKS.DAT'), 'wb').write(net)
    open(os.path.join(d, 'NET', 'BBSDATA.IND'), 'wb').write(struct.pack('<HHH', OWN, SENDER, KNOWN))

def locked_append(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, data)
    finally:
        os.close(fd)

class Writer(threading.Thread):
    """Appends packets to DEAD.NET and P1.NET at random moments, as the network software does."""
    def __init__(self, d, r, trial):
        super().__init__(daemon=True)
        self.d, self.rng, self.trial = d, random.Random(r.random()), trial
        self.tags, self.stop = [], threading.Event()
    def run(self):
        n = 0
        while not self.stop.is_set():
            n += 1
            tag = b'W%d-%d' % (self.trial, n)
            target = 'DEAD.NET' if self.rng.random() < 0.5 else 'P1.NET'
            locked_append(os.path.join(self.d, 'NET', target), mail(tag, int(time.time())))
            self.tags.append(tag)
            time.sleep(self.rng.uniform(0.001, 0.05))

env = dict(os.environ, TZ='UTC0')
for k in ('KARV_NET', 'KARV_INSTANCE', 'KARV_NODE', 'BBS'):
    env.pop(k, None)

repairs = 0
def purge(d):
    return subprocess.Popen([culdrave, '-7D'], cwd=d, env=env, stdout=open(os.path.join(d, 'out.txt'), 'ab'),
                            stderr=subprocess.DEVNULL)

def dead_file():
    now = int(time.time())
    # Every fifth packet is old: it is answered by a notice that quotes its text.
    return b''.join(mail(b'P%d' % i, now - (0 if i % 5 else 30 * 86400),
                         2 << 20 if big and i % big == big - 1 and i % 5 else 0)
                    for i in range(packets))

# How long one whole purge takes, to spread the kills over it.
probe = os.path.join(work, 'probe')
setup(probe)
open(os.path.join(probe, 'NET', 'DEAD.NET'), 'wb').write(dead_file())
t0 = time.time()
purge(probe).wait()
span = time.time() - t0
print(f'one purge of {packets} packets: {span:.2f} s', flush=True)

trials = failures = done_kills = hit = 0
repairs_seen = 0
while done_kills < kills:
    trials += 1
    d = os.path.join(work, f't{trials}')
    setup(d)
    open(os.path.join(d, 'NET', 'DEAD.NET'), 'wb').write(dead_file())
    writer = Writer(d, rng, trials)
    writer.start()
    trial_kills = rng.randint(1, 4)
    kind = signal_kind if signal_kind != 'both' else rng.choice(['kill', 'term'])
    net = os.path.join(d, 'NET')
    may_repeat = set()  # purge packets done after the mark a killed run left
    term_codes = []
    for _ in range(trial_kills):
        p = purge(d)
        time.sleep(rng.uniform(0, span * 1.1))
        if p.poll() is None:
            hit += 1
        if kind == 'term':
            p.send_signal(signal.SIGTERM)
            term_codes.append(p.wait())
        else:
            p.send_signal(signal.SIGKILL)
            p.wait()
            marked = mark_packets(net)
            try:
                # A kill inside a write leaves a torn batch at the end (repaired by the next
                # run); the packets before it stay and may come again after the mark.
                so_far = purge_tags(open(os.path.join(net, 'P1.NET'), 'rb').read(), True) or []
            except OSError:
                so_far = []
            may_repeat.update(i for i in so_far if i >= marked)
        done_kills += 1
    writer.stop.set()
    writer.join()
    # The last runs go to their end (a DEAD.NET the writer made after the last run is purged
    # by the next one).
    codes = []
    for _ in range(3):
        codes.append(purge(d).wait())
    net = os.path.join(d, 'NET')
    out = open(os.path.join(net, 'P1.NET'), 'rb').read()
    parsed = parse(out)
    problems = []
    if any(c != 0 for c in codes):
        problems.append(f'exit codes {codes}')
    # -15: the signal came before the program had set its handler, so it had done nothing yet.
    if any(c not in (0, 10, -15) for c in term_codes):
        problems.append(f'SIGTERM exit codes {term_codes}')
    if parsed is None:
        problems.append('P1.NET does not end in a whole packet')
        parsed = []
    seen = set()
    for h, body in parsed:
        if h[4] == 65535:
            continue
        for piece in body.split(b'Text ')[1:]:
            seen.add(piece.split(b';')[0])
    wanted = [b'P%d' % i for i in range(packets)] + writer.tags
    lost = [t for t in wanted if t not in seen]
    if lost:
        problems.append(f'{len(lost)} packets lost, e.g. {lost[:3]}')
    counts = {}
    for i in purge_tags(out) or []:
        counts[i] = counts.get(i, 0) + 1
    twice = sorted(i for i, n in counts.items() if n > 1)
    if kind == 'term' and twice:
        problems.append(f'{len(twice)} packets twice after SIGTERM, e.g. {twice[:3]}')
    unmarked = [i for i in twice if i not in may_repeat]
    if kind == 'kill' and unmarked:
        problems.append(f'{len(unmarked)} packets twice that were before the mark, e.g. {unmarked[:3]}')
    left = sorted(n for n in os.listdir(net) if n not in ('P1.NET', 'P1.JNL', 'BBSDATA.IND', 'CULDRAVE.LCK'))
    if left:
        problems.append(f'left behind: {left}')
    voids = sum(1 for h, _ in parsed if h[4] == 65535)
    repaired = open(os.path.join(d, 'out.txt'), 'rb').read().count(b'Removed a packet that an earlier stop')
    repairs += repaired
    repairs_seen += voids
    status = 'ok' if not problems else 'FAIL ' + '; '.join(problems)
    failures += bool(problems)
    print(f'trial {trials}: {trial_kills} x {kind}, {len(twice)} twice, writer {len(writer.tags)} packets, '
          f'{len(parsed)} packets out, {voids} void, {repaired} repaired: {status}', flush=True)
    if not problems:
        subprocess.run(['rm', '-rf', d])

print(f'{trials} trials, {done_kills} stops ({hit} while a purge ran), {failures} failed trials, '
      f'{repairs} torn packets repaired at the next start ({repairs_seen} of them as void packets)')
sys.exit(1 if failures else 0)
PY
