#!/usr/bin/env python3
"""The console dialogs on a pseudo-terminal: msgbox, inputbox, the file and
folder dialogs, pause and waitkey prompt and follow the keys typed.

usage: dialogs_pty_test.py NUVEX
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time

NUVEX = os.path.abspath(sys.argv[1])
failures = []


def run(script, keys=b"", wait_for=None, delay=0.0, timeout=10.0, ansi=False):
    """Run a script on a pty; once wait_for shows (or at once), wait delay
    seconds and type keys. Returns (output, seconds until the keys went).
    The terminal is a plain one, or with ansi one that draws the edit
    field."""
    env = dict(os.environ, NO_COLOR="1", TERM="dumb")
    if ansi:
        env["TERM"] = "xterm"
        env.pop("NO_COLOR")
    env.pop("DISPLAY", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(NUVEX, [NUVEX, "-c", script], env)
    out = b""
    sent = keys == b""
    start = time.monotonic()
    typed_at = None
    while time.monotonic() - start < timeout:
        if not sent and (wait_for is None or wait_for.encode() in out):
            time.sleep(delay)
            os.write(fd, keys)
            typed_at = time.monotonic() - start
            sent = True
        r, _, _ = select.select([fd], [], [], 0.05)
        if fd in r:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            out += data
    os.close(fd)
    os.waitpid(pid, 0)
    return out.decode("latin-1"), typed_at


def answer(out):
    """The text between RESULT< and > in the output."""
    i = out.rfind("RESULT<")
    if i < 0:
        return None
    j = out.find(">", i)
    return out[i + 7:j]


def check(name, script, keys, want, wait_for=None, also=None, ansi=False, delay=0.0):
    out, _ = run(script + "\nputs RESULT<$r>\n", keys, wait_for, delay, ansi=ansi)
    got = answer(out)
    if got != want:
        failures.append(f"{name}: wanted <{want}>, got <{got}>\n--- output:\n{out!r}")
    elif also and not also(out):
        failures.append(f"{name}: output not as expected:\n{out!r}")


# spawn puts the console title back after a child that retitled the terminal.
out, _ = run('console set_title Saved\noption escape off\nspawn v sh -c {printf "\\033]0;child\\007" > /dev/tty}\nputs RESULT<done>\n',
             ansi=True)
child_at = out.find("\x1b]0;child\x07")
if child_at < 0 or out.find("\x1b]0;Saved\x07", child_at) < 0:
    failures.append(f"spawn title: not restored after the child:\n{out!r}")

work = tempfile.mkdtemp()
os.chdir(work)
os.mkdir("folder")

# Message boxes: a key letter picks its button, Enter the default one,
# Escape cancels.
check("msgbox yes", "set r [msgbox Delete? Ask 4]", b"y", "6", "?",
      also=lambda o: "[Ask]" in o and "Delete?" in o and "[Y]es  [N]o" in o)
check("msgbox no", "set r [msgbox Delete? Ask 4]", b"n", "7", "?")
check("msgbox enter picks the first button", "set r [msgbox Delete? Ask 4]", b"\r", "6", "?")
check("msgbox enter typed ahead", "set r [msgbox Delete? Ask 4]", b"\r", "6")
check("msgbox enter picks the second default", "set r [msgbox Delete? Ask 260]", b"\r", "7", "?")
check("msgbox escape cancels", "set r [msgbox Sure? Ask 1]", b"\x1b", "2", "?")
check("msgbox other keys wait", "set r [msgbox Sure? Ask 3]", b"xqc", "2", "?")
check("msgbox ok", "set r [msgbox Done]", b"o", "1", "?")

# The input box edits the default text; Escape cancels; -password hides.
check("inputbox", "set r [inputbox Name: Who def]", b"abc\r", "defabc", "Name:",
      also=lambda o: "[Who]" in o)
check("inputbox escape", "set r [inputbox Name: Who def]", b"abc\x1b", "", "Name:")
check("inputbox password", "set r [inputbox Secret: Who -password]", b"hush\r", "hush", "Secret:",
      also=lambda o: o.count("hush") == 1 and "****" in o, ansi=True)

# File dialogs: a typed name is taken against the folder; Escape cancels.
check("get_fileopen", "set r [get_fileopen *.txt Pick folder]", b"a.txt\r",
      os.path.join(work, "folder", "a.txt"), "File name:",
      also=lambda o: "[Pick]" in o and "*.txt" in o)
check("get_fileopen absolute", "set r [get_fileopen]", b"/etc/hosts\r", "/etc/hosts", "File name:")
check("get_fileopen escape", "set r [get_fileopen]", b"x\x1b", "", "File name:")
check("get_filesave cancel", "set r [get_filesave *.csv Keep . 0 none]", b"\x1b", "none", "File name:",
      also=lambda o: "[Keep]" in o)
check("get_filesave", "set r [get_filesave *.csv Keep . 0 none]", b"out.csv\r",
      os.path.join(work, "out.csv"), "File name:")
check("get_folder", "set r [get_folder -title Where -initdir " + work + "]", b"/folder\r",
      os.path.join(work, "folder"), "Folder:", also=lambda o: "[Where]" in o)
check("get_folder missing", "set r [get_folder]", b"no-such-folder\r", "", "Folder:")

# pause shows its message and waits for a key; -q waits without a word.
out, typed = run("set t [ticks]; pause; puts RESULT<[- [ticks] $t]>", b"k", "Press a key...", 0.4)
waited = answer(out)
if waited is None or int(waited) < 350:
    failures.append(f"pause did not wait for the key: {out!r}")
out, typed = run("set t [ticks]; pause Hello -q; puts RESULT<[- [ticks] $t]>", b"k", None, 0.4)
waited = answer(out)
if waited is None or int(waited) < 350 or "Hello" in out:
    failures.append(f"pause -q: {out!r}")

# waitkey gives the key's code, or 0 when none came in time.
check("waitkey key", "set r [waitkey 3000]", b"x", "120")
check("waitkey none", "set r [waitkey 300]", b"", "0")
check("waitkey extended key", "set r [waitkey 3000]", b"\x1b[A", "38")

os.chdir("/")
shutil.rmtree(work)
for f in failures:
    print("FAIL", f)
print(f"dialogs on a terminal: {len(failures)} failed")
sys.exit(1 if failures else 0)
