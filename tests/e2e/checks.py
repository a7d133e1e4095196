"""Failures of the end-to-end tools and the child processes they start."""

import subprocess


class TestFailure(Exception):
    pass


def stop_process(p, grace_seconds=5):
    """Ends a child process, politely first, and reaps it; None or an ended one is left alone."""
    if p is None or p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(grace_seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def check(condition, message):
    if not condition:
        raise TestFailure(message)
