#!/usr/bin/env python3
"""A receiver on a serial line for the host's tests: a pseudo-terminal whose other end reads
what a receiver log holds. Prints the device's path, waits for a line on stdin, writes every
line of the log (comments and noise too) with a pause between, then closes its end, as an
unplugged receiver does, and waits for stdin to close."""
import os
import pty
import sys
import time
import tty

log, pause = sys.argv[1], float(sys.argv[2])
master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
sys.stdin.readline()
with open(log, 'rb') as f:
    for line in f.read().split(b'\n'):
        if line.strip():
            os.write(master, line.rstrip(b'\r') + b'\r\n')
            time.sleep(pause)
os.close(master)
sys.stdin.read()
