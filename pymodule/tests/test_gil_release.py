"""A large copy out of a mapping lets other Python threads run meanwhile."""

import sys
import threading
import time

import velmontVlmodelMemory as vm
from safetensors_files import write


def test_other_threads_run_during_a_large_copy(tmp_path):
    path = write(tmp_path / "big.pt", bytes(64 << 20))
    stamps, go, stop = [], threading.Event(), threading.Event()

    def spin():
        go.wait()
        while not stop.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0)  # hands the GIL straight back

    # With a long switch interval the spinning thread never takes the GIL from this one; it
    # can only run while this thread has released it.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    thread = threading.Thread(target=spin)
    thread.start()
    try:
        with vm._open_payload(path) as payload:
            ran_during = False
            for _ in range(5):  # the spinning thread may not be scheduled within one copy
                stamps.clear()
                go.set()
                started = time.perf_counter()
                copy = payload[:]
                ended = time.perf_counter()
                go.clear()
                assert len(copy) == 64 << 20
                ran_during = any(started < stamp < ended for stamp in stamps)
                if ran_during:
                    break
    finally:
        stop.set()
        go.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert ran_during
