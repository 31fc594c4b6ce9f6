"""Runs programs the way the benchmark measures them: spawned directly (no shell) with
standard input opened on a request file, timed from spawn to reap."""
import os
import signal
import statistics
import tempfile
import threading
import time

ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}


class Run:
    """One finished run: wall seconds (None after a timeout), peak resident bytes, exit code,
    and minor page faults (the program's own, from the rusage of its reaping; under GNU time
    they include GNU time's few hundred)."""

    def __init__(self, seconds, peak_bytes, exit_code, minor_faults=None):
        self.seconds = seconds
        self.peak_bytes = peak_bytes
        self.exit_code = exit_code
        self.minor_faults = minor_faults

    @property
    def timed_out(self):
        return self.seconds is None


def run(argv, stdin_path, stdout_path="/dev/null", timeout=None, memory=False):
    """Runs `argv` once; returns a Run. After `timeout` seconds the program is killed and the
    Run has no time. With `memory`, the program runs under GNU time, which reports its peak
    resident memory (the rusage of a child spawned straight from here would count this
    Python process's memory too, shared until the exec); without it the peak is None."""
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "mem")
        if memory:
            argv = ["/usr/bin/time", "-f", "%M", "-o", report] + list(argv)
        actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
        killed = threading.Event()
        start = time.perf_counter_ns()
        # Its own process group, so that a timeout kills the program under GNU time too.
        group = {"setpgroup": 0} if timeout is not None else {}
        pid = os.posix_spawn(argv[0], list(argv), ENV, file_actions=actions, **group)
        timer = None
        if timeout is not None:
            def kill():
                killed.set()
                os.killpg(pid, signal.SIGKILL)
            timer = threading.Timer(timeout, kill)
            timer.start()
        _, status, usage = os.wait4(pid, 0)
        elapsed = (time.perf_counter_ns() - start) / 1e9
        if timer is not None:
            timer.cancel()
        peak = None
        if memory and not killed.is_set():
            with open(report) as f:
                peak = int(f.read().strip().splitlines()[-1]) * 1024
        if killed.is_set():
            return Run(None, peak, None)
        return Run(elapsed, peak, os.waitstatus_to_exitcode(status), usage.ru_minflt)


def spawn(argv, stdin_path):
    """One run, output discarded; raises when the program fails."""
    r = run(argv, stdin_path)
    if r.exit_code != 0:
        raise RuntimeError(f"{argv} < {stdin_path} exited with {r.exit_code}")
    return r


def spawn_time(argv, stdin_path):
    """Seconds from spawn to reap; raises when the program fails."""
    return spawn(argv, stdin_path).seconds


def alternate(a, b, runs, warmup):
    """Runs the two (argv, stdin) pairs alternately; returns both lists of Runs."""
    ra, rb = [], []
    for i in range(warmup + runs):
        x, y = spawn(*a), spawn(*b)
        if i >= warmup:
            ra.append(x)
            rb.append(y)
    return ra, rb


def median_time(runs):
    """The median wall seconds of a list of Runs."""
    return statistics.median(r.seconds for r in runs)


def median_faults(runs):
    """The median minor page-fault count of a list of Runs."""
    return int(statistics.median(r.minor_faults for r in runs))
