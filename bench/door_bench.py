#!/usr/bin/env python3
"""The measuring side of bench/door-benchmark.sh: door sessions through tavik-door, with the
BBS's end of the --com1 link played here, beside DOSBox run by itself. Each figure prints one
line of numbers for the script's table. It asserts nothing about times; a session that does
not go as its door makes it go (other bytes, another exit status) stops the benchmark.

  door_bench.py capture LAUNCHER NODE COPY
      copies into the directory COPY what tavik-door makes for its emulator in a session: the
      configuration (dosbox.conf), the steps before and after the batch (dos/) and the
      emulator's command line (arguments, one a line)
  door_bench.py start LAUNCHER NODE CONF RUNS
      by turns, RUNS times each: the seconds from tavik-door's launch to the door's first byte
      at the caller, and the seconds that `dosbox -conf CONF -c exit` runs; prints the median,
      the least and the most of each
  door_bench.py throughput LAUNCHER RELAY NODE COPY BYTES RUNS
      the flood door's BYTES, RUNS times through tavik-door and, by turns with it, through the
      minimal relay RELAY, which runs the emulator as COPY (capture's) tells, once with the
      null modem's send delay at the emulator's default and once as the session sets it:
      prints, for tavik-door, then RELAY at the default, then RELAY as the session, the
      medians of the bytes per second at the caller between the first byte and the last, of
      the relay's CPU over the same as a percentage of a core (from its run time, to the
      nanosecond, and from its utime + stime in clock ticks), of the times per second it
      slept and woke, of its CPU per wake-up in microseconds, of its CPU over the whole
      session in milliseconds, of the whole session's CPU over the same span (the relay, the
      emulator and tavik-door's guard) as a percentage of a core, and of the longest gap
      between two arrivals at the caller in milliseconds; then the least and the most of the
      relay's CPU and of the whole session's
  door_bench.py translation LAUNCHER NODE BYTES RUNS
      the flood door's BYTES, RUNS times through tavik-door with --charset utf-8 and, by turns
      with it, with --charset cp437: prints, for each, the first six medians of throughput
  door_bench.py idle LAUNCHER NODE CONF SECONDS [GREETING]
      a session whose door waits for a caller who sends nothing, and DOSBox alone at its
      prompt, side by side over SECONDS: prints the percentage of a core of tavik-door, its
      DOSBox, its guard and the lone DOSBox
  door_bench.py hangup LAUNCHER NODE GRACE RUNS [GREETING]
      the seconds from the caller's hang-up to tavik-door's exit, with --hangup-grace GRACE,
      RUNS times: prints the median and the most
  door_bench.py echo LAUNCHER NODE KEYS [GREETING]
      a session with an echoing door that q ends (the FOSSIL door FDOOR.COM's greeting by
      default): KEYS keystrokes one at a time, each sent once the last came back; prints the
      median and the 95th percentile of the round trip in milliseconds
  door_bench.py paste LAUNCHER NODE BYTES GREETING
      a session with an echoing door that q ends: BYTES pasted at once (digits, capitals and
      blanks), three times; prints the seconds from the paste to the last byte's echo, the
      median of 3, and its bytes per second
  door_bench.py echoes LAUNCHER RELAY COPY NODE GREETING KEYS SESSIONS
      by turns, SESSIONS times: tavik-door, tavik-door --telnet and the minimal relay RELAY
      with the emulator's default send delay, on NODE's echoing door, KEYS keystrokes a
      session as echo types them; prints a line for each: the median and the 95th percentile
      of all the round trips in milliseconds, and the least and the most of the sessions'
      medians
  door_bench.py crowd LAUNCHER KEYS SECONDS NODE...
      a session of tavik-door on each NODE (FDOOR.COM) at once: prints the CPU per session,
      as a percentage of a core, over SECONDS while every caller waits, and while each types
      KEYS keys (the next 10 ms after the last came back); the median session's memory
      (tavik-door, its emulator and its guard) as resident KiB and as proportional KiB
      (shared pages shared out); and the median and the 95th percentile of all the round
      trips in milliseconds
  door_bench.py cost LAUNCHER NODE
      a session with CALLCOST.COM: prints the emulated microseconds a call of the FOSSIL
      driver's status and peek take, and a door's two port reads
  GREETING: the door's greeting line, without its CR LF, after which it only waits
      (ENDLESS.COM's by default)

DOSBox alone gets the environment that tavik-door gives its emulator: HOME is the directory of
CONF, which is also its current directory, and SDL draws and plays nothing.
"""
import glob
import os
import re
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf('SC_CLK_TCK')
STEP_SECONDS = 60
# ENDLESS.COM's greeting: after it, the door only polls COM1.
GREETING = b'ENDLESS DOOR: NEVER ENDS\r\n'


