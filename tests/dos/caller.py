#!/usr/bin/env python3
# The caller's side of a link, driven step by step, for the DOS tests. It fails (status 1,
# with what came) when a step does not happen within its time.
# caller.py MODE RECORD STEP... [-- COMMAND...]
#   MODE: listen:PORTFILE (on a free loopback port, written to PORTFILE), port:N (on port N,
#   COMMAND started once it listens), pair:FD (a socket pair, whose other end is descriptor
#   FD of COMMAND), pty (COMMAND on a terminal) or dial:N (COMMAND started, then loopback port
#   N called until it answers, as a telnet client calls `tavik-door --listen N`). With a COMMAND, its status goes to
#   RECORD.status, its output to RECORD.output. All that the caller receives goes to RECORD
#   as it comes.
#   STEP: next:TEXT (the very next bytes, after those matched so far, are TEXT), until:TEXT
#   (TEXT comes, after anything; matched up to its end), send:TEXT, pause:SECONDS,
#   mark:NAME (RECORD.NAME holds the time), terminal:NAME (RECORD.NAME tells the terminal's
#   mode), close (hangs up, the time in RECORD.closed), end (the link closes with nothing
#   more after the last match). TEXT takes backslash escapes: \r, \n, \xff, \0.
#   After the last step the caller waits for the link to close, as a BBS does until the
#   door's session is over.
import codecs, fcntl, os, pty, select, socket, subprocess, sys, termios, time

STEP_SECONDS = 30
HOLD_SECONDS = 60

mode, record = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
split = rest.index('--') if '--' in rest else len(rest)
steps, command = rest[:split], rest[split + 1:]
kind, _, value = mode.partition(':')
child = None
terminal = None
output = open(record + '.output', 'wb') if command else None
if kind == 'pair':
    ours, theirs = socket.socketpair()
    os.dup2(theirs.fileno(), int(value))
    child = subprocess.Popen(command, pass_fds=(int(value),), stdin=subprocess.DEVNULL,
                             stdout=output, stderr=output)
    os.close(int(value))
    theirs.close()
    link = ours.detach()
elif kind == 'pty':
    link, terminal = pty.openpty()
    before = termios.tcgetattr(terminal)
    child = subprocess.Popen(command, stdin=terminal, stdout=terminal, stderr=output)
elif kind == 'dial':
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
    deadline = time.monotonic() + STEP_SECONDS
    while True:
        try:
            link = socket.create_connection(('127.0.0.1', int(value))).detach()
            break
        except OSError:
            if time.monotonic() >= deadline or child.poll() is not None:
                sys.stderr.write('caller: nobody answered on port %s\n' % value)
                sys.exit(1)
            time.sleep(0.05)
else:
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', int(value) if kind == 'port' else 0))
    server.listen(1)
    if kind == 'listen':
        with open(value + '.new', 'w') as f:
            f.write('%d\n' % server.getsockname()[1])
        os.rename(value + '.new', value)
    if command:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=output)
    server.settimeout(STEP_SECONDS)
    try:
        connection, _ = server.accept()
    except socket.timeout:
        sys.stderr.write('caller: nobody connected\n')
        sys.exit(1)
    server.close()
    link = connection.detach()

received = bytearray()
matched = 0
log = open(record, 'wb')


def fault(why):
    sys.stderr.write('caller: %s; received after the last match: %r\n'
                     % (why, bytes(received[matched:])))
    sys.exit(1)


def receive(deadline):
    """Takes what comes before the deadline; False once the link is closed (on a terminal:
    once the command has ended and nothing more is there)."""
    ended = child is not None and terminal is not None and child.poll() is not None
    wait = 0.3 if ended else max(0.0, min(0.1, deadline - time.monotonic()))
    if not select.select([link], [], [], wait)[0]:
        return not ended
    try:
        got = os.read(link, 65536)
    except OSError:
        got = b''
    if not got:
        return False
    received.extend(got)
    log.write(got)
    log.flush()
    return True


def wait_for(done, what):
    deadline = time.monotonic() + STEP_SECONDS
    while not done():
        if time.monotonic() >= deadline:
            fault('timed out waiting for ' + what)
        if not receive(deadline) and not done():
            fault('the link closed while waiting for ' + what)


def wait_for_close(seconds):
    deadline = time.monotonic() + seconds
    while receive(deadline):
        if time.monotonic() >= deadline:
            fault('the link stayed open')


def note(name, text):
    with open(record + '.' + name, 'w') as f:
        f.write(text + '\n')


closed = False
for step in steps:
    verb, _, argument = step.partition(':')
    text = codecs.escape_decode(argument.encode('latin-1'))[0]
    if verb == 'next':
        wait_for(lambda: len(received) >= matched + len(text), repr(text))
        if received[matched:matched + len(text)] != text:
            fault('expected next %r' % text)
        matched += len(text)
    elif verb == 'until':
        wait_for(lambda: received.find(text, matched) >= 0, repr(text))
        matched = received.find(text, matched) + len(text)
    elif verb == 'send':
        while text:
            text = text[os.write(link, text):]
    elif verb == 'pause':
        time.sleep(float(argument))
    elif verb == 'mark':
        note(argument, '%.3f' % time.time())
    elif verb == 'terminal':
        lflag = termios.tcgetattr(terminal)[3]
        note(argument, 'canonical' if lflag & (termios.ICANON | termios.ECHO) else 'raw')
    elif verb == 'close':
        os.close(link)
        note('closed', '%.3f' % time.time())
        closed = True
        break
    elif verb == 'end':
        wait_for_close(STEP_SECONDS)
        if len(received) > matched:
            fault('more came before the link closed')
    else:
        fault('test fault: no step ' + step)
if not closed:
    wait_for_close(HOLD_SECONDS)
if child is not None:
    status = child.wait(HOLD_SECONDS)
    note('status', str(128 - status if status < 0 else status))
if terminal is not None:
    # The command's standard input and output share the terminal's open file, and its flags,
    # with this end: O_NONBLOCK set for the session must be gone again.
    flags_back = not fcntl.fcntl(terminal, fcntl.F_GETFL) & os.O_NONBLOCK
    note('restored', 'yes' if termios.tcgetattr(terminal) == before and flags_back else 'no')
