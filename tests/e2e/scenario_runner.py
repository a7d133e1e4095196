"""The command line every scenario script shares: one scenario by name, in
a session of its own, its failure printed with the program's standard error."""

import argparse
import os
import signal
import sys
import time

from checks import TestFailure
from pictures import Expected, Font


def run_scenario(scenarios, make_session, bin_help, standard_error):
    """The command line of a scenario script: runs the scenario named on it
    in a session made by `make_session(args)`; on a failure prints it and
    `standard_error(session)`. Returns the process's exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help=bin_help)
    parser.add_argument("--font", required=True)
    parser.add_argument("--sanitize", default="")
    parser.add_argument("--artifacts", default=None)
    parser.add_argument("scenario", choices=sorted(scenarios))
    args = parser.parse_args()
    args.artifacts = args.artifacts or os.getcwd()
    os.makedirs(args.artifacts, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    font = Font(args.font)
    began = time.monotonic()
    try:
        session = make_session(args)
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        return 1
    try:
        expected = Expected(args, session.work)
        scenarios[args.scenario](session, args, font, expected)
    except TestFailure as failure:
        print("FAILED: %s" % failure)
        if session.game is not None:
            print(standard_error(session))
        return 1
    finally:
        session.close()
    print("%s passed in %.1f s" % (args.scenario, time.monotonic() - began))
    return 0