def stop(why):
    sys.stderr.write('door_bench: %s\n' % why)
    sys.exit(1)


def tick_seconds(pid):
    """utime + stime of the process, all its threads, in seconds: whole clock ticks."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run_seconds(pid):
    """The time the process's threads have spent on a CPU, to the nanosecond: the time that
    utime and stime share out, before it is rounded down to clock ticks."""
    total = 0
    for path in glob.glob('/proc/%d/task/*/schedstat' % pid):
        with open(path) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def sleeps(pid):
    """How many times the process has given up the CPU to wait."""
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('voluntary_ctxt_switches:'):
                return int(line.split()[1])
    return 0


def children(pid):
    """The processes whose parent is PID, as (pid, command name)."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                text = f.read()
        except OSError:
            continue
        if int(text.rsplit(')', 1)[1].split()[1]) == pid:
            found.append((int(entry), text[text.index('(') + 1:text.rindex(')')]))
    return found


def run_emulator(conf, *arguments):
    environment = dict(os.environ, HOME=os.path.dirname(conf), SDL_VIDEODRIVER='dummy',
                       SDL_AUDIODRIVER='dummy')
    return subprocess.Popen(['dosbox', '-conf', conf, *arguments], cwd=os.path.dirname(conf),
                            env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_emulator(emulator):
    emulator.terminate()
    try:
        emulator.wait(10)
    except subprocess.TimeoutExpired:
        emulator.kill()
        emulator.wait()


class Relay:
    """The BBS's end of a relay's link to the caller, listening here until the relay dials:
    start() launches the relay with the listener's port and returns its process."""

    def __init__(self, name, log):
        self.name = name
        self.log = log
        server = socket.socket()
        server.bind(('127.0.0.1', 0))
        server.listen(1)
        self.output = open(log, 'wb')
        self.launched = time.monotonic()
        self.process = self.start(server.getsockname()[1])
        self.pid = self.process.pid
        server.settimeout(STEP_SECONDS)
        try:
            self.link, _ = server.accept()
        except socket.timeout:
            self.fault('the caller was never dialled')
        server.close()
        self.received = bytearray()
        self.arrivals = []  # (moment, size) of each receive

    def start(self, port):
        raise NotImplementedError

    def fault(self, why):
        self.process.kill()
        self.process.wait()
        self.output.close()
        with open(self.log, 'rb') as f:
            said = f.read().decode('latin-1')
        stop('%s: %s; it said:\n%s' % (self.name, why, said))

    def receive(self):
        """Waits for what comes next and takes it; b'' once the link is closed."""
        if not select.select([self.link], [], [], STEP_SECONDS)[0]:
            self.fault('nothing came for %d s' % STEP_SECONDS)
        try:
            got = self.link.recv(65536)
        except ConnectionResetError:
            got = b''
        self.received.extend(got)
        self.arrivals.append((time.monotonic(), len(got)))
        return got

    def until(self, done, what):
        while not done():
            if not self.receive():
                self.fault('the link closed before ' + what)

    def drain(self):
        while self.receive():
            pass

    def exited(self):
        """Waits for the relay to exit and leaves it unreaped, so that its entry in /proc
        still tells its times; returns when it was seen to exit."""
        os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOWAIT)
        return time.monotonic()

    def reap(self, expected):
        status = self.process.wait(STEP_SECONDS)
        self.output.close()
        self.link.close()
        if status != expected:
            self.fault('ended with status %d, not %d' % (status, expected))

    def whole(self):
        """The processes of the whole session: the relay first, then its emulator (and guard)."""
        return [self.pid] + [pid for pid, _ in children(self.pid)]


class Session(Relay):
    """tavik-door on NODE; what it says goes to NODE.launch."""

    def __init__(self, launcher, node, *options):
        self.command = [launcher, node, *options]
        super().__init__('tavik-door', node + '.launch')

    def start(self, port):
        launcher, node, *options = self.command
        return subprocess.Popen([launcher, '--com1', '127.0.0.1:%d' % port, *options, node],
                                stdin=subprocess.DEVNULL, stdout=self.output,
                                stderr=self.output)


