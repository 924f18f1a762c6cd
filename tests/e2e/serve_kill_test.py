"""zemtar serve killed with SIGKILL while a prime count runs in its child process: the
child (`zemtar pi`, which takes minutes near 1.35 * 10^19) goes with it, though the server
had no moment to stop it, because the child asked the kernel for a signal at its parent's
death.

What is checked is the process table as the OS keeps it (/proc), not the server's word;
the server listens on 127.0.0.1 and is killed by its PID, and every wait is for a state,
bounded in count and time.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/serve_kill_test.py
"""
import os
import signal
import tempfile
import time

from serve_api_test import Server

# A page far from every published count (10^19 below it, 2^64 above): its primes_before
# is counted by primecount, in a child process, for minutes on the server's two cores.
FAR_PAGE = 3 * 10**12
LAST_BEFORE = FAR_PAGE * 4_500_000 - 1


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name (state first), or None once
    the process has gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        fields = stat_fields(entry) if entry.isdigit() else None
        if fields is not None and int(fields[1]) == pid:
            found.append(int(entry))
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return []


def alive(pid, started):
    """Whether the process that started at clock tick `started` still runs: a zombie has
    ended, and a PID taken again by another process is not that one."""
    fields = stat_fields(pid)
    return fields is not None and fields[0] not in ("Z", "X") and int(fields[19]) == started


def until(what, seconds, step):
    """what() once it is true, asked at most every `step` seconds for at most `seconds`."""
    deadline = time.monotonic() + seconds
    for _ in range(int(seconds / step) + 2):
        value = what()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)
    return what()


def counting_child(server):
    """The server's child once it runs `zemtar pi` for the far page's count, the page asked
    for meanwhile (asked at most every 0.1 s for at most 120 s: the counting thread has the
    lowest priority, and on a loaded machine its child comes late)."""
    def look():
        status, _, body = server.request(f"/api/page/{FAR_PAGE}")
        assert status == 200, body
        for pid in children(server.proc.pid):
            words = command_line(pid)
            if words[1:3] == [b"pi", str(LAST_BEFORE).encode()]:
                fields = stat_fields(pid)
                if fields is not None and fields[0] not in ("Z", "X"):
                    return pid, int(fields[19])
        return None
    return until(look, 120, 0.1)


def test_the_count_goes_with_a_server_killed_by_sigkill():
    with tempfile.TemporaryDirectory() as atlas:
        # A patience of 10 minutes: the count is not stopped for want of asks while the
        # test looks for it, only by the server's death.
        server = Server(atlas, "--pi-patience", "600")
        found = None
        try:
            found = counting_child(server)
            assert found, f"no zemtar pi child of the server in 120 s: {children(server.proc.pid)}"
            pid, started = found
            os.kill(server.proc.pid, signal.SIGKILL)
            killed = time.monotonic()
            gone = until(lambda: not alive(pid, started), 10, 0.01)
            took = time.monotonic() - killed
            assert server.proc.wait(timeout=30) == -signal.SIGKILL
            print(f"the child {pid} gone {took * 1000:.0f} ms after SIGKILL of the server")
            assert gone, f"zemtar pi (pid {pid}) still runs 10 s after its server was killed"
        finally:
            if server.proc.poll() is None:
                server.proc.kill()
                server.proc.wait()
            if found and alive(*found):
                os.kill(found[0], signal.SIGKILL)  # a count left behind would run for minutes
