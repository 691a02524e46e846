#!/usr/bin/env python3
"""The interactive prompt of nuvex, driven through a pseudo-terminal.

usage: prompt_test.py NUVEX
"""
import os
import pty
import select
import sys
import tempfile
import time

NUVEX = sys.argv[1]
PROMPT = b"% "
MORE = b"> "
failures = []


class Session:
    def __init__(self, data_home):
        env = dict(os.environ, XDG_DATA_HOME=data_home, HOME=data_home, TERM="xterm",
                   NUVEX_WIN_BACKEND="headless")
        env.pop("NUVEX_EOL", None)
        env.pop("NO_COLOR", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(NUVEX, [NUVEX], env)
        self.seen = b""

    def expect(self, pattern, timeout=10):
        """Read until pattern appears; return what came before it (and it)."""
        end = time.time() + timeout
        while pattern not in self.seen and time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                break
            if not data:
                break
            self.seen += data
        if pattern not in self.seen:
            got, self.seen = self.seen, b""
            return None, got
        head, _, self.seen = self.seen.partition(pattern)
        return head + pattern, b""

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            try:
                select.select([self.fd], [], [], 0.1)
                os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return None


def cpu_ticks(pid):
    """User CPU time of a process, in clock ticks (busy while it loops)."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[11])


def check(name, ok, detail=b""):
    if not ok:
        failures.append(name)
        print(f"FAIL {name}\n  {detail!r}")


def step(s, name, send, want, until=PROMPT):
    """Send keys, read to the next prompt, and check that `want` (bytes) is
    in what came back."""
    if send is not None:
        s.send(send)
    got, rest = s.expect(until)
    check(name, got is not None and want in got, got if got is not None else rest)
    return got or b""


with tempfile.TemporaryDirectory() as home:
    s = Session(home)
    step(s, "the prompt appears", None, b"")
    # Each command's result is printed; output goes through as written.
    step(s, "a result is printed", b"set x 5\r", b"\r\n5\r")
    step(s, "output and an empty result", b"puts [+ $x 1]\r", b"\r\n6\r")
    # Open braces, brackets and quotes continue the command.
    for name, first, second, want in [
        ("an open brace continues", b"proc f {} {\r", b"return 42}\r", None),
        ("an open bracket continues", b"puts [set x\r", b"]\r", b"\r\n5\r"),
        ("an open quote continues", b"puts \"a\r", b"b\"\r", b"\r\nb\r"),
        ("a line ending in a backslash continues", b"puts \\\r", b"cont\r", b"\r\ncont\r"),
    ]:
        step(s, name + " (second prompt)", first, b"", until=MORE)
        step(s, name, second, want or b"")
    step(s, "a procedure defined over lines runs", b"f\r", b"\r\n42\r")
    # Ctrl-C stops the running command and the prompt comes back.
    step(s, "a long command starts", b"puts started; while {1} {sleep 20}\r", b"", until=b"started\r")
    step(s, "Ctrl-C stops a running command", b"\x03", b"interrupted")
    step(s, "the interpreter goes on after Ctrl-C", b"puts $x\r", b"\r\n5\r")
    # A loop of operators only, which run without the command dispatch.
    step(s, "a loop starts", b"set i 0; puts looping; flush stdout; while {1} {incr i}\r", b"", until=b"looping\r")
    spin_started = cpu_ticks(s.pid)
    end = time.time() + 10
    while cpu_ticks(s.pid) < spin_started + 10 and time.time() < end:
        time.sleep(0.05)
    step(s, "Ctrl-C stops a loop of inline operators", b"\x03", b"interrupted")
    step(s, "the loop had run", b"puts [> $i 0]\r", b"\r\n1\r")
    # Ctrl-C while typing drops the line.
    step(s, "a line being typed is shown", b"puts dropped", b"", until=b"dropped")
    step(s, "Ctrl-C drops the line being typed", b"\x03", b"")
    got = step(s, "after a dropped line", b"puts kept\r", b"\r\nkept\r")
    check("the dropped line did not run", b"dropped\r\n" not in got, got)
    # Errors are reported and the prompt stays.
    step(s, "an error is reported", b"error boom\r", b"")
    step(s, "an argument-count error is reported", b"set a b c d\r", b"Wrong number of args (5) for 'set'")
    # The prompt and what is typed come in the terminal's own colours.
    step(s, "the prompt after coloured output is in normal colours", b"textcolor red; puts red\r", b"\x1b[0m% ")
    s.send(b"\x04")
    check("Ctrl-D leaves with status 0", s.finish() == 0)

    hist = os.path.join(home, "nuvex", "history")
    check("the history file is under $XDG_DATA_HOME/nuvex/", os.path.isfile(hist))
    text = open(hist, "rb").read() if os.path.isfile(hist) else b""
    check("the history holds the commands", b"kept" in text and b"dropped" not in text, text)

    # A new session finds the history: Up brings back the last command.
    s = Session(home)
    step(s, "the prompt appears again", None, b"")
    step(s, "Up recalls the previous session's command", b"\x1b[A", b"", until=b"textcolor red; puts red")
    step(s, "the recalled command runs", b"\r", b"red\r")
    step(s, "Up twice goes one further back", b"\x1b[A\x1b[A", b"", until=b"set a b c d")
    step(s, "that command runs too", b"\r", b"Wrong number of args (5) for 'set'")
    s.send(b"exit 3\r")
    check("exit ends the prompt with its value", s.finish() == 3)

print(f"{len(failures)} prompt checks failed")
sys.exit(1 if failures else 0)
