#!/usr/bin/env python3
"""The measuring side of bench/emulator-speed.sh: door sessions through tavik-door on a socket
pair, the emulator's CPU settings given as a sysop gives them (--conf), and for each setting
one line of numbers for the script's table. Asserts nothing about times; a session whose door
does not greet stops the benchmark.

  emulator_speed.py LAUNCHER COMPUTE_NODE DRIVER_NODE UART_NODE CONF SECONDS
      with CONF as the sysop's --conf (or - for none), prints: the seconds from tavik-door's
      launch to COMPUTE.COM's first screen and to FDOOR.COM's greeting (a door that computes
      nothing first), then the emulator's CPU, as a percentage of a core over SECONDS each, of
      COMPUTE.COM waiting for a key in the driver's receive (02h), of COMPUTE.COM computing
      (its maintenance), of FDOOR.COM polling the driver's status (03h) for a key, and of
      ENDLESS.COM polling the UART itself
"""
import os
import select
import socket
import subprocess
import sys
import time

TICK = os.sysconf('SC_CLK_TCK')
STEP_SECONDS = 300


def cpu_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime and stime


def emulator_of(launcher_pid):
    """The dosbox child of tavik-door."""
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open('/proc/%s/stat' % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index('(') + 1:stat.rindex(')')]
            parent = int(stat.rsplit(')', 1)[1].split()[1])
            if parent == launcher_pid and name.startswith('dosbox'):
                return int(entry)
        time.sleep(0.05)
    sys.exit('emulator_speed: tavik-door started no emulator')


class Session:
    def __init__(self, launcher, node, conf):
        ours, theirs = socket.socketpair()
        os.dup2(theirs.fileno(), 7)
        options = ['--hangup-grace', '1'] + ([] if conf == '-' else ['--conf', conf])
        self.started = time.monotonic()
        self.child = subprocess.Popen([launcher] + options + ['--socket-fd', '7', node],
                                      pass_fds=(7,), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(7)
        theirs.close()
        self.link = ours
        self.received = b''
        self.emulator = emulator_of(self.child.pid)

    def seconds_to(self, text):
        deadline = self.started + STEP_SECONDS
        while text not in self.received:
            if not select.select([self.link], [], [], max(0, deadline - time.monotonic()))[0]:
                sys.exit('emulator_speed: no %r from the door' % text)
            got = self.link.recv(65536)
            if not got:
                sys.exit('emulator_speed: the link closed before %r' % text)
            self.received += got
        return time.monotonic() - self.started

    def cpu_percent(self, seconds):
        begun, before = time.monotonic(), cpu_seconds(self.emulator)
        time.sleep(seconds)
        return 100 * (cpu_seconds(self.emulator) - before) / (time.monotonic() - begun)

    def hang_up(self):
        self.link.close()
        self.child.wait(STEP_SECONDS)


def main():
    launcher, compute_node, driver_node, uart_node, conf, seconds = sys.argv[1:7]
    seconds = float(seconds)
    compute = Session(launcher, compute_node, conf)
    first_screen = compute.seconds_to(b'COMPUTE DOOR: FIRST SCREEN\r\n')
    receive_wait = compute.cpu_percent(seconds)
    compute.link.sendall(b'm')
    time.sleep(0.5)
    computing = compute.cpu_percent(seconds)
    compute.hang_up()
    driver = Session(launcher, driver_node, conf)
    greeting = driver.seconds_to(b'FOSSIL DOOR: TYPE, Q ENDS\r\n')
    status_wait = driver.cpu_percent(seconds)
    driver.hang_up()
    uart = Session(launcher, uart_node, conf)
    uart.seconds_to(b'ENDLESS DOOR: NEVER ENDS\r\n')
    uart_wait = uart.cpu_percent(seconds)
    uart.hang_up()
    print('%.2f %.2f %.1f %.1f %.1f %.1f' % (first_screen, greeting, receive_wait, computing,
                                             status_wait, uart_wait))


main()
