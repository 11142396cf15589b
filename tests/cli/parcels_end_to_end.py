#!/usr/bin/env python3
"""The parcel list's subcommands run as child processes against the tracking-site simulator.

usage: parcels_end_to_end.py --cli PATH --simulator PATH [--wine WINE_RUN]

With --wine the program is the Windows build and runs through scripts/wine-run: its text output
is in the console's code page (GBK under the Chinese locale) with CR LF line ends, JSON and CSV
are UTF-8, and paths are given to it as Z: paths.
"""

import argparse
import csv
import io
import json
import os
import pty
import select
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import cli_end_to_end as base

ARGS = None
TIMEOUT = 180
WINE = "--wine" in sys.argv
COMMAND_WORDS = ["add", "remove", "list", "refresh", "watch", "history"]
RESULT_LINES = base.RESULT_LINES


def program_path(path):
    """A path of this machine as the program takes it."""
    return "Z:" + path.replace("/", "\\") if ARGS.wine else path


def text(output):
    return output.decode("gbk" if ARGS.wine else "utf-8").replace("\r\n", "\n")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def json_lines(output):
    return [json.loads(line) for line in output.decode("utf-8").splitlines() if line.strip()]


class ListTest(unittest.TestCase):
    """A fresh list for every test, and the simulator of the class."""

    sim_options = ()

    @classmethod
    def setUpClass(cls):
        cls.sim = base.Simulator(*cls.sim_options)

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="eq-parcels-e2e-")
        self.db = os.path.join(self.dir, "parcels.db")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def command(self, *args, host=None):
        return base.command("--db", program_path(self.db), "--host", host or self.sim.host, *args)

    def run_list(self, *args, stdin=b"", host=None, env=None):
        """(status, stdout bytes, stderr text) of one run without a terminal."""
        done = subprocess.run(self.command(*args, host=host), input=stdin, capture_output=True,
                              timeout=TIMEOUT, start_new_session=True,
                              env=None if env is None else {**os.environ, **env})
        return done.returncode, done.stdout, done.stderr.decode("gbk" if ARGS.wine else "utf-8",
                                                                 "replace")

    def ok(self, *args, **kwargs):
        status, out, err = self.run_list(*args, **kwargs)
        self.assertEqual(status, 0, (args, out, err))
        return out, err

    def parcels(self):
        return json_lines(self.ok("list", "--all", "--json")[0])

    def events(self):
        """{(courier, number): [lines]} straight from the file."""
        with sqlite3.connect(self.db) as db:
            rows = db.execute("SELECT courier, number, line FROM events JOIN parcels "
                              "ON parcels.id = parcel_id ORDER BY events.id").fetchall()
        found = {}
        for courier, number, line in rows:
            found.setdefault((courier, number), []).append(line)
        return found


