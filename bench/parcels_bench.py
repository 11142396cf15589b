#!/usr/bin/env python3
"""The parcel list's speed, measured in one run against the simulator (nothing of it is asserted).

usage: bench/parcels_bench.py [--build build/native] [--parcels 200] [--delay 200] [--jobs 8]
                              [--list-parcels 10000] [--events 10] [--only list|refresh|pace]
                              [--pace 19/min]

refresh: a list of PARCELS parcels whose numbers (F-DELAY-<delay>-...) the simulator answers after
DELAY ms, refreshed with -j JOBS; beside it the ideal (parcels / jobs x delay) and `xargs -P JOBS
curl` over the same URLs, best of three rounds each.

list: a store of LIST_PARCELS parcels with EVENTS events each, written straight into a file the
program made; `list --all` (the table), `--json` and `--csv` into /dev/null, best of five, with
the peak resident memory of the process, beside the same for a tenth of the parcels.

pace: `refresh --all` of PARCELS parcels against a simulator that blocks an address above 20
queries a minute (for 30 min), at --pace PACE (default 19/min), beside the least time that 20 a
minute allow; the blocks it met. Only when named: it takes some 11 minutes.

list --all --json beside `sqlite3 -json FILE 'select * from parcels'`, in turn, median of ten.

open: what a command pays before it reads a row, on the same stores: the checks of every page
(`PRAGMA quick_check` and `integrity_check`, through Python's sqlite3 on the same file), which a
command makes only when the file changed since its last clean check; `history` of one number on
the file unchanged, and just changed.
"""

import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse

SUB = "%B2%E9%D1%AF"  # 查询 in GBK, as the tracker sends it
LINES = ["2013-01-28 16:20上海市浦东新区公司 已收件", "2013-01-29 08:00快件已到达 上海转运中心",
         "正在发往 北京", "2013-01-30 10:00北京市朝阳区公司 派件中"]


class Simulator:
    def __init__(self, binary):
        self.process = subprocess.Popen([binary, "--port", "0", "--max-seconds", "3600"],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.host = self.process.stdout.readline().decode().split()[-1]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def timed(command, **kwargs):
    started = time.perf_counter()
    subprocess.run(command, check=False, **kwargs)
    return time.perf_counter() - started


def peak_rss_kib(command):
    """Peak resident set of one run, from a fresh child's rusage."""
    code = ("import resource, subprocess, sys; "
            "subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.run([sys.executable, "-c", code, *command], capture_output=True,
                              check=True).stdout)


