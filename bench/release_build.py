"""Builds one target of the checkout in release mode, for the benchmark scripts."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_target(build_dir, target):
    """Configures `build_dir` (Release) and builds `target`; raises when either fails."""
    jobs = str(min(os.cpu_count() or 1, 2))
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", target],
                   check=True, stdout=sys.stderr)