class Commands(ListTest):
    def test_a_session_of_add_list_history_and_remove(self):
        out, _ = self.ok("add", "圆通", "1234567890", "0000000000", "--title", "生日礼物")
        self.assertEqual(text(out),
                         "added 圆通 (yuantong) 1234567890  生日礼物: delivered, "
                         "2013-01-30 15:42已签收，签收人：本人\n"
                         "added 圆通 (yuantong) 0000000000  生日礼物: pending, no record yet\n")
        # Already there: said, and nothing changes, not even the title.
        out, _ = self.ok("add", "yuantong", "1234567890", "--title", "other")
        self.assertEqual(text(out), "already on the list: 圆通 (yuantong) 1234567890  生日礼物\n")

        listed = self.parcels()
        self.assertEqual([(p["number"], p["state"], p["title"]) for p in listed],
                         [("1234567890", "delivered", "生日礼物"), ("0000000000", "pending", "生日礼物")])
        delivered = listed[0]
        self.assertEqual((delivered["courier"], delivered["name"]), ("yuantong", "圆通"))
        self.assertEqual(delivered["latest"], RESULT_LINES[-1])
        self.assertEqual(delivered["latest_time"], "2013-01-30 15:42")
        self.assertEqual(delivered["check"], "result")
        self.assertRegex(delivered["checked"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(listed[1]["check"], "no-record")
        self.assertIsNone(listed[1]["changed"])
        self.assertIsNone(listed[1]["latest"])

        # Delivered parcels only with --all.
        shown = text(self.ok("list")[0]).splitlines()
        self.assertEqual(len(shown), 2)
        self.assertEqual(shown[0].split(), ["TITLE", "COURIER", "NUMBER", "STATE", "LATEST",
                                            "CHECKED", "CHANGED"])
        self.assertIn("0000000000", shown[1])
        self.assertIn("just now", shown[1])

        out, _ = self.ok("history", "1234567890", "--json")
        events = json_lines(out)
        self.assertEqual([e["line"] for e in events], RESULT_LINES)
        self.assertEqual([e["time"] for e in events],
                         ["2013-01-28 16:20", "2013-01-29 08:00", None, "2013-01-30 10:00",
                          "2013-01-30 15:42"])
        self.assertTrue(all(e["seen"] == delivered["changed"] for e in events))
        shown = text(self.ok("history", "1234567890")[0]).splitlines()
        self.assertEqual(shown[0], "圆通 (yuantong) 1234567890  生日礼物: delivered")
        self.assertEqual(shown[1].split(), ["FIRST", "SEEN", "TIME", "EVENT"])
        self.assertTrue(shown[2].endswith("2013-01-28 16:20  上海市浦东新区公司 已收件"), shown[2])
        self.assertTrue(shown[4].endswith("  正在发往 北京"), shown[4])

        out, _ = self.ok("remove", "1234567890")
        self.assertEqual(text(out), "removed 圆通 (yuantong) 1234567890  生日礼物\n")
        status, out, err = self.run_list("history", "1234567890")
        self.assertEqual((status, out), (1, b""))
        self.assertIn("1234567890 is not on the list", err)
        self.assertEqual(self.events(), {})
        status, out, err = self.run_list("remove", "0000000000", "555")
        self.assertEqual(status, 1)
        self.assertIn("removed 圆通 (yuantong) 0000000000", text(out))
        self.assertIn("555 is not on the list", err)

    def test_numbers_from_standard_input(self):
        out, _ = self.ok("add", "shentong", "-", stdin=b"1234567890\n\n  9876543210  \r\n")
        self.assertEqual([p["number"] for p in self.parcels()], ["1234567890", "9876543210"])
        status, _, err = self.run_list("add", "shentong", "-", stdin=b"12\x01\n")
        self.assertEqual(status, 2)
        self.assertIn("control character", err)
        self.assertEqual(len(self.parcels()), 2)

    def test_a_runaway_number_is_refused_without_being_repeated(self):
        huge = b"7" * (50 << 20)
        status, _, err = self.run_list("add", "shentong", "-", stdin=huge + b"\n1\n")
        self.assertEqual(status, 2)
        self.assertIn("line 1 of standard input is longer than 64 bytes; nothing was added", err)
        self.assertLess(len(err), 2000)
        status, _, err = self.run_list("add", "shentong", "1", "7" * 65)
        self.assertEqual(status, 2)
        self.assertIn("number 2 is longer than 64 bytes", err)
        self.assertNotIn("7" * 41, err)
        self.assertEqual(self.parcels(), [])
        self.ok("add", "shentong", "7" * 64, host="127.0.0.1:1")

    def test_options_stand_before_or_after_the_subcommand(self):
        self.ok("add", "ems", "1234567890")
        db = program_path(self.db)
        for args in (["--host", self.sim.host, "--db", db, "list", "--all", "--json"],
                     ["list", "--all", "--json", "--host", self.sim.host, "--db", db],
                     ["--json", "list", "--db=" + db, "--all"]):
            with self.subTest(args=args):
                done = subprocess.run(base.command(*args), capture_output=True, timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(json_lines(done.stdout)[0]["number"], "1234567890")

    def test_wrong_usage_is_status_2_with_one_line(self):
        cases = [["add"], ["add", "ems"], ["add", "nosuchcourier", "1"], ["add", "ems", "1", "-"],
                 ["remove"], ["history"], ["history", "1", "2"], ["list", "ems"],
                 ["list", "--every", "1m"], ["refresh", "--title", "x"], ["list", "--json", "--csv"],
                 ["refresh", "-j", "0"], ["refresh", "-j", "99"], ["watch", "--every", "soon"],
                 ["list", "--frobnicate"], ["add", "ems", "  "]]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = self.run_list(*args)
                self.assertEqual(status, 2, err)
                self.assertEqual(out, b"")
                self.assertEqual(err.count("express-query: "), 1, err)
        status, _, err = self.run_list("list", host="https://example.com")
        self.assertEqual(status, 2)
        self.assertIn("--host", err)
        self.assertFalse(os.path.exists(self.db))

    def test_odd_text_comes_out_intact_in_every_format(self):
        title = "say \"hi\", 'you'\r\nnext line 中文"
        number = "12,\"3\"\n4"
        if not ARGS.wine:  # Wine's command line holds no bytes that are not text
            title += " \xff\xfe \xc0\xaf"
        raw_title = title.encode("utf-8", "surrogateescape") if not ARGS.wine else title.encode()
        self.ok("add", "ems", os.fsdecode(number.encode()), "--title",
                os.fsdecode(raw_title) if not ARGS.wine else title)
        with sqlite3.connect(self.db) as db:
            db.text_factory = bytes
            stored = db.execute("SELECT title, number FROM parcels").fetchone()
        self.assertEqual(stored[0], raw_title)
        self.assertEqual(stored[1], number.encode())

        [parcel] = self.parcels()
        self.assertEqual(parcel["number"], number)
        self.assertEqual(parcel["title"], raw_title.decode("utf-8", "replace"))

        out, _ = self.ok("list", "--csv")
        self.assertTrue(out.startswith(b"courier,name,number,title,"))
        rows = list(csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape"), newline="")))
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[1][2], number)
        self.assertEqual(rows[1][3].encode("utf-8", "surrogateescape"), raw_title)

        # On a terminal's table a line break is no line break, and nothing can steer it.
        shown = text(self.ok("list")[0])
        self.assertEqual(len(shown.splitlines()), 2)
        self.assertIn("say \"hi\", 'you'^M^Jnext line 中文", shown)
        self.assertIn("12,\"3\"^J4", shown)

    def test_a_failed_write_is_said_with_status_4(self):
        self.ok("add", "ems", "1234567890")
        helps = [[word, "--help"] for word in COMMAND_WORDS]
        for args in [["list", "--all"], ["list", "--all", "--json"], ["list", "--all", "--csv"],
                     ["history", "1234567890"]] + helps:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                done = subprocess.run(self.command(*args), stdout=full, stderr=subprocess.PIPE,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertIn(b"write error", done.stderr)

    def test_no_courier_is_named_like_a_subcommand(self):
        status, out, _ = base.run("--list", "--json")
        self.assertEqual(status, 0)
        couriers = json_lines(out)
        self.assertEqual(len(couriers), 26)
        for courier in couriers:
            self.assertFalse({courier["name"], courier["courier"], str(courier["row"])}
                             & set(COMMAND_WORDS), courier)


class OneShotJobs(ListTest):
    def test_several_at_a_time_with_the_output_in_the_order_given(self):
        # The answers come back in another order than they were asked.
        numbers = ["F-DELAY-900-1234567890", "0000000000", "F-DELAY-300-9876543210", "123",
                   "F-DELAY-600-1234567890"]
        status, out, err = base.run("--host", self.sim.host, "--json", "-j", "3", "ems", *numbers)
        self.assertEqual(status, 1, err)
        answers = json_lines(out)
        self.assertEqual([a["number"] for a in answers], numbers)
        self.assertEqual([a["kind"] for a in answers],
                         ["result", "no-record", "result", "wrong-number", "result"])


class Refresh(ListTest):
    def test_refresh_records_new_events_until_delivered(self):
        self.ok("add", "shentong", "F-GROW-1234567890", "--title", "书")
        self.ok("add", "yunda", "F-GROW-9876543210")
        self.assertEqual({p["state"] for p in self.parcels()}, {"picked-up"})

        out, err = self.ok("refresh", "--json")
        changes = {c["number"]: c for c in json_lines(out)}
        self.assertEqual(set(changes), {"F-GROW-1234567890", "F-GROW-9876543210"})
        book = changes["F-GROW-1234567890"]
        self.assertEqual((book["before"], book["state"], book["title"]), ("picked-up", "in-transit", "书"))
        self.assertEqual(book["new"], RESULT_LINES[1:3])
        self.assertIn("checked 2, changed 2, delivered 0, failed 0", err)

        out, err = self.ok("refresh")
        self.assertIn("申通 (shentong) F-GROW-1234567890  书: in-transit -> out-for-delivery\n"
                      + RESULT_LINES[3] + "\n\n", text(out))
        self.assertIn("checked 2, changed 1, delivered 0, failed 0", err)

        out, err = self.ok("refresh")
        self.assertIn("out-for-delivery -> delivered\n" + RESULT_LINES[4] + "\n", text(out))
        self.assertIn("checked 2, changed 1, delivered 1, failed 0", err)
        self.assertEqual(self.events()[("shentong", "F-GROW-1234567890")], RESULT_LINES)

        # Delivered parcels are left alone; nothing new is no change.
        self.sim.get("/__test/log?clear=1")
        out, err = self.ok("refresh")
        self.assertEqual(out, b"")
        self.assertIn("checked 1, changed 0", err)
        log = self.sim.get("/__test/log")
        self.assertNotIn("F-GROW-1234567890", log)
        self.assertIn("F-GROW-9876543210", log)
        self.assertEqual(self.events()[("yunda", "F-GROW-9876543210")],
                         ["2013-02-01 09:15广州市 已揽收", "2013-02-02 21:03快件在途中"])

    def test_a_page_over_the_limit_is_a_failure_and_no_events(self):
        self.ok("add", "ems", "F-LARGE-1-1234567890", host="127.0.0.1:1")
        status, out, err = self.run_list("refresh", "--max-page", "64K")
        self.assertEqual(status, 3, err)
        self.assertEqual(out, b"")
        [parcel] = self.parcels()
        self.assertEqual((parcel["check"], parcel["state"]), ("network-error", "pending"))
        self.assertIn("error", parcel)
        self.assertEqual(self.events(), {})
        self.ok("refresh")
        self.assertEqual(self.events()[("ems", "F-LARGE-1-1234567890")], RESULT_LINES)

    def test_complaints_and_failures_are_checks_never_events(self):
        self.ok("add", "ems", "1234567890")
        self.run_list("add", "ems", "0000000000", "123", "F-EMPTY-1", "CHANGED")
        self.sim.get("/__test/log?clear=1")
        status, out, err = self.run_list("refresh", "-j", "2")
        self.assertEqual(status, 3, err)  # a failure wins over a complaint
        self.assertEqual(out, b"")
        self.assertIn("checked 4, changed 0, delivered 0, failed 2", err)
        self.assertIn("EMS (ems) F-EMPTY-1: no answer from the site (empty answer), after a second try", err)
        # Failures are asked twice, complaints once.
        log = [line for line in self.sim.get("/__test/log").splitlines() if line.startswith("GET")]
        self.assertEqual(sum("postid=F-EMPTY-1&" in line for line in log), 2)
        self.assertEqual(sum("postid=CHANGED&" in line for line in log), 2)
        self.assertEqual(sum("postid=123&" in line for line in log), 1)
        checks = {p["number"]: p["check"] for p in self.parcels()}
        self.assertEqual(checks, {"1234567890": "result", "0000000000": "no-record",
                                  "123": "wrong-number", "F-EMPTY-1": "network-error",
                                  "CHANGED": "unknown"})
        self.assertEqual(list(self.events()), [("ems", "1234567890")])

        self.ok("remove", "F-EMPTY-1", "CHANGED")
        status, _, _ = self.run_list("refresh")
        self.assertEqual(status, 1)
        self.ok("remove", "0000000000", "123")
        out, err = self.ok("refresh")
        self.assertIn("checked 0, changed 0, delivered 0, failed 0", err)


class Blocked(ListTest):
    sim_options = ("--block-limit", "3", "--block-window", "600", "--block-seconds", "600")

    def test_a_blocked_round_stops_sending_and_names_the_rest(self):
        # The list is made against another simulator, so that only the refresh counts here.
        other = base.Simulator()
        try:
            for number in ["111", "222", "333", "444", "555", "666"]:
                self.ok("add", "zhongtong", number, host=other.host)
        finally:
            other.stop()
        self.sim.get("/__test/log?clear=1")
        status, out, err = self.run_list("refresh", "-j", "1")
        self.assertEqual(status, 1, err)
        self.assertIn("the site blocked this address (您的IP地址被禁止访问); not checked: "
                      "中通 (zhongtong) 555, 中通 (zhongtong) 666", err)
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 4)
        checks = [p["check"] for p in self.parcels()]
        self.assertEqual(checks, ["no-record"] * 3 + ["blocked"] + ["no-record"] * 2)

    def test_watch_backs_off_while_blocked(self):
        self.run_list("add", "ems", "F-GROW-1234567890")  # the address is blocked by now or soon
        for _ in range(4):
            self.run_list("refresh")
        process = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        try:
            waits = []
            deadline = time.monotonic() + 60
            while len(waits) < 2 and time.monotonic() < deadline:
                line = process.stderr.readline().decode("gbk" if ARGS.wine else "utf-8")
                if line.startswith("backing off: next round in "):
                    waits.append(int(line.split()[-2]))
        finally:
            process.kill()
            process.communicate()
        # 2 s, then 4 s, each moved by up to 5 %.
        self.assertEqual(waits, [2, 4])


class Store(ListTest):
    def refused(self, path, why, *args):
        before = read_bytes(path) if os.path.isfile(path) else None
        done = subprocess.run(base.command("--db", program_path(path), *(args or ["list"])),
                              capture_output=True, timeout=TIMEOUT)
        err = done.stderr.decode("gbk" if ARGS.wine else "utf-8")
        self.assertEqual(done.returncode, 2, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertIn(program_path(path) + ": ", err)
        self.assertIn(why, err)
        if before is not None:
            self.assertEqual(read_bytes(path), before)

    def test_what_is_no_parcel_list_is_refused_and_left_as_it_is(self):
        notes = os.path.join(self.dir, "notes.txt")
        with open(notes, "wb") as f:
            f.write(b"shopping list\n" * 500)
        self.refused(notes, "not an SQLite database")
        self.refused(notes, "not an SQLite database", "add", "ems", "1")

        self.ok("add", "ems", "1")
        db = sqlite3.connect(self.db)
        db.execute("PRAGMA user_version = 99")
        db.close()
        self.refused(self.db, "newer express-query", "refresh")

        other = os.path.join(self.dir, "other.db")
        db = sqlite3.connect(other)
        db.execute("CREATE TABLE recipes (name TEXT)")
        db.commit()
        db.close()
        self.refused(other, "an SQLite database of something else")

        # A real list of some pages, then two of its pages overwritten.
        damaged = os.path.join(self.dir, "damaged.db")
        subprocess.run(base.command("--db", program_path(damaged), "--host", "127.0.0.1:1",
                                    "list"), capture_output=True, timeout=TIMEOUT)
        conn = sqlite3.connect(damaged)
        conn.executemany("INSERT INTO parcels (courier, number, title, added_at) "
                         "VALUES ('ems', ?, ?, 1)", [(str(i), "t" * 300) for i in range(60)])
        conn.commit()
        conn.close()
        data = bytearray(read_bytes(damaged))
        self.assertGreater(len(data), 3 * 4096)
        data[4096:3 * 4096] = b"\xa5" * (2 * 4096)
        with open(damaged, "wb") as f:
            f.write(data)
        self.refused(damaged, "damaged")

        under_a_file = os.path.join(notes, "parcels.db")
        self.refused(under_a_file, "cannot create")

    @unittest.skipIf(WINE, "modes are Linux's")
    def test_a_new_list_is_the_users_alone_in_the_default_place(self):
        data = os.path.join(self.dir, "data")
        done = subprocess.run([ARGS.cli, "--host", self.sim.host, "add", "ems", "1"],
                              capture_output=True, timeout=TIMEOUT,
                              env={**os.environ, "XDG_DATA_HOME": data})
        self.assertEqual(done.returncode, 0, done.stderr)
        path = os.path.join(data, "express-query", "parcels.db")
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        # A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
        done = subprocess.run([ARGS.cli, "list", "--json"], capture_output=True, timeout=TIMEOUT,
                              cwd=self.dir, env={**os.environ, "XDG_DATA_HOME": "data",
                                                 "HOME": os.path.join(self.dir, "home")})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "home", ".local", "share",
                                                    "express-query", "parcels.db")))

    @unittest.skipIf(not WINE, "the Windows place")
    def test_the_default_place_on_windows(self):
        done = subprocess.run([ARGS.wine, "cmd", "/c", "echo %LOCALAPPDATA%"], capture_output=True,
                              timeout=TIMEOUT)
        local = base.windows_path(done.stdout.decode("gbk").strip())
        place = os.path.join(local, "ExpressQuery")
        shutil.rmtree(place, ignore_errors=True)
        try:
            done = subprocess.run(base.command("--host", self.sim.host, "add", "ems", "1"),
                                  capture_output=True, timeout=TIMEOUT)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(os.path.exists(os.path.join(place, "parcels.db")), place)
        finally:
            shutil.rmtree(place, ignore_errors=True)

    def test_two_refreshes_at_once_corrupt_nothing_and_duplicate_nothing(self):
        couriers = ["ems", "yuantong", "yunda", "shentong", "shunfeng", "zhongtong", "tiantian",
                    "suer", "zhaijisong", "jixianda"]
        for courier in couriers:
            self.ok("add", courier, "F-DELAY-100-F-GROW-1234567890", host="127.0.0.1:1")
        for _ in range(3):
            runs = [subprocess.Popen(self.command("refresh", "-j", "3"), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
                    for _ in range(2)]
            for process in runs:
                process.communicate(timeout=TIMEOUT)
                self.assertIn(process.returncode, (0,))
        events = self.events()
        for courier in couriers:
            # Six queries of four growing pages: every event once, in the page's order.
            self.assertEqual(events[(courier, "F-DELAY-100-F-GROW-1234567890")], RESULT_LINES)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")

    @unittest.skipIf(WINE, "a Linux process to kill")
    def test_a_refresh_killed_midway_keeps_what_it_had_recorded(self):
        couriers = ["ems", "yuantong", "yunda", "shentong", "shunfeng", "zhongtong", "tiantian",
                    "suer", "zhaijisong", "jixianda", "quanjitong", "quanyikuaidi"]
        for courier in couriers:
            self.ok("add", courier, "F-DELAY-400-1234567890", host="127.0.0.1:1")
        process = subprocess.Popen(self.command("refresh", "-j", "2"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(1.5)
        process.kill()
        process.communicate()
        delivered = {p["courier"] for p in self.parcels() if p["state"] == "delivered"}
        self.assertTrue(0 < len(delivered) < len(couriers), delivered)
        for key, lines in self.events().items():
            self.assertEqual(lines, RESULT_LINES, key)
        out, err = self.ok("refresh", "-j", "4")
        self.assertIn("delivered %d" % (len(couriers) - len(delivered)), err)
        self.assertEqual({p["state"] for p in self.parcels()}, {"delivered"})


class Watch(ListTest):
    def test_watch_goes_on_until_every_parcel_is_delivered(self):
        self.ok("add", "ems", "F-GROW-1234567890", "--title", "a $(touch pwned) `x` ; & | title")
        self.ok("add", "yunda", "F-GROW-1234567890")
        record = os.path.join(self.dir, "changes")
        if ARGS.wine:
            hook = ("echo !EQ_COURIER!^|!EQ_NUMBER!^|!EQ_STATE!^|!EQ_PREVIOUS_STATE!^|!EQ_TITLE!>>"
                    + program_path(record))
        else:
            hook = ('printf "%s|%s|%s|%s|%s|%s\\n" "$EQ_COURIER" "$EQ_NUMBER" "$EQ_STATE" '
                    '"$EQ_PREVIOUS_STATE" "$EQ_TITLE" "$(printf %s "$EQ_NEW_LINES" | wc -l)" >> '
                    + record)
        process = subprocess.Popen(self.command("watch", "--every", "1s", "--json", "--on-change",
                                                hook),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                   start_new_session=True)
        out, err = process.communicate(timeout=TIMEOUT)
        err = text(err)
        self.assertEqual(process.returncode, 0, err)
        self.assertTrue(err.endswith("every parcel is delivered\n"), err)
        self.assertIn("next round in 1 s", err)
        changes = json_lines(out)
        self.assertEqual([c["state"] for c in changes if c["courier"] == "ems"],
                         ["in-transit", "out-for-delivery", "delivered"])
        self.assertEqual([c["state"] for c in changes if c["courier"] == "yunda"],
                         ["in-transit", "out-for-delivery", "delivered"])
        with open(record, "rb") as f:
            calls = [c.rstrip() for c in f.read().decode("gbk" if ARGS.wine else "utf-8").splitlines()]
        self.assertEqual(len(calls), 6, calls)
        self.assertIn("yunda|F-GROW-1234567890|in-transit|picked-up|", calls[0] + calls[1])
        titled = [c for c in calls if c.startswith("ems|")]
        self.assertTrue(all("a $(touch pwned) `x` ; & | title" in c for c in titled), titled)
        if not ARGS.wine:
            self.assertEqual(titled[0].split("|")[-1], "1")  # two new lines: one line break
        self.assertFalse(os.path.exists(os.path.join(self.dir, "pwned")))
        self.assertEqual(self.events()[("ems", "F-GROW-1234567890")], RESULT_LINES)

    @unittest.skipIf(WINE, "signals are Linux's")
    def test_ctrl_c_and_sigterm_end_it_cleanly(self):
        self.ok("add", "ems", "F-DELAY-1500-1234567890", host="127.0.0.1:1")
        self.ok("add", "yunda", "0000000000", host="127.0.0.1:1")
        for signal_number, pause in [(signal.SIGTERM, 0.5), (signal.SIGINT, 4.0)]:
            with self.subTest(signal=signal_number):
                process = subprocess.Popen(self.command("watch", "--every", "1h"),
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           start_new_session=True)
                time.sleep(pause)  # in the middle of a round, then waiting for the next
                process.send_signal(signal_number)
                started = time.monotonic()
                out, err = process.communicate(timeout=TIMEOUT)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(process.returncode, 0, err)
                self.assertTrue(err.decode().endswith("stopped\n"), err)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        # The round cut short by SIGTERM recorded nothing half; the later one all of it.
        self.assertEqual(self.events()[("ems", "F-DELAY-1500-1234567890")], RESULT_LINES)

    def test_a_watch_and_a_manual_refresh_at_once(self):
        for courier in ["ems", "yunda", "shentong", "zhongtong"]:
            self.ok("add", courier, "F-DELAY-150-F-GROW-1234567890", host="127.0.0.1:1")
        watch = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            for _ in range(3):
                status, _, err = self.run_list("refresh")
                self.assertIn(status, (0,), err)
            watch.communicate(timeout=TIMEOUT)
            self.assertEqual(watch.returncode, 0)
        finally:
            if watch.poll() is None:
                watch.kill()
                watch.communicate()
        for key, lines in self.events().items():
            self.assertEqual(lines, RESULT_LINES, key)


class StoreFailures(ListTest):
    """The store fails while a round runs: the round ends in order, in one line. Each test has
    couriers of its own, since the simulator counts F-GROW's queries for the whole class."""

    def hold_write_lock(self):
        """Another process's write lock on the list, as a stopped writer would hold it."""
        holder = sqlite3.connect(self.db, isolation_level=None)
        holder.execute("BEGIN IMMEDIATE")
        return holder

    @unittest.skipIf(WINE, "the lock holder is a Linux process: Wine keeps Windows locks apart")
    def test_a_lock_held_past_the_busy_time_out_ends_refresh_with_status_2(self):
        self.ok("add", "ems", "F-GROW-1234567890")
        self.ok("add", "yunda", "F-GROW-1234567890")
        holder = self.hold_write_lock()
        try:
            status, out, err = self.run_list("refresh")
        finally:
            holder.close()
        self.assertEqual(status, 2, err)
        self.assertNotIn("terminate", err)
        self.assertIn(self.db + ": the database stayed locked by another process", err)
        self.assertIn("not recorded: EMS (ems) F-GROW-1234567890, 韵达 (yunda) F-GROW-1234567890",
                      err)
        self.assertEqual(out, b"")
        # What the first lookups recorded stays, and the next refresh takes it up again.
        self.assertEqual([len(lines) for lines in self.events().values()], [1, 1])
        self.ok("refresh")
        # The third page: three paragraphs, one of them two lines.
        self.assertEqual([len(lines) for lines in self.events().values()], [4, 4])

    @unittest.skipIf(WINE, "the lock holder is a Linux process: Wine keeps Windows locks apart")
    def test_watch_says_a_lock_once_and_goes_on(self):
        self.ok("add", "shentong", "F-GROW-1234567890")
        holder = self.hold_write_lock()
        watch = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            # Two rounds meet the lock; then it goes.
            said = b""
            while said.count(b"\nchecked ") + said.startswith(b"checked ") < 2:
                line = watch.stderr.readline()
                self.assertNotEqual(line, b"", said)
                said += line
            holder.close()
            out, err = watch.communicate(timeout=TIMEOUT)
        finally:
            if watch.poll() is None:
                watch.kill()
                watch.communicate()
        err = (said + err).decode()
        self.assertEqual(watch.returncode, 0, err)
        self.assertEqual(err.count("stayed locked by another process; the next round tries again"),
                         1, err)
        self.assertTrue(err.endswith("every parcel is delivered\n"), err)
        self.assertEqual(self.events()[("shentong", "F-GROW-1234567890")], RESULT_LINES)

    @unittest.skipIf(WINE or os.geteuid() != 0 or not shutil.which("setpriv"),
                     "a user who cannot write the list: root drops to nobody with setpriv")
    def test_a_list_that_cannot_be_written_ends_refresh_and_watch_in_one_line(self):
        self.ok("add", "zhongtong", "F-GROW-1234567890")
        os.chmod(self.dir, 0o755)
        os.chmod(self.db, 0o644)
        before = read_bytes(self.db)
        for command in (["refresh"], ["watch", "--every", "1s"]):
            with self.subTest(command=command[0]):
                done = subprocess.run(
                    ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                    + self.command(*command), capture_output=True, timeout=TIMEOUT)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 2, err)
                self.assertNotIn("terminate", err)
                self.assertIn(self.db + ": ", err)
                self.assertEqual(read_bytes(self.db), before)


class DomesticPost(ListTest):
    def test_without_a_terminal_it_is_skipped_with_one_line(self):
        self.ok("add", "邮政国内", "1234567890")
        self.ok("add", "ems", "9876543210")
        status, out, err = self.run_list("refresh")
        self.assertEqual(status, 1, err)
        self.assertIn("not checked: 邮政国内 (youzhengguonei) 1234567890: domestic post needs a "
                      "captcha code for every query, typed on a terminal, and there is none", err)
        self.assertEqual([p["check"] for p in self.parcels()], [None, "result"])

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_refresh_asks_the_code_on_a_terminal(self):
        self.ok("add", "youzhengguonei", "1234567890", "9876543210")
        status, shown = self.on_terminal(self.command("refresh"))
        self.assertEqual(status, 0, shown)
        self.assertEqual(shown.count("captcha code: "), 2)
        self.assertIn("邮政国内 (youzhengguonei) 9876543210: pending -> in-transit", shown)
        self.assertEqual({p["state"] for p in self.parcels()}, {"delivered", "in-transit"})

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_the_image_download_keeps_to_the_limits(self):
        self.ok("add", "youzhengguonei", "1234567890")
        self.sim.get("/__test/image-delay?ms=8000")
        _, shown = self.on_terminal(self.command("refresh", "--timeout", "1"))
        self.assertIn("express-query: 邮政国内 (youzhengguonei) 1234567890: timed out", shown)
        # The round's retry asks again with a fresh image, which comes at once.
        self.assertLess(shown.index("timed out"), shown.index("captcha code: "))

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_ctrl_c_at_a_captcha_prompt_of_watch_removes_the_image(self):
        self.ok("add", "youzhengguonei", "1234567890")
        pid, fd = pty.fork()
        if pid == 0:
            argv = self.command("watch")
            os.execv(argv[0], argv)
        shown = b""
        try:
            deadline = time.monotonic() + TIMEOUT
            while b"captcha code: " not in shown and time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], 1)
                if ready:
                    shown += os.read(fd, 65536)
            path = shown.decode().split("captcha image for 1234567890: ", 1)[1].split("\r\n")[0]
            self.assertTrue(os.path.exists(path))
            os.kill(pid, signal.SIGINT)
            _, status = os.waitpid(pid, 0)
        finally:
            os.close(fd)
        self.assertTrue(os.WIFSIGNALED(status), status)
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertFalse(os.path.exists(path), path)

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_the_list_is_cut_to_the_terminal(self):
        self.ok("add", "ems", "1234567890", "--title", "一个很长很长很长很长的标题" * 3)
        _, shown = self.on_terminal(self.command("list", "--all"), columns=80)
        lines = shown.splitlines()
        self.assertEqual(len(lines), 2, shown)
        widths = [sum(2 if ord(c) > 0x2e7f else 1 for c in line) for line in lines]
        self.assertTrue(all(w <= 80 for w in widths), widths)
        self.assertIn("...", lines[1])

    def on_terminal(self, argv, columns=120):
        """Runs the program on a pty, typing each code when asked; returns status and output."""
        return base.run_on_terminal(argv, self.sim, {"COLUMNS": str(columns)})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine")
    ARGS, rest = parser.parse_known_args()
    base.ARGS = ARGS
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
