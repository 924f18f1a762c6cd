"""zemtar run with its standard error on a pseudo-terminal, where it draws its progress
bar, read until a pattern shows and stopped by a signal; every wait bounded, and what is
waited for a state (a line shown, the child's end), never a time."""
import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time

import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
# Far beyond what a machine loaded four times over needs.
BOUND = 120
EXIT_BOUND = 20


def start(args, out=subprocess.DEVNULL):
    """zemtar with standard output to `out` and standard error on a pseudo-terminal 200 columns wide."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    child = subprocess.Popen([ZEMTAR, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    return child, master


def read_until(master, child, pattern, bound=BOUND):
    """What the terminal shows until `pattern` matches it (None if the child ends or the bound passes first)."""
    seen = ""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return None
            if not chunk:
                return None
            seen += chunk.decode(errors="replace")
            match = re.search(pattern, seen)
            if match:
                return match
        elif child.poll() is not None:
            return None
    return None


def stop_and_wait(master, child, sig):
    """Signals the child, drains the terminal until it exits (at most EXIT_BOUND seconds),
    and returns its status and what it said after the signal."""
    child.send_signal(sig)
    said = ""
    end = time.monotonic() + EXIT_BOUND
    # Until the terminal has no writer left (EIO, or nothing): what the child wrote
    # before it ended is still read after it has ended.
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            if child.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        said += chunk.decode(errors="replace")
    try:
        status = child.wait(timeout=max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        pytest.fail(f"zemtar {child.args[1:]} did not end within {EXIT_BOUND} s of the signal")
    os.close(master)
    return status, said
