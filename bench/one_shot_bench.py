#!/usr/bin/env python3
"""The one-shot query's cost beside curl's for the same page (nothing of it is asserted).

usage: bench/one_shot_bench.py --cli PATH --simulator PATH [--pairs 20] [--number 1234567890]

Against the simulator, each pair runs `express-query --host HOST ems NUMBER` and then
`curl -s -o /dev/null URL` for the URL the tracker sends, both as whole processes with their
output thrown away, timed from start to exit. The pairs are printed, then the medians and their
ratio. A first pair, not counted, warms the caches.
"""

import argparse
import statistics
import subprocess
import time

SUB = "%B2%E9%D1%AF"  # 查询 in GBK, as the tracker sends it


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--pairs", type=int, default=20)
    parser.add_argument("--number", default="1234567890")
    args = parser.parse_args()
    sim = subprocess.Popen([args.simulator, "--port", "0", "--max-seconds", "600",
                            "--block-limit", "100000000"],
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        host = sim.stdout.readline().decode().split()[-1]
        tracker = [args.cli, "--host", host, "ems", args.number]
        url = "http://%s/wap_result.jsp?rand=1&id=ems&fromWeb=null&postid=%s&sub=%s" % (
            host, args.number, SUB)
        curl = ["curl", "-s", "--noproxy", "*", "-o", "/dev/null", url]
        timed(tracker)
        timed(curl)
        pairs = [(timed(tracker), timed(curl)) for _ in range(args.pairs)]
    finally:
        sim.terminate()
        sim.wait()
    print("%4s %14s %10s %8s" % ("pair", "express-query", "curl", "ratio"))
    for i, (ours, theirs) in enumerate(pairs, 1):
        print("%4d %11.2f ms %7.2f ms %8.3f" % (i, ours * 1e3, theirs * 1e3, ours / theirs))
    ours = statistics.median(p[0] for p in pairs)
    theirs = statistics.median(p[1] for p in pairs)
    ratios = statistics.median(p[0] / p[1] for p in pairs)
    print("median %9.2f ms %7.2f ms %8.3f (median of the ratios %.3f)" % (
        ours * 1e3, theirs * 1e3, ours / theirs, ratios))


if __name__ == "__main__":
    main()