def refresh_bench(cli, simulator, args, work):
    numbers = ["F-DELAY-%d-P%04d" % (args.delay, i) for i in range(args.parcels)]
    results = {"refresh": [], "xargs curl": []}
    for _ in range(3):
        sim = Simulator(simulator)
        try:
            db = os.path.join(work, "refresh-%d.db" % len(results["refresh"]))
            # The list is made against a closed port, so that only the refresh meets the site.
            subprocess.run([cli, "--db", db, "--host", "127.0.0.1:1", "add", "-j", "32", "--pace",
                            "6000/min", "ems", *numbers], capture_output=True, check=True)
            # A pace that the local site's speed, not the pace, bounds.
            results["refresh"].append(timed(
                [cli, "--db", db, "--host", sim.host, "refresh", "--all", "-j", str(args.jobs),
                 "--pace", "6000/min"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            urls = "".join("http://%s/wap_result.jsp?rand=%d&id=ems&fromWeb=null&postid=%s&sub=%s\n"
                           % (sim.host, i % 10000, urllib.parse.quote(n, safe=""), SUB)
                           for i, n in enumerate(numbers))
            results["xargs curl"].append(timed(
                ["xargs", "-P", str(args.jobs), "-n", "1", "curl", "-s", "-o", "/dev/null"],
                input=urls.encode(), stdout=subprocess.DEVNULL))
        finally:
            sim.stop()
    ideal = args.parcels / args.jobs * args.delay / 1000
    best = {name: min(times) for name, times in results.items()}
    print("refresh of %d parcels, %d ms each, -j %d (best of 3)" % (args.parcels, args.delay,
                                                                    args.jobs))
    print("  %-12s %8s %10s %14s" % ("", "seconds", "x ideal", "x xargs curl"))
    print("  %-12s %8.2f %10.3f %14s" % ("ideal", ideal, 1.0, ""))
    for name in ["refresh", "xargs curl"]:
        print("  %-12s %8.2f %10.3f %14.3f" % (name, best[name], best[name] / ideal,
                                                best[name] / best["xargs curl"]))


def make_store(cli, path, parcels, events):
    subprocess.run([cli, "--db", path, "list"], capture_output=True, check=True)
    db = sqlite3.connect(path)
    now = int(time.time())
    with db:
        db.executemany(
            "INSERT INTO parcels (id, courier, number, title, state, latest, added_at, checked_at,"
            " check_kind, changed_at) VALUES (?, 'yuantong', ?, ?, 'out-for-delivery', ?, ?, ?,"
            " 'result', ?)",
            [(i + 1, "YT%010d" % i, "生日礼物 %d" % i, LINES[-1], now - 86400, now - 300, now - 3600)
             for i in range(parcels)])
        db.executemany(
            "INSERT INTO events (parcel_id, line, occurrence, seen_at) VALUES (?, ?, 1, ?)",
            [(i + 1, "%s 第%d站" % (LINES[e % len(LINES)], e), now - 86400 + e * 60)
             for i in range(parcels) for e in range(events)])
    db.close()


def check_seconds(path, pragma):
    """One check on a fresh connection, as a command's first look at a changed file makes it."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        started = time.perf_counter()
        db.execute("PRAGMA %s(1)" % pragma).fetchall()
        return time.perf_counter() - started
    finally:
        db.close()


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def settle(cli, path):
    """The store as it stands once it has been still a while and a command has found it sound:
    the check of every page is not made again until the file changes."""
    old = time.time() - 60
    os.utime(path, (old, old))
    subprocess.run([cli, "--db", path, "list"], capture_output=True, check=True)


def list_bench(cli, args, work):
    print("list of a store with %d events per parcel (best of 5; peak resident memory)"
          % args.events)
    print("  %-8s %-10s %8s %10s" % ("parcels", "output", "ms", "peak MiB"))
    sizes = [args.list_parcels // 10, args.list_parcels]
    for parcels in sizes:
        path = os.path.join(work, "list-%d.db" % parcels)
        make_store(cli, path, parcels, args.events)
        settle(cli, path)
        for output in [[], ["--json"], ["--csv"]]:
            command = [cli, "--db", path, "list", "--all", *output]
            times = [timed(command, stdout=subprocess.DEVNULL) for _ in range(5)]
            print("  %-8d %-10s %8.1f %10.1f" % (parcels, " ".join(output) or "table",
                                                 min(times) * 1000,
                                                 peak_rss_kib(command) / 1024))
    print()
    print("list --all --json beside `sqlite3 -json FILE 'select * from parcels'` (median of 10, "
          "in turn)")
    print("  %-8s %12s %12s %8s" % ("parcels", "list ms", "sqlite3 ms", "ratio"))
    for parcels in sizes:
        path = os.path.join(work, "list-%d.db" % parcels)
        ours, theirs = [], []
        for _ in range(10):
            ours.append(timed([cli, "--db", path, "list", "--all", "--json"],
                              stdout=subprocess.DEVNULL))
            theirs.append(timed(["sqlite3", "-json", path, "select * from parcels"],
                                stdout=subprocess.DEVNULL))
        print("  %-8d %12.1f %12.1f %8.2f" % (parcels, median(ours) * 1000,
                                               median(theirs) * 1000, median(ours) / median(theirs)))
    print()
    print("open: the checks of every page, paid once the file has changed, and history of one "
          "number, unchanged and changed (best of 5; SQLite %s)" % sqlite3.sqlite_version)
    print("  %-8s %9s %10s %14s %14s %14s" % ("parcels", "file MiB", "quick ms", "integrity ms",
                                               "history ms", "changed ms"))
    for parcels in sizes:
        path = os.path.join(work, "list-%d.db" % parcels)
        quick = min(check_seconds(path, "quick_check") for _ in range(5))
        full = min(check_seconds(path, "integrity_check") for _ in range(5))
        history = [cli, "--db", path, "history", "YT%010d" % (parcels // 2)]
        unchanged = min(timed(history, stdout=subprocess.DEVNULL) for _ in range(5))
        changed = []
        for _ in range(5):
            os.utime(path)  # as another program's write would leave it
            changed.append(timed(history, stdout=subprocess.DEVNULL))
        settle(cli, path)
        print("  %-8d %9.1f %10.1f %14.1f %14.1f %14.1f" % (
            parcels, os.path.getsize(path) / 2**20, quick * 1000, full * 1000, unchanged * 1000,
            min(changed) * 1000))


def pace_bench(cli, simulator, args, work):
    """`refresh --all` against a site that blocks above 20 queries a minute."""
    numbers = ["P%04d" % i for i in range(args.parcels)]
    db = os.path.join(work, "pace.db")
    subprocess.run([cli, "--db", db, "--host", "127.0.0.1:1", "add", "-j", "32", "--pace", "6000/min",
                    "ems", *numbers], capture_output=True, check=True)
    process = subprocess.Popen([simulator, "--port", "0", "--max-seconds", "7200", "--block-limit",
                                "20", "--block-window", "60", "--block-seconds", "1800"],
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    host = process.stdout.readline().decode().split()[-1]
    try:
        started = time.perf_counter()
        done = subprocess.run([cli, "--db", db, "--host", host, "refresh", "--all", "-j", "4",
                               "--pace", args.pace], capture_output=True)
        seconds = time.perf_counter() - started
    finally:
        process.terminate()
        process.wait()
    err = done.stderr.decode()
    blocks = err.count("the site blocked this address")
    least = args.parcels / 20 * 60
    print("refresh --all of %d parcels at --pace %s, the site blocking above 20 a minute"
          % (args.parcels, args.pace))
    print("  %-34s %8.1f s" % ("least time 20 a minute allow", least))
    print("  %-34s %8.1f s  (x %.3f)" % ("refresh --all", seconds, seconds / least))
    print("  %-34s %8d" % ("blocks met", blocks))
    print("  %-34s %s" % ("summary", err.strip().splitlines()[-1] if err.strip() else ""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(root, "build", "native"))
    parser.add_argument("--parcels", type=int, default=200)
    parser.add_argument("--delay", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--list-parcels", type=int, default=10000)
    parser.add_argument("--events", type=int, default=10)
    parser.add_argument("--pace", default="19/min", help="the pace of the pace benchmark")
    parser.add_argument("--only", choices=["refresh", "list", "pace"],
                        help="one benchmark; pace (some 11 minutes) runs only when named")
    args = parser.parse_args()
    cli = os.path.join(args.build, "src", "cli", "express-query")
    simulator = os.path.join(args.build, "simulator", "tracking_simulator")
    work = tempfile.mkdtemp(prefix="eq-parcels-bench-")
    try:
        if args.only == "pace":
            pace_bench(cli, simulator, args, work)
            return
        if args.only != "list":
            refresh_bench(cli, simulator, args, work)
            print()
        if args.only != "refresh":
            list_bench(cli, args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
