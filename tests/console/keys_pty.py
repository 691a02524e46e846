#!/usr/bin/env python3
"""getkey, inkey and input on a real pseudo-terminal.

The script runs in nuvex with a pseudo-terminal as its controlling terminal
(standard input and output). Each step prints a marker, the test waits for
it, then types the keys, as a user at the console would.
"""
import os
import pty
import re
import select
import sys
import time

SCRIPT = r'''
puts "START:[inkey]"
puts "GET1"
puts "K1=<[getkey]>"
puts "GET2"
puts "K2=[getkey -integer -upper]"
puts "GET3"
puts "K3=<[getkey -lower]>"
puts "GET4"
set a [getkey -integer]
set b [getkey -integer]
puts "K4=$a,$b"
puts "INK"
while {== [set k [inkey]] 0} {sleep 10}
puts "INKEY=$k"
puts "FLUSH"
sleep 1500
puts "FLUSHED=<[inkey -flush]>[inkey]"
puts "IN1"
set r [input 10 ab -var endkey]
puts "\r\nINPUT1=<$r>$endkey"
puts "IN2"
set r [input 8 -var endkey -password -f yellow -b blue]
puts "\r\nINPUT2=<$r>$endkey"
puts "IN3"
set r [input 20 old -var endkey]
puts "\r\nINPUT3=<$r>$endkey"
puts "IN4"
set r [input 6 {} -crlf]
puts "INPUT4=<$r>"
puts "DONE"
'''

ANSI = re.compile(rb'\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07')


def main():
    nuvex = sys.argv[1]
    pid, fd = pty.fork()
    if pid == 0:
        os.environ['TERM'] = 'xterm'
        os.environ.pop('NO_COLOR', None)
        os.execv(nuvex, [nuvex, '-c', SCRIPT])
    seen = b''
    pos = 0

    def wait_for(marker, timeout=10.0):
        nonlocal seen, pos
        deadline = time.time() + timeout
        while True:
            plain = ANSI.sub(b'', seen)
            i = plain.find(marker.encode(), pos)
            if i >= 0:
                pos = i + len(marker)
                return plain
            left = deadline - time.time()
            if left <= 0:
                raise SystemExit('timed out waiting for %r; output so far:\n%r' % (marker, plain))
            r, _, _ = select.select([fd], [], [], left)
            if r:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b''
                if not data:
                    raise SystemExit('nuvex ended before %r; output:\n%r' % (marker, plain))
                seen += data

    def typed(keys):
        # Wait until the script is waiting in raw mode before typing.
        time.sleep(0.3)
        os.write(fd, keys)

    failures = []

    def expect(pattern):
        plain = ANSI.sub(b'', seen).decode('latin-1')
        m = re.search(pattern, plain)
        if not m:
            failures.append('missing %r' % pattern)

    wait_for('START:')
    wait_for('GET1')
    typed(b'q')
    wait_for('GET2')
    typed(b'z')
    wait_for('GET3')
    typed(b'Q')
    wait_for('GET4')
    typed(b'\x1b[A')  # Up arrow: two getch codes
    wait_for('INK')
    typed(b'x')
    wait_for('FLUSH')
    typed(b'abc')  # typed ahead, then discarded by inkey -flush
    wait_for('IN1')
    typed(b'cd\r')
    wait_for('IN2')
    typed(b'secret\t')
    wait_for('IN3')
    typed(b'new\x1b')
    time.sleep(0.1)
    wait_for('IN4')
    typed(b'\x1b[H' + b'xy\n')  # Home, then type at the start, end with LF
    wait_for('DONE')
    os.waitpid(pid, 0)
    expect(r'START:0\r')
    expect(r'K1=<q>')
    expect(r'K2=90\r')
    expect(r'K3=<q>')
    expect(r'K4=224,72\r')
    expect(r'INKEY=120\r')
    expect(r'FLUSHED=<>0\r')
    expect(r'INPUT1=<abcd>13\r')
    expect(r'\*{6}')
    expect(r'INPUT2=<secret>9\r')
    expect(r'INPUT3=<>27\r')
    expect(r'INPUT4=<xy>\r')
    plain = ANSI.sub(b'', seen).decode('latin-1')
    if 'secret' in plain.split('IN2', 1)[1].split('INPUT2', 1)[0]:
        failures.append('the password was echoed')
    if failures:
        print('\n'.join(failures))
        print('output:\n%r' % plain)
        return 1
    print('keys on a pseudo-terminal: all passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
