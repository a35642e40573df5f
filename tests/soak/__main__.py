"""Runs the program through kills, outages and a full disk, and audits the books."""
import argparse
import random
import shutil
import sys
import tempfile
import time
import traceback
from pathlib import Path

from soak.hotel import Hotel
from soak.mischief import WEIGHTS
from soak.run import Soak


def parse_options():
    parser = argparse.ArgumentParser(prog="scripts/soak", description=__doc__)
    parser.add_argument("--seed", type=int, default=random.randrange(1_000_000), help="by default a new one")
    parser.add_argument("--seconds", type=float, default=60, help="begin no round after that time (default: 60)")
    parser.add_argument("--kills", type=int, default=0, help="but go on until there have been that many")
    parser.add_argument("--without", nargs="+", default=[], metavar="PREFIX",
                        help="leave out the mishaps whose names begin so: " + ", ".join(WEIGHTS))
    options = parser.parse_args()
    if options.kills and "kill".startswith(tuple(options.without)):
        parser.error("--kills needs kills")
    return options


def main():
    options = parse_options()
    print(f"seed {options.seed}")
    began = time.monotonic()
    scratch = Path(tempfile.mkdtemp(prefix="orvan-soak-"))

    def show_round():
        figures = soak.figures()
        kilobytes, threads, descriptors = soak.footprint
        print(f"{time.monotonic() - began:5.0f} s  round {soak.rounds:3}  {figures['receipts']:5} receipts  "
              f"{figures['kills']:4} kills  {kilobytes / 1024:5.1f} MB  {threads} threads  {descriptors} descriptors")

    with Hotel(scratch / "program", options.seed) as hotel:
        soak = Soak(hotel, options.without)
        try:
            soak.run(options.seconds, options.kills, show_round)
        except AssertionError:
            print(hotel.program.tail(40), traceback.format_exc(limit=-1), sep="\n\n")
            print(f"FAILED in round {soak.rounds + 1} of seed {options.seed}; the program's files are in {scratch}")
            return 1

    reports = [(f"reports: {kind}", count) for kind, count in sorted(soak.audit.reports.items())]
    for name, count in [*soak.figures().items(), *sorted(soak.mischief.counts.items()), *reports]:
        print(f"{count:8}  {name}")
    print("passed: every receipt is booked once or reported, and the database is sound")
    shutil.rmtree(scratch)
    return 0


sys.exit(main())
