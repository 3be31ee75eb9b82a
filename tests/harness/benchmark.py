"""The benchmarks' short mode: the test suite runs every benchmark once with
TOVI_BENCH_SHORT=1, each step with one round of each figure, so that a benchmark that no
longer runs fails the suite. Its figures then mean nothing and nothing is asserted on them."""

import os

SHORT = os.environ.get("TOVI_BENCH_SHORT") == "1"


def rounds(full, short=1):
    """`full` normally, `short` in the short mode."""
    return short if SHORT else full
