"""Measures the shipped program against the stand-in peers, each figure beside its floor or its small case."""
import argparse
import gc
import os

from bench.guests import guests, lookups
from bench.idle import idle
from bench.postings import flow, postings, receipts
from bench.table import HEADER

SUBJECTS = {subject.__name__: subject for subject in (postings, receipts, guests, lookups, flow, idle)}


def parse_options():
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__)
    parser.add_argument("subjects", nargs="*", metavar="SUBJECT", help=f"{', '.join(SUBJECTS)} (default: all)")
    parser.add_argument("--rounds", type=int, default=5, help="a time is the median of that many (default: 5)")
    options = parser.parse_args()
    if options.rounds < 1 or not set(options.subjects) <= set(SUBJECTS):
        parser.error("unknown subject, or no rounds")
    return options


def main():
    options = parse_options()
    # The stand-ins keep every request, and a collection would walk them all in the middle of a large case.
    gc.disable()
    print(f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}, synchronous FULL\n\n{HEADER}")
    for name in options.subjects or SUBJECTS:
        print(*SUBJECTS[name](options.rounds), sep="\n")
        gc.collect()
    print(f"\nload {os.getloadavg()[0]:.1f}")


main()