class MinimalSession(Relay):
    """The minimal relay RELAY in the place of tavik-door: tavik writes NODE's batch, and the
    emulator runs it from a private directory made as COPY (capture's) shows; with TXDELAY
    'default', its null modem is left at its own send delay."""

    def __init__(self, relay, node, copy, txdelay=None):
        self.relay, self.node, self.copy = relay, node, copy
        super().__init__('minimal relay', node + '.minimal')
        port = int(self.process.stdout.readline())
        with open(os.path.join(copy, 'dosbox.conf')) as f:
            configuration = f.read()
        # The null modem dials the relay's port instead of the one of the captured session.
        configuration = re.sub(r'(serial1=nullmodem .*port:)[0-9]+', r'\g<1>%d' % port,
                               configuration)
        if txdelay == 'default':
            configuration = re.sub(r'(serial1=nullmodem .*) txdelay:[0-9]+', r'\g<1>',
                                   configuration)
        with open(os.path.join(self.private, 'dosbox.conf'), 'w') as f:
            f.write(configuration)
        with open(os.path.join(copy, 'arguments')) as f:
            arguments = f.read().splitlines()
        environment = dict(os.environ, HOME=self.private, SDL_VIDEODRIVER='dummy',
                           SDL_AUDIODRIVER='dummy')
        self.emulator = subprocess.Popen(arguments, cwd=self.private, env=environment,
                                         stdin=subprocess.DEVNULL, stdout=self.output,
                                         stderr=self.output, start_new_session=True)

    def start(self, port):
        if subprocess.run([os.environ['TAVIK']], cwd=self.node, stdout=self.output,
                          stderr=self.output).returncode != 0:
            stop('tavik failed in %s' % self.node)
        self.private = tempfile.mkdtemp(prefix='minimal-relay.')
        shutil.copytree(os.path.join(self.copy, 'dos'), os.path.join(self.private, 'dos'))
        os.symlink(self.node, os.path.join(self.private, 'node'))
        return subprocess.Popen([self.relay, str(port)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=self.output)

    def whole(self):
        return [self.pid, self.emulator.pid]

    def reap(self, expected):
        if self.emulator.wait(STEP_SECONDS) != 0:
            self.fault('the emulator ended with status %d' % self.emulator.returncode)
        super().reap(expected)
        self.process.stdout.close()
        shutil.rmtree(self.private)


def until_greeted(session, greeting=GREETING):
    session.until(lambda: greeting in session.received, "the door's greeting came")


def capture(launcher, node, copy):
    session = Session(launcher, node, '--hangup-grace', '0')
    until_greeted(session)
    made = [path for path in glob.glob(os.path.join(tempfile.gettempdir(), 'tavik-door.*', 'dosbox.conf'))
            if os.path.isdir(os.path.join(os.path.dirname(path), 'dos'))]
    emulators = [pid for pid, name in children(session.pid) if name == 'dosbox']
    if len(made) != 1 or len(emulators) != 1:
        session.fault('not one private directory %r and one emulator %r' % (made, emulators))
    os.makedirs(copy, exist_ok=True)
    shutil.copyfile(made[0], os.path.join(copy, 'dosbox.conf'))
    shutil.copytree(os.path.join(os.path.dirname(made[0]), 'dos'), os.path.join(copy, 'dos'))
    with open('/proc/%d/cmdline' % emulators[0], 'rb') as f:
        arguments = f.read().rstrip(b'\0').split(b'\0')
    with open(os.path.join(copy, 'arguments'), 'wb') as f:
        f.write(b''.join(argument + b'\n' for argument in arguments))
    session.link.close()
    session.reap(81)


def start(launcher, node, emulator_conf, runs):
    door, emulator = [], []
    # One of each first, unmeasured, so that every measured run finds its files in the cache.
    for measured in [False] + [True] * runs:
        session = Session(launcher, node)
        session.receive()
        first_byte = time.monotonic()
        session.drain()
        session.exited()
        session.reap(0)
        began = time.monotonic()
        alone = run_emulator(emulator_conf, '-c', 'exit')
        if alone.wait(STEP_SECONDS) != 0:
            stop('dosbox -c exit ended with status %d' % alone.returncode)
        ended = time.monotonic()
        if measured:
            door.append(first_byte - session.launched)
            emulator.append(ended - began)
    print(' '.join('%.3f' % value for value in (
        statistics.median(door), min(door), max(door),
        statistics.median(emulator), min(emulator), max(emulator))))


# The flood door's bytes 0 to 255 as a UTF-8 caller gets them: code page 437's characters from
# 80h up, and the form feed as erase display and cursor home.
FLOOD_IN_UTF8 = b''.join(b'\x1b[2J\x1b[H' if byte == 0x0C else
                         bytes([byte]) if byte < 0x80 else bytes([byte]).decode('cp437').encode()
                         for byte in range(256))


def flood(relay, size, unit=bytes(range(256))):
    """The flood door's SIZE bytes through RELAY, each 256 of them reaching the caller as UNIT:
    the figures that throughput prints."""
    expected = unit * (size // 256)
    relay.receive()
    pid = relay.pid
    session = relay.whole()
    first = (time.monotonic(), run_seconds(pid), tick_seconds(pid), sleeps(pid),
             len(relay.received) * size / len(expected),
             sum(run_seconds(each) for each in session))
    relay.until(lambda: len(relay.received) >= len(expected), 'all %d bytes came' % len(expected))
    last = (time.monotonic(), run_seconds(pid), tick_seconds(pid), sleeps(pid),
            sum(run_seconds(each) for each in session))
    moments = [moment for moment, _ in relay.arrivals]
    gap = max(later - earlier for earlier, later in zip(moments, moments[1:]))
    relay.drain()
    relay.exited()
    whole = run_seconds(pid)
    if bytes(relay.received) != expected:
        relay.fault("the caller received %d bytes, not the flood door's %d in order"
                    % (len(relay.received), len(expected)))
    relay.reap(0)
    seconds = last[0] - first[0]
    cpu = last[1] - first[1]
    wakes = last[3] - first[3]
    return ((size - first[4]) / seconds, 100 * cpu / seconds,
            100 * (last[2] - first[2]) / seconds, wakes / seconds, 1e6 * cpu / max(wakes, 1),
            1e3 * whole, 100 * (last[4] - first[5]) / seconds, 1e3 * gap)


def throughput(launcher, relay, node, copy, size, runs):
    """By turns: tavik-door, the minimal relay with the emulator's default send delay, and
    the minimal relay with the session's."""
    door, minimal, minimal_session = [], [], []
    for _ in range(runs):
        door.append(flood(Session(launcher, node), size))
        minimal.append(flood(MinimalSession(relay, node, copy, 'default'), size))
        minimal_session.append(flood(MinimalSession(relay, node, copy), size))
    for figures in (door, minimal, minimal_session):
        columns = list(zip(*figures))
        medians = [statistics.median(column) for column in columns]
        # The spread of the relay's CPU and of the whole session's, over the runs.
        spread = [min(columns[1]), max(columns[1]), min(columns[6]), max(columns[6])]
        print('%.0f %.3f %.3f %.1f %.1f %.2f %.3f %.1f %.3f %.3f %.3f %.3f'
              % tuple(medians + spread))


def translation(launcher, node, size, runs):
    translated, passed = [], []
    for _ in range(runs):
        translated.append(flood(Session(launcher, node, '--charset', 'utf-8'), size, FLOOD_IN_UTF8))
        passed.append(flood(Session(launcher, node, '--charset', 'cp437'), size))
    for figures in (translated, passed):
        medians = [statistics.median(column) for column in zip(*figures)]
        print('%.0f %.3f %.3f %.1f %.1f %.2f' % tuple(medians[:6]))


def idle(launcher, node, emulator_conf, seconds, greeting=GREETING):
    alone = run_emulator(emulator_conf)
    session = Session(launcher, node, '--hangup-grace', '0')
    until_greeted(session, greeting)
    kin = children(session.pid)
    emulators = [pid for pid, name in kin if name == 'dosbox']
    guards = [pid for pid, name in kin if name != 'dosbox']
    if len(emulators) != 1 or len(guards) != 1:
        end_emulator(alone)
        session.fault('tavik-door has the children %r, not its emulator and its guard' % kin)
    watched = [session.pid, emulators[0], guards[0], alone.pid]
    # A second for both emulators to be well past their start.
    time.sleep(1)
    before = [run_seconds(pid) for pid in watched]
    began = time.monotonic()
    time.sleep(seconds)
    after = [run_seconds(pid) for pid in watched]
    ended = time.monotonic()
    session.link.close()
    session.exited()
    session.reap(81)
    end_emulator(alone)
    print(' '.join('%.3f' % (100 * (b - a) / (ended - began)) for a, b in zip(before, after)))


def hangup(launcher, node, grace, runs, greeting=GREETING):
    waits = []
    for _ in range(runs):
        session = Session(launcher, node, '--hangup-grace', grace)
        until_greeted(session, greeting)
        time.sleep(0.5)
        session.link.shutdown(socket.SHUT_RDWR)
        hung_up = time.monotonic()
        waits.append(session.exited() - hung_up)
        session.reap(81)
    print('%.3f %.3f' % (statistics.median(waits), max(waits)))


FOSSIL_GREETING = b'FOSSIL DOOR: TYPE, Q ENDS\r\n'


def percentile_95(values):
    return statistics.quantiles(values, n=20)[18]


def type_keys(session, greeting, keys):
    """KEYS keystrokes to a greeted echoing door, each sent once the last came back; then q
    ends the door on both of the batch's runs. Returns the round trips in milliseconds."""
    trips = []
    for _ in range(keys):
        before = len(session.received)
        sent = time.monotonic()
        session.link.sendall(b'x')
        session.until(lambda: len(session.received) > before, 'the keystroke came back')
        trips.append(1e3 * (time.monotonic() - sent))
        if session.received[before:] != b'x':
            session.fault('the door sent back %r, not the keystroke' % session.received[before:])
    end_echo_door(session, greeting)
    return trips


def end_echo_door(session, greeting):
    before = len(session.received)
    session.link.sendall(b'q')
    session.until(lambda: greeting in session.received[before:], 'the second run greeted')
    session.link.sendall(b'q')
    session.drain()
    session.exited()
    session.reap(0)


def echo(launcher, node, keys, greeting=FOSSIL_GREETING):
    session = Session(launcher, node)
    until_greeted(session, greeting)
    trips = type_keys(session, greeting, keys)
    print('%.2f %.2f' % (statistics.median(trips), percentile_95(trips)))


def paste(launcher, node, size, greeting):
    text = (b'0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ ' * (size // 38 + 1))[:size]
    session = Session(launcher, node)
    until_greeted(session, greeting)
    took = []
    for _ in range(3):
        before = len(session.received)
        sent = time.monotonic()
        session.link.sendall(text)
        session.until(lambda: len(session.received) >= before + size, 'the paste came back')
        took.append(time.monotonic() - sent)
        if session.received[before:] != text:
            session.fault('the door sent back other than the paste')
    end_echo_door(session, greeting)
    median = statistics.median(took)
    print('%.3f %.0f' % (median, size / median))


def echoes(launcher, relay, copy, node, greeting, keys, sessions):
    """By turns, SESSIONS times: a session of tavik-door, one of tavik-door --telnet and one
    of the minimal relay with the emulator's default send delay, KEYS keystrokes each."""
    starts = [lambda: Session(launcher, node), lambda: Session(launcher, node, '--telnet'),
              lambda: MinimalSession(relay, node, copy, 'default')]
    trips = [[] for _ in starts]
    medians = [[] for _ in starts]
    for _ in range(sessions):
        for way, start in enumerate(starts):
            session = start()
            until_greeted(session, greeting)
            these = type_keys(session, greeting, keys)
            trips[way] += these
            medians[way].append(statistics.median(these))
    for way in range(len(starts)):
        print('%.2f %.2f %.2f %.2f' % (statistics.median(trips[way]), percentile_95(trips[way]),
                                       min(medians[way]), max(medians[way])))


def memory_kib(pid, field):
    """A process's VmRSS from its status, or its Pss from smaps_rollup, in KiB."""
    path = '/proc/%d/%s' % (pid, 'status' if field == 'VmRSS' else 'smaps_rollup')
    with open(path) as f:
        for line in f:
            if line.startswith(field + ':'):
                return int(line.split()[1])
    return 0


def crowd(launcher, keys, seconds, nodes):
    """A session with FDOOR.COM on each of NODES at once: their CPU per session over SECONDS
    while every caller waits, then while each types KEYS keys (the next 10 ms after the last
    came back), the memory per session, and the echo's round trips over all of them."""
    sessions = [Session(launcher, node) for node in nodes]
    for session in sessions:
        until_greeted(session, FOSSIL_GREETING)
    processes = [session.whole() for session in sessions]
    if any(len(each) != 3 for each in processes):
        sessions[0].fault('not each session with its emulator and guard: %r' % processes)
    every = [pid for each in processes for pid in each]

    def cpu():
        return time.monotonic(), sum(run_seconds(pid) for pid in every)

    time.sleep(1)
    began = cpu()
    time.sleep(seconds)
    waited = cpu()
    rss = statistics.median(sum(memory_kib(pid, 'VmRSS') for pid in each) for each in processes)
    pss = statistics.median(sum(memory_kib(pid, 'Pss') for pid in each) for each in processes)
    # Each caller types on a timetable of its own, in one loop over all the links.
    trips = []
    left = {session.link.fileno(): [session, keys, None] for session in sessions}
    next_key = {fileno: time.monotonic() for fileno in left}
    typing = cpu()
    while left:
        now = time.monotonic()
        for fileno, state in left.items():
            if state[2] is None and now >= next_key[fileno]:
                state[0].link.sendall(b'x')
                state[2] = time.monotonic()
        waiting = [fileno for fileno, state in left.items() if state[2] is not None]
        soonest = min([next_key[f] for f, state in left.items() if state[2] is None] or [now + 1])
        ready = select.select(waiting, [], [], max(0, min(soonest - now, 1)))[0]
        for fileno in ready:
            state = left[fileno]
            got = state[0].receive()
            if got != b'x':
                state[0].fault('the door sent back %r, not the keystroke' % got)
            came = time.monotonic()
            trips.append(1e3 * (came - state[2]))
            state[1] -= 1
            state[2] = None
            next_key[fileno] = came + 0.010
            if state[1] == 0:
                del left[fileno]
    typed = cpu()
    for session in sessions:
        end_echo_door(session, FOSSIL_GREETING)
    count = len(sessions)
    print('%.3f %.3f %.0f %.0f %.2f %.2f' % (
        100 * (waited[1] - began[1]) / (waited[0] - began[0]) / count,
        100 * (typed[1] - typing[1]) / (typed[0] - typing[0]) / count,
        rss, pss, statistics.median(trips), percentile_95(trips)))


def cost(launcher, node):
    session = Session(launcher, node)
    session.until(lambda: b'COST READY\r\n' in session.received, 'the door was ready')
    session.link.sendall(b'x')
    session.until(lambda: b'COST DONE\r\n' in session.received, 'the door was done')
    session.drain()
    session.exited()
    session.reap(0)
    figures = {}
    with open(os.path.join(node, 'COST.TXT')) as f:
        for line in f:
            name, ticks, rounds = line.split()
            # A BIOS tick is 65536 of the timer's 1,193,182 Hz; a round is 10,000 calls.
            figures[name] = int(ticks) * 65536 / 1.193182 / (int(rounds) * 10000)
    print('%.1f %.1f %.1f' % (figures['status'], figures['peek'], figures['ports']))


def main():
    figure, arguments = sys.argv[1], sys.argv[2:]
    if figure == 'capture' and len(arguments) == 3:
        capture(*arguments)
    elif figure == 'start' and len(arguments) == 4:
        start(*arguments[:3], int(arguments[3]))
    elif figure == 'throughput' and len(arguments) == 6:
        throughput(*arguments[:4], int(arguments[4]), int(arguments[5]))
    elif figure == 'translation' and len(arguments) == 4:
        translation(*arguments[:2], int(arguments[2]), int(arguments[3]))
    elif figure == 'idle' and len(arguments) in (4, 5):
        idle(*arguments[:3], float(arguments[3]), *[a.encode() + b'\r\n' for a in arguments[4:]])
    elif figure == 'hangup' and len(arguments) in (4, 5):
        hangup(*arguments[:3], int(arguments[3]), *[a.encode() + b'\r\n' for a in arguments[4:]])
    elif figure == 'echo' and len(arguments) in (3, 4):
        echo(*arguments[:2], int(arguments[2]), *[a.encode() + b'\r\n' for a in arguments[3:]])
    elif figure == 'paste' and len(arguments) == 4:
        paste(*arguments[:2], int(arguments[2]), arguments[3].encode() + b'\r\n')
    elif figure == 'echoes' and len(arguments) == 7:
        echoes(*arguments[:4], arguments[4].encode() + b'\r\n', int(arguments[5]),
               int(arguments[6]))
    elif figure == 'crowd' and len(arguments) >= 4:
        crowd(arguments[0], int(arguments[1]), float(arguments[2]), arguments[3:])
    elif figure == 'cost' and len(arguments) == 2:
        cost(*arguments)
    else:
        stop('usage: see the head of ' + sys.argv[0])


if __name__ == '__main__':
    main()
