#!/usr/bin/env python3
"""The parcel list's subcommands run as child processes against the tracking-site simulator.

usage: parcels_end_to_end.py --cli PATH --simulator PATH [--wine WINE_RUN]

With --wine the program is the Windows build and runs through scripts/wine-run: its text output
is in the console's code page (GBK under the Chinese locale) with CR LF line ends, JSON and CSV
are UTF-8, and paths are given to it as Z: paths.
"""

import argparse
import calendar
import contextlib
import csv
import io
import json
import os
import pty
import re
import select
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest

import cli_end_to_end as base

ARGS = None
TIMEOUT = 180
WINE = "--wine" in sys.argv
COMMAND_WORDS = ["add", "remove", "list", "refresh", "watch", "history", "edit"]
RESULT_LINES = base.RESULT_LINES
LIST_HEADINGS = ["TITLE", "COURIER", "NUMBER", "CHECKED", "CHANGED", "STATE", "TIME", "LATEST"]


def program_path(path):
    """A path of this machine as the program takes it."""
    return "Z:" + path.replace("/", "\\") if ARGS.wine else path


# Runs that Wine lost, as (status, command words).
LOST_BY_WINE = []


def lost_by_wine(status, out, err, args=()):
    """Whether Wine lost the run. Under a loaded prefix a program now and then ends with status 1
    before it has written a byte, which the program itself never does: each of its ends with
    status 1 says why on standard error. Such a run is counted, named at the end of the tests,
    and run once more."""
    lost = WINE and status == 1 and not out and not err
    if lost:
        LOST_BY_WINE.append(args)
    return lost


def text(output):
    return output.decode(base.output_encoding()).replace("\r\n", "\n")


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

    # The local site takes queries as fast as they come; a test of the pace gives its own.
    FAST_PACE = ("--pace", "600/min")

    def command(self, *args, host=None):
        pace = self.FAST_PACE if args and args[0] in ("add", "refresh", "watch", "edit") and \
            not any(arg.startswith("--pace") for arg in args) else ()
        return base.command("--db", program_path(self.db), "--host", host or self.sim.host, *args,
                            *pace)

    def run_list(self, *args, stdin=b"", host=None, env=None):
        """(status, stdout bytes, stderr text) of one run without a terminal."""
        for _ in range(2):
            done = subprocess.run(self.command(*args, host=host), input=stdin, capture_output=True,
                                  timeout=TIMEOUT, start_new_session=True,
                                  env=None if env is None else {**os.environ, **env})
            if not lost_by_wine(done.returncode, done.stdout, done.stderr, args):
                break
        return done.returncode, done.stdout, done.stderr.decode(base.output_encoding(),
                                                                 "replace")

    def ok(self, *args, **kwargs):
        status, out, err = self.run_list(*args, **kwargs)
        self.assertEqual(status, 0, (args, out, err))
        return out, err

    def parcels(self):
        return json_lines(self.ok("list", "--all", "--json")[0])

    def make_due(self):
        """Every tracked parcel due now, as if its next check had come: a watch that follows
        at once checks them all."""
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE parcels SET due_at = 0 WHERE due_at IS NOT NULL")

    def watch_until_delivered(self, hook):
        """A watch every second with `hook` on each change, to its end: (changes as JSON,
        standard error)."""
        process = subprocess.Popen(self.command("watch", "--every", "1s", "--json", "--on-change",
                                                hook),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                   start_new_session=True)
        out, err = process.communicate(timeout=TIMEOUT)
        err = text(err)
        self.assertEqual(process.returncode, 0, err)
        self.assertTrue(err.endswith("every parcel is delivered\n"), err)
        return json_lines(out), err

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
        self.assertEqual(shown[0].split(), LIST_HEADINGS)
        self.assertIn("0000000000", shown[1])
        self.assertIn("now", shown[1].split())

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

    def test_numbers_go_on_the_list_as_the_one_shot_form_would_send_them(self):
        # Notepad's byte-order mark is no part of the first number.
        self.ok("add", "yuantong", "-", stdin=b"\xef\xbb\xbf1234567890\r\n")
        self.assertEqual([p["number"] for p in self.parcels()], ["1234567890"])
        self.assertIn("1234567890", text(self.ok("history", "1234567890")[0]))
        # What would go out altered is refused with its position; the rest is added.
        numbers = ["12345\U0001F4E6", "9876543210"]
        if not ARGS.wine:  # Wine's command line holds no bytes that are not text
            numbers.append(os.fsdecode(b"123\xff45"))
        self.sim.get("/__test/log?clear=1")
        status, _, err = self.run_list("add", "ems", *numbers)
        self.assertEqual(status, 2, err)
        self.assertIn("number 1 holds a character that GBK, the site's encoding, lacks; not added", err)
        if not ARGS.wine:
            self.assertIn("number 3 is no UTF-8 text; not added", err)
        self.assertEqual([p["number"] for p in self.parcels()], ["1234567890", "9876543210"])
        self.assertNotIn("%3F", self.sim.get("/__test/log"))

    def test_a_runaway_number_is_refused_without_being_repeated(self):
        huge = b"7" * (50 << 20)
        status, _, err = self.run_list("add", "shentong", "-", stdin=huge + b"\n1\n",
                                       host="127.0.0.1:1")
        self.assertEqual(status, 2)
        self.assertIn("line 1 of standard input is longer than 64 bytes; not added", err)
        self.assertLess(len(err), 2000)
        status, _, err = self.run_list("add", "shentong", "2", "7" * 65, host="127.0.0.1:1")
        self.assertEqual(status, 2)
        self.assertIn("number 2 is longer than 64 bytes; not added", err)
        self.assertNotIn("7" * 41, err)
        # The others go on.
        self.assertEqual([p["number"] for p in self.parcels()], ["1", "2"])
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
                 ["list", "--frobnicate"], ["add", "ems", "  "], ["remove", "ems"], ["edit"],
                 ["edit", "1"], ["edit", "ems", "1", "2", "--title", "x"],
                 ["edit", "1", "--courier", "nosuch"], ["history", "01", "1"], ["remove", "  "]]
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
        # A number with a line break is refused (it would change the request); one with CSV's
        # own marks is not.
        number = "12,\"3\" 4"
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
        self.assertIn("12,\"3\" 4", shown)

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_csv_on_a_terminal_shows_control_characters_in_caret_form(self):
        title = "\x1b]0;owned\x07标题\r\n第二行"
        self.ok("add", "ems", "1234567890", "--title", title)
        status, shown = base.run_on_terminal(self.command("list", "--all", "--csv"), self.sim)
        self.assertEqual(status, 0, shown)
        self.assertNotIn("\x1b", shown)
        self.assertNotIn("\x07", shown)
        self.assertEqual(len(shown.splitlines()), 2, shown)
        self.assertIn(",^[]0;owned^G标题^M^J第二行,", shown)
        # Piped, the text is as it was.
        out, _ = self.ok("list", "--all", "--csv")
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
        self.assertEqual(rows[1][3], title)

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


def columns_of(line):
    """The columns a line takes on a terminal, hanzi two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


class ListLayout(ListTest):
    LONG_TITLE = "一个很长很长很长很长的标题"

    def make_list(self, courier):
        """Three parcels to show and one delivered; `courier` is a fresh one for the F-GROW
        parcel, whose first query shows only its first line."""
        self.ok("add", "圆通", "1234567890", "--title", "生日礼物")
        self.ok("add", "ems", "9876543210", "--title", self.LONG_TITLE)
        self.ok("add", courier, "F-GROW-1234567890")
        self.ok("add", "lianbangkuaidi", "0000000000")  # 联邦快递, wider than COURIER

    def shown_list(self, columns):
        """The list's lines on a terminal `columns` wide, or into a pipe for None."""
        if columns is None:
            out, _ = self.ok("list", env={"COLUMNS": "50"})
            return text(out).splitlines()
        status, shown = base.run_on_terminal(self.command("list"), self.sim,
                                             {"COLUMNS": str(columns)})
        self.assertEqual(status, 0, shown)
        lines = shown.splitlines()
        self.assertTrue(all(columns_of(line) <= columns for line in lines), shown)
        self.assertEqual(lines[-1], "1 delivered not shown: list --all")
        return lines[:-1]

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_a_row_is_a_parcel_one_can_name_at_every_width(self):
        # Titles, event times and long events; two parcels with no title, named by number.
        self.make_list("yuantong")
        numbers = ["9876543210", "F-GROW-1234567890", "0000000000"]
        cases = [
            # columns, the headings shown, the title's beginning, the long event's
            (120, LIST_HEADINGS, self.LONG_TITLE, "上海市浦东新区公..."),
            # The title whole: the event is cut, and the time goes, first.
            (80, ["TITLE", "NUMBER", "STATE", "LATEST"], self.LONG_TITLE, "上海市浦东新区公司..."),
            (50, ["TITLE", "NUMBER", "STATE"], "一个很长很长很长...", None),
            (None, LIST_HEADINGS, self.LONG_TITLE, "上海市浦东新区公司 已收件"),  # a pipe
        ]
        for columns, headings, title, event in cases:
            with self.subTest(columns=columns):
                lines = self.shown_list(columns)
                self.assertEqual(len(lines), 4, lines)
                self.assertEqual(lines[0].split(), headings, lines)
                self.assertTrue(lines[1].startswith(title + " "), lines)
                for line, number in zip(lines[1:], numbers):
                    self.assertIn(number, line)
                self.assertIn("in-transit", lines[1])
                if event:
                    self.assertTrue(lines[2].endswith(event), lines)
        # Once every parcel has a title, its title names it, and its state and event follow.
        self.ok("edit", "F-GROW-1234567890", "--title", "书")
        self.ok("edit", "0000000000", "--title", "鞋")
        cases = [
            (80, ["TITLE", "NUMBER", "STATE", "LATEST"]),
            (50, ["TITLE", "STATE", "LATEST"]),
        ]
        for columns, headings in cases:
            with self.subTest(columns=columns, titled=True):
                lines = self.shown_list(columns)
                self.assertEqual(lines[0].split(), headings, lines)
                self.assertEqual([line.split()[0] for line in lines[2:]], ["书", "鞋"])
                self.assertTrue(lines[1].startswith("一个很长很长"), lines)

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_the_lines_of_add_refresh_and_history_fit_the_terminal(self):
        number = "F-GROW-1234567890"  # of a courier of its own: the simulator counts its queries

        def shown(columns, *args):
            status, shown = base.run_on_terminal(self.command(*args), self.sim,
                                                 {"COLUMNS": str(columns)})
            self.assertEqual(status, 0, shown)
            # The progress line, rubbed out in place, and the summary are standard error's.
            lines = [re.sub(r"^checking \d+/\d+ …\s*", "", line) for line in shown.splitlines()]
            lines = [line for line in lines if line.strip() and not line.startswith("checked ")]
            self.assertTrue(all(columns_of(line) <= columns for line in lines), shown)
            return lines

        # add: one line, cut.
        self.assertEqual(shown(40, "add", "申通", number, "--title", self.LONG_TITLE),
                         ["added 申通 (shentong) F-GROW-12345678..."])
        # refresh: the heading goes on under itself, an event's words under their text.
        self.assertEqual(shown(32, "refresh", number),
                         ["申通 (shentong)", "  F-GROW-1234567890", "  一个很长很长很长很长的标题:",
                          "  picked-up -> in-transit", "2013-01-29 08:00快件已到达",
                          "                上海转运中心", "正在发往 北京"])
        # history: under the EVENT column; into a pipe every event whole.
        lines = shown(56, "history", number)
        self.assertEqual(lines[:2], ["申通 (shentong) F-GROW-1234567890",
                                     "  一个很长很长很长很长的标题: in-transit"])
        event = lines[2].index("EVENT")
        self.assertEqual(lines[3][event:], "上海市浦东新区公司")
        self.assertEqual(lines[4], " " * event + "已收件")
        self.assertEqual(lines[5][event:], "快件已到达")
        self.assertEqual(lines[6], " " * event + "上海转运中心")
        self.assertEqual(lines[7][event:], "正在发往 北京")
        out, _ = self.ok("history", number, env={"COLUMNS": "56"})
        lines = text(out).splitlines()
        self.assertEqual(len(lines), 5, lines)
        self.assertTrue(lines[2].endswith("上海市浦东新区公司 已收件"), lines)

    def test_a_pipe_gets_every_column_uncut(self):
        self.make_list("zhongtong")
        out, err = self.ok("list", env={"COLUMNS": "50"})
        lines = text(out).splitlines()
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[0].split(), LIST_HEADINGS)
        self.assertEqual(lines[1].split(), [self.LONG_TITLE, "EMS", "9876543210", "now", "now",
                                            "in-transit", "02-02", "21:03", "快件在途中"])
        self.assertEqual(lines[2].split()[1:], ["F-GROW-1234567890", "now", "now", "picked-up",
                                                "01-28", "16:20", "上海市浦东新区公司", "已收件"])
        self.assertEqual(lines[3].split(), ["联邦快递", "0000000000", "now", "never", "pending",
                                            "no", "record", "yet"])
        # Aligned: every row's number where its heading is, the courier's name counted two a hanzi.
        at = columns_of(lines[0][:lines[0].index("NUMBER")])
        for line, number in zip(lines[1:], ["9876543210", "F-GROW", "0000000000"]):
            self.assertEqual(columns_of(line[:line.index(number)]), at, lines)
        self.assertEqual(err.replace("\r\n", "\n"), "1 delivered not shown: list --all\n")
        # With --all nothing is hidden, and nothing said.
        out, err = self.ok("list", "--all")
        self.assertEqual(len(text(out).splitlines()), 5)
        self.assertEqual(err, "")

        rows = list(csv.DictReader(io.StringIO(self.ok("list", "--all", "--csv")[0].decode("utf-8"))))
        self.assertEqual([(r["number"], r["latest_time"]) for r in rows],
                         [("1234567890", "2013-01-30 15:42"), ("9876543210", "2013-02-02 21:03"),
                          ("F-GROW-1234567890", "2013-01-28 16:20"), ("0000000000", "")])
        self.assertEqual([r["latest_time"] or None for r in rows],
                         [p["latest_time"] for p in self.parcels()])

    def test_an_empty_list_and_one_of_delivered_parcels_say_why(self):
        status, out, err = self.run_list("list")
        self.assertEqual((status, out), (0, b""))
        self.assertIn("the list is empty", err)
        self.ok("add", "圆通", "1234567890")
        self.ok("add", "ems", "1234567890")
        out, err = self.ok("list")
        self.assertEqual((out, err.replace("\r\n", "\n")), (b"", "2 delivered not shown: list --all\n"))


class ByCourier(ListTest):
    """remove, history and edit with the courier in front of the number, or without it."""

    def run_lines(self, *args):
        """run_list with standard error's line ends as on Linux."""
        status, out, err = self.run_list(*args)
        return status, out, err.replace("\r\n", "\n")

    def test_remove_takes_the_courier_written_as_add_takes_it(self):
        for courier in ("yuantong", "shentong", "yunda"):
            self.ok("add", courier, "F-GROW-1")
        self.ok("add", "ems", "9876543210")
        out, err = self.ok("remove", "圆通", "F-GROW-1")
        self.assertEqual((text(out), err), ("removed 圆通 (yuantong) F-GROW-1\n", ""))
        self.assertEqual([(p["courier"], p["number"]) for p in self.parcels()],
                         [("shentong", "F-GROW-1"), ("yunda", "F-GROW-1"), ("ems", "9876543210")])
        # By its code too; a number given twice is one removal, not a failure the second time.
        out, err = self.ok("remove", "shentong", "F-GROW-1", " F-GROW-1 ", "F-GROW-1")
        self.assertEqual((text(out), err), ("removed 申通 (shentong) F-GROW-1\n", ""))
        status, out, err = self.run_lines("remove", "圆通", "F-GROW-1", "9876543210")
        self.assertEqual((status, out), (1, b""), err)
        self.assertIn("圆通 (yuantong) F-GROW-1 is not on the list; it is for 韵达 (yunda)\n", err)
        self.assertIn("圆通 (yuantong) 9876543210 is not on the list; it is for EMS (ems)\n", err)
        self.assertEqual(len(self.parcels()), 2)
        # The one courier that has it: the number alone is enough.
        out, _ = self.ok("remove", "F-GROW-1")
        self.assertEqual(text(out), "removed 韵达 (yunda) F-GROW-1\n")

    def test_a_number_of_several_couriers_alone_is_refused_and_nothing_removed(self):
        self.ok("add", "ems", "5550001")
        self.ok("add", "申通", "5550001", "--title", "鞋")
        self.ok("add", "ems", "5550002")
        before = self.parcels()
        status, out, err = self.run_lines("remove", "5550002", "5550001")
        self.assertEqual((status, out), (2, b""), err)
        self.assertIn("express-query: 5550001 is on the list for 2 couriers; name one (express-query "
                      "remove COURIER NUMBER), nothing removed:\n"
                      "  EMS (ems) 5550001\n  申通 (shentong) 5550001  鞋\n", err)
        self.assertEqual(self.parcels(), before)
        # A row number there is a tracking number, never a courier.
        status, out, err = self.run_lines("remove", "1", "5550002")
        self.assertEqual((status, text(out)), (1, "removed EMS (ems) 5550002\n"), err)
        self.assertIn("express-query: 1 is not on the list\n", err)
        out, _ = self.ok("remove", "ems", "5550001")
        self.assertEqual(text(out), "removed EMS (ems) 5550001\n")
        self.assertEqual([p["courier"] for p in self.parcels()], ["shentong"])

    def test_history_of_one_courier_or_of_each(self):
        self.ok("add", "ems", "1234567890")
        self.ok("add", "shentong", "1234567890")
        shown = text(self.ok("history", "申通", "1234567890")[0])
        self.assertTrue(shown.startswith("申通 (shentong) 1234567890: delivered\n"), shown)
        self.assertNotIn("EMS", shown)
        events = json_lines(self.ok("history", "ems", "1234567890", "--json")[0])
        self.assertEqual([(e["courier"], e["line"]) for e in events],
                         [("ems", line) for line in RESULT_LINES])
        both = text(self.ok("history", "1234567890")[0])
        self.assertIn("EMS (ems) 1234567890: delivered\n", both)
        self.assertIn("申通 (shentong) 1234567890: delivered\n", both)
        status, out, err = self.run_lines("history", "yunda", "1234567890")
        self.assertEqual((status, out), (1, b""))
        self.assertIn("韵达 (yunda) 1234567890 is not on the list; it is for EMS (ems), 申通 (shentong)",
                      err)
        status, out, err = self.run_lines("history", "1", "1234567890")
        self.assertEqual((status, out), (2, b""))
        self.assertIn("not by its row number (1)", err)

    def test_edit_gives_another_title_and_keeps_the_rest(self):
        self.ok("add", "ems", "9876543210", "--title", "旧")
        before = self.parcels()[0]
        out, _ = self.ok("edit", "9876543210", "--title", "新的")
        self.assertEqual(text(out), "edited EMS (ems) 9876543210  新的\n")
        self.assertEqual(self.parcels(), [{**before, "title": "新的"}])
        out, _ = self.ok("edit", "EMS", "9876543210", "--title", "")
        self.assertEqual(text(out), "edited EMS (ems) 9876543210\n")
        self.assertEqual(len(self.events()[("ems", "9876543210")]), 2)
        # Its own courier and its own title again change nothing, and nothing is looked up.
        self.sim.get("/__test/log?clear=1")
        out, _ = self.ok("edit", "9876543210", "--courier", "EMS", "--title", "")
        self.assertEqual(text(out), "nothing changed: EMS (ems) 9876543210\n")
        self.assertNotIn("postid=", self.sim.get("/__test/log"))
        out, _ = self.ok("edit", "9876543210", "--courier", "ems", "--title", "新")
        self.assertEqual(text(out), "edited EMS (ems) 9876543210  新\n")
        self.assertEqual(len(self.events()[("ems", "9876543210")]), 2)
        status, out, err = self.run_lines("edit", "555", "--title", "x")
        self.assertEqual((status, out), (1, b""))
        self.assertIn("555 is not on the list", err)

    @unittest.skipIf(WINE, "Ctrl-C is a signal on Linux")
    def test_ctrl_c_during_the_lookup_of_an_edit_ends_it_with_the_parcel_moved(self):
        self.ok("add", "ems", "F-DELAY-10000-1", "--timeout", "0.1")
        self.sim.get("/__test/log?clear=1")
        process = subprocess.Popen(self.command("edit", "F-DELAY-10000-1", "--courier", "shentong"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        asked = "id=shentong&fromWeb=null&postid=F-DELAY-10000-1"
        while asked not in self.sim.get("/__test/log") and time.monotonic() < deadline:
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        process.communicate(timeout=10)
        self.assertEqual(process.returncode, -signal.SIGINT)
        self.assertEqual([(p["courier"], p["check"]) for p in self.parcels()], [("shentong", None)])

    def test_a_refresh_under_way_records_nothing_on_a_parcel_moved_meanwhile(self):
        number = "F-DELAY-3000-9876543210"
        self.ok("add", "圆通", number, host="127.0.0.1:1")
        self.sim.get("/__test/log?clear=1")
        refresh = subprocess.Popen(self.command("refresh", "--all"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        try:
            deadline = time.monotonic() + 30
            while "id=yuantong" not in self.sim.get("/__test/log") and time.monotonic() < deadline:
                time.sleep(0.05)
            # The edit's own lookup meets a closed port.
            status, out, err = self.run_list("edit", "圆通", number, "--courier", "申通",
                                             host="127.0.0.1:1")
            refreshed, refresh_err = refresh.communicate(timeout=TIMEOUT)
        finally:
            if refresh.poll() is None:
                refresh.kill()
                refresh.communicate()
        self.assertEqual(text(out), "moved 圆通 (yuantong) %s -> 申通 (shentong) %s: pending, "
                                    "no answer from the site\n" % (number, number), err)
        self.assertNotIn("in-transit", text(refreshed) + text(refresh_err))
        self.assertNotIn("id=shentong", self.sim.get("/__test/log"))
        moved = self.parcels()
        self.assertEqual([(p["courier"], p["state"], p["latest"]) for p in moved],
                         [("shentong", "pending", None)])
        self.assertEqual(self.events(), {})

    def test_a_parcel_moved_to_another_courier_is_looked_up_again(self):
        number = "F-GROW-1234567890"
        self.ok("add", "ems", number, "--title", "礼物")
        self.ok("refresh", "--all")
        self.assertEqual(self.events(), {("ems", number): RESULT_LINES[:3]})
        self.sim.get("/__test/log?clear=1")
        out, err = self.ok("edit", number, "--courier", "圆通")
        self.assertEqual(text(out), "moved EMS (ems) F-GROW-1234567890 -> 圆通 (yuantong) "
                                    "F-GROW-1234567890  礼物: picked-up, " + RESULT_LINES[0] + "\n")
        self.assertIn("id=yuantong", self.sim.get("/__test/log"))
        # The other courier's events are gone; its first answer is the parcel's first event.
        self.assertEqual(self.events(), {("yuantong", number): RESULT_LINES[:1]})
        moved = self.parcels()[0]
        self.assertEqual((moved["courier"], moved["title"], moved["state"], moved["check"]),
                         ("yuantong", "礼物", "picked-up", "result"))
        # Where the new courier has the number already, nothing changes.
        self.ok("add", "shentong", number)
        status, out, err = self.run_lines("edit", "圆通", number, "--courier", "shentong",
                                         "--title", "x")
        self.assertEqual((status, out), (2, b""), err)
        self.assertIn("申通 (shentong) F-GROW-1234567890 is on the list already; nothing changed",
                      err)
        self.assertEqual(self.parcels()[0], moved)
        self.assertEqual(self.events()[("yuantong", number)], RESULT_LINES[:1])
        # Now two couriers have it: the number alone names neither.
        status, out, err = self.run_lines("edit", number, "--title", "x")
        self.assertEqual((status, out), (2, b""))
        self.assertIn("is on the list for 2 couriers; name one (express-query edit COURIER NUMBER), "
                      "nothing changed:", err)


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

        out, err = self.ok("refresh", "--all", "--json")
        changes = {c["number"]: c for c in json_lines(out)}
        self.assertEqual(set(changes), {"F-GROW-1234567890", "F-GROW-9876543210"})
        book = changes["F-GROW-1234567890"]
        self.assertEqual((book["before"], book["state"], book["title"]), ("picked-up", "in-transit", "书"))
        self.assertEqual(book["new"], RESULT_LINES[1:3])
        self.assertIn("checked 2, changed 2, delivered 0, failed 0", err)

        out, err = self.ok("refresh", "--all")
        self.assertIn("申通 (shentong) F-GROW-1234567890  书: in-transit -> out-for-delivery\n"
                      + RESULT_LINES[3] + "\n\n", text(out))
        self.assertIn("checked 2, changed 1, delivered 0, failed 0", err)

        out, err = self.ok("refresh", "--all")
        self.assertIn("out-for-delivery -> delivered\n" + RESULT_LINES[4] + "\n", text(out))
        self.assertIn("checked 2, changed 1, delivered 1, failed 0", err)
        self.assertEqual(self.events()[("shentong", "F-GROW-1234567890")], RESULT_LINES)

        # Delivered parcels are left alone; nothing new is no change.
        self.sim.get("/__test/log?clear=1")
        out, err = self.ok("refresh", "--all")
        self.assertEqual(out, b"")
        self.assertIn("checked 1, changed 0", err)
        log = self.sim.get("/__test/log")
        self.assertNotIn("F-GROW-1234567890", log)
        self.assertIn("F-GROW-9876543210", log)
        self.assertEqual(self.events()[("yunda", "F-GROW-9876543210")],
                         ["2013-02-01 09:15广州市 已揽收", "2013-02-02 21:03快件在途中"])

    def test_a_page_over_the_limit_is_a_failure_and_no_events(self):
        self.ok("add", "ems", "F-LARGE-1-1234567890", host="127.0.0.1:1")
        status, out, err = self.run_list("refresh", "--all", "--max-page", "64K")
        self.assertEqual(status, 3, err)
        self.assertEqual(out, b"")
        [parcel] = self.parcels()
        self.assertEqual((parcel["check"], parcel["state"]), ("network-error", "pending"))
        self.assertIn("error", parcel)
        self.assertEqual(self.events(), {})
        self.ok("refresh", "--all")
        self.assertEqual(self.events()[("ems", "F-LARGE-1-1234567890")], RESULT_LINES)

    def test_complaints_and_failures_are_checks_never_events(self):
        self.ok("add", "ems", "1234567890")
        self.run_list("add", "ems", "0000000000", "123", "F-EMPTY-1", "CHANGED")
        self.sim.get("/__test/log?clear=1")
        status, out, err = self.run_list("refresh", "--all", "-j", "2")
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
        status, _, _ = self.run_list("refresh", "--all")
        self.assertEqual(status, 1)
        self.ok("remove", "0000000000", "123")
        out, err = self.ok("refresh", "--all")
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
        status, out, err = self.run_list("refresh", "--all", "-j", "1")
        self.assertEqual(status, 1, err)
        self.assertIn("the site blocked this address (您的IP地址被禁止访问); not checked: "
                      "中通 (zhongtong) 555, 中通 (zhongtong) 666", err)
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 4)
        checks = [p["check"] for p in self.parcels()]
        self.assertEqual(checks, ["no-record"] * 3 + ["blocked"] + ["no-record"] * 2)

    def test_add_says_a_block_it_met(self):
        # A simulator of its own, which blocks the second query.
        strict = base.Simulator("--block-limit", "1", "--block-window", "600",
                                "--block-seconds", "600")
        try:
            self.ok("add", "ems", "1234567890", host=strict.host)
            status, out, err = self.run_list("add", "ems", "9876543210", host=strict.host)
        finally:
            strict.stop()
        self.assertEqual(status, 0, err)
        self.assertIn("added EMS (ems) 9876543210: pending, ", text(out))
        self.assertIn("the site blocked this address (您的IP地址被禁止访问)", err)

    def test_watch_backs_off_while_blocked(self):
        self.run_list("add", "ems", "F-GROW-1234567890")  # the address is blocked by now or soon
        for _ in range(4):
            self.run_list("refresh", "--all")
        process = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        try:
            waits = []
            deadline = time.monotonic() + 60
            while len(waits) < 2 and time.monotonic() < deadline:
                line = process.stderr.readline().decode(base.output_encoding())
                if line.startswith("backing off: next check in "):
                    hours, minutes, seconds = line.split()[-1].split(":")
                    waits.append(int(hours) * 3600 + int(minutes) * 60 + int(seconds))
        finally:
            # The whole group: under xvfb-run, Wine is a child that holds the pipes open.
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
        # 2 s, then 4 s, each moved by up to 5 %.
        self.assertEqual(waits, [2, 4])


class Pace(ListTest):
    """Queries spaced by the pace that the list keeps for every process on it."""

    # More than 4 queries within 2 s block the address: 3 in 2 s from one process, or from two
    # that keep to one pace, leave room for the requests' jitter; two that kept a pace each
    # would send 6.
    sim_options = ("--block-limit", "4", "--block-window", "2", "--block-seconds", "600")
    COURIERS = ["ems", "zhongtong", "shentong", "yunda", "yuantong", "shunfeng"]

    def test_two_processes_on_one_list_keep_to_one_pace(self):
        for courier in self.COURIERS:
            self.ok("add", courier, "9876543210", "--pace", "90/min")  # in transit: tracked
        self.sim.get("/__test/log?clear=1")
        time.sleep(2.5)  # the window of the adds is over
        runs = [subprocess.Popen(self.command("refresh", "--all", "--pace", "90/min"),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for _ in range(2)]
        results = [(run.wait(timeout=TIMEOUT), run.communicate()[1].decode()) for run in runs]
        for status, err in results:
            self.assertEqual(status, 0, err)
            self.assertNotIn("blocked", err)
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 12)
        self.assertEqual({p["check"] for p in self.parcels()}, {"result"})

    def test_a_long_wait_for_the_pace_is_said(self):
        self.ok("add", "ems", "9876543210")  # in transit: tracked
        # The slowest pace, its next slot 13.9 h ahead, as a clock put back would leave it: one
        # spacing from now.
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE pace SET spacing_ms = 600000, next_slot_ms = ?",
                       (int(time.time() * 1000) + 50000000,))
        self.sim.get("/__test/log?clear=1")
        with open(os.path.join(self.dir, "err"), "w+b") as err:
            process = subprocess.Popen(
                base.command("--db", program_path(self.db), "--host", self.sim.host, "refresh", "--all"),
                stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            try:
                deadline = time.monotonic() + 30
                while b"\n" not in err.read() and time.monotonic() < deadline:
                    time.sleep(0.1)
                    err.seek(0)
            finally:
                # Wine makes SIGINT the console's Ctrl-C.
                process.send_signal(signal.SIGINT if ARGS.wine else signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            err.seek(0)
            said = text(err.read())
        self.assertEqual(said, "waiting 10 min for the site's pace (0.1/min)\n")
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 0)

    def test_a_block_halves_the_pace_and_list_and_show_config_name_it(self):
        self.db = os.path.join(self.dir, "express-query", "parcels.db")  # the default place
        # A simulator of its own: the block lasts beyond this test.
        strict = base.Simulator("--block-limit", "2", "--block-window", "600",
                                "--block-seconds", "600")
        try:
            self.ok("add", "ems", "1", "--pace", "600/min", host=strict.host)
            _, err = self.ok("list", host=strict.host)
            self.assertEqual(err, "")  # no block yet: nothing to say
            out, err = self.ok("add", "ems", "2", "3", host=strict.host)
        finally:
            strict.stop()
        self.assertIn("the site blocked this address", err)
        _, err = self.ok("list", host=strict.host)
        self.assertRegex(err.replace("\r\n", "\n"), r"^pace 300/min to %s; last block \d{4}-\d\d-\d\d \d\d:\d\d\n$"
                         % re.escape(strict.host))
        if not WINE:
            done = subprocess.run(base.command("--host", strict.host, "--show-config"),
                                  capture_output=True, timeout=TIMEOUT,
                                  env=dict(os.environ, XDG_DATA_HOME=self.dir))
            shown = done.stdout.decode()
            self.assertIn("\nlist: %s\npace: 300/min to %s; last block " % (self.db, strict.host),
                          shown)
            # Another host's pace is its own: none kept yet.
            done = subprocess.run(base.command("--host", self.sim.host, "--show-config"),
                                  capture_output=True, timeout=TIMEOUT,
                                  env=dict(os.environ, XDG_DATA_HOME=self.dir))
            self.assertIn("\npace: 12/min to %s (the default; no query yet)\n" % self.sim.host,
                          done.stdout.decode())


class Due(ListTest):
    def test_refresh_checks_what_is_due_all_or_the_numbers_named(self):
        self.ok("add", "ems", "F-GROW-1234567890", "0000000000")
        self.sim.get("/__test/log?clear=1")
        status, out, err = self.run_list("refresh")
        self.assertEqual((status, out), (0, b""), err)
        self.assertRegex(err.replace("\r\n", "\n"), r"^nothing is due; the next check is at "
                              r"\d{4}-\d\d-\d\d \d\d:\d\d; refresh --all checks every parcel now\n$")
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 0)
        # Named: that one, whatever its state; with --all, every tracked one.
        _, err = self.ok("refresh", "F-GROW-1234567890")
        self.assertIn("checked 1, changed 1", err)
        status, _, err = self.run_list("refresh", "--all")
        self.assertEqual(status, 1, err)  # the site has no record of the other
        self.assertIn("checked 2, changed 1", err)
        for _ in range(3):
            self.ok("refresh", "F-GROW-1234567890")
        self.assertEqual(self.parcels()[0]["state"], "delivered")
        status, _, err = self.run_list("refresh", "--all")
        self.assertEqual(status, 1, err)
        self.assertIn("checked 1, changed 0", err)
        _, err = self.ok("refresh", "ems", "F-GROW-1234567890")
        self.assertIn("checked 1, changed 0", err)
        # A number named that is not on the list: nothing else is looked up in its place.
        self.sim.get("/__test/log?clear=1")
        status, _, err = self.run_list("refresh", "shentong", "F-GROW-1234567890")
        self.assertEqual(status, 1, err)
        self.assertIn("申通 (shentong) F-GROW-1234567890 is not on the list; it is for EMS (ems)", err)
        self.assertEqual(self.sim.get("/__test/log").count("GET /wap_result.jsp"), 0)
        # Due again, a plain refresh looks up what is due: the one still tracked.
        self.make_due()
        status, _, err = self.run_list("refresh")
        self.assertEqual(status, 1, err)
        self.assertIn("checked 1, changed 0", err)

    def test_refresh_and_watch_say_what_is_left_when_nothing_is_tracked(self):
        for number in ["1234567890", "123", "0000000000"]:
            self.ok("add", "ems", number)
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE parcels SET state = 'invalid', due_at = NULL WHERE number = '123'")
            db.execute("UPDATE parcels SET state = 'expired', due_at = NULL WHERE number = '0000000000'")
        for args in [["refresh"], ["watch", "--every", "1s"]]:
            with self.subTest(args=args):
                _, err = self.ok(*args)
                self.assertEqual(err.replace("\r\n", "\n"),
                                 "no parcel is left to check: 1 delivered, 1 invalid, 1 expired\n")
        # One that is invalid is enough to say so.
        self.ok("remove", "0000000000")
        self.assertEqual(self.ok("refresh")[1].replace("\r\n", "\n"),
                         "no parcel is left to check: 1 delivered, 1 invalid, 0 expired\n")

    def test_the_next_check_and_the_stuck_days_in_json_and_csv(self):
        # A courier of its own: the simulator counts F-GROW queries per courier, for the class.
        self.ok("add", "shunfeng", "F-GROW-1234567890")
        parcel = self.parcels()[0]
        self.assertEqual(parcel["stuck_days"], 0)
        added = time.strptime(parcel["checked"], "%Y-%m-%dT%H:%M:%SZ")
        due = time.strptime(parcel["due"], "%Y-%m-%dT%H:%M:%SZ")
        # Picked up just now: on its way, checked every 3 h.
        self.assertEqual(calendar.timegm(due) - calendar.timegm(added), 3 * 3600)
        header, row = self.ok("list", "--csv")[0].decode("utf-8").splitlines()
        self.assertTrue(header.endswith(",pickup_code,due,stuck_days,courier_settled"), header)
        self.assertTrue(row.endswith(",%s,0,true" % parcel["due"]), row)


class Store(ListTest):
    def refused(self, path, why, *args):
        before = read_bytes(path) if os.path.isfile(path) else None
        done = subprocess.run(base.command("--db", program_path(path), *(args or ["list"])),
                              capture_output=True, timeout=TIMEOUT)
        err = done.stderr.decode(base.output_encoding())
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
            runs = [subprocess.Popen(self.command("refresh", "--all", "-j", "3"), stdout=subprocess.PIPE,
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
        process = subprocess.Popen(self.command("refresh", "--all", "-j", "2"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        time.sleep(1.5)
        process.kill()
        process.communicate()
        delivered = {p["courier"] for p in self.parcels() if p["state"] == "delivered"}
        self.assertTrue(0 < len(delivered) < len(couriers), delivered)
        for key, lines in self.events().items():
            self.assertEqual(lines, RESULT_LINES, key)
        out, err = self.ok("refresh", "--all", "-j", "4")
        self.assertIn("delivered %d" % (len(couriers) - len(delivered)), err)
        self.assertEqual({p["state"] for p in self.parcels()}, {"delivered"})

# A list as the first version made it: no pickup codes, next checks or pace yet, and states by
# older rules (111 delivered, 222 in a locker, 444 on its way).
VERSION_ONE_LIST = """
CREATE TABLE parcels (  id INTEGER PRIMARY KEY,  courier TEXT NOT NULL,  number TEXT NOT NULL,  \
title TEXT NOT NULL DEFAULT '',  state TEXT NOT NULL DEFAULT 'pending',  latest TEXT NOT NULL \
DEFAULT '',  added_at INTEGER NOT NULL,  checked_at INTEGER,  check_kind TEXT,  check_error \
TEXT,  changed_at INTEGER,  UNIQUE (courier, number));
CREATE INDEX parcels_by_number ON parcels (number);
CREATE TABLE events (  id INTEGER PRIMARY KEY,  parcel_id INTEGER NOT NULL REFERENCES parcels \
(id) ON DELETE CASCADE,  line TEXT NOT NULL,  occurrence INTEGER NOT NULL,  seen_at INTEGER NOT \
NULL,  UNIQUE (parcel_id, line, occurrence));
INSERT INTO parcels (id, courier, number, state, latest, added_at) VALUES
  (1, 'zhongtong', '111', 'exception', '已签收，签收人：本人', 1),
  (2, 'zhongtong', '222', 'out-for-delivery', '快件已放入丰巢智能柜，取件码：87654321', 1),
  (3, 'zhongtong', '333', 'pending', '', 1),
  (4, 'zhongtong', '444', 'picked-up', '【杭州萧山】已装袋，下一站【北京顺义】', 1);
INSERT INTO events (parcel_id, line, occurrence, seen_at) VALUES
  (1, '已签收，签收人：本人', 1, 1), (2, '快件已放入丰巢智能柜，取件码：87654321', 1, 1),
  (4, '已揽收', 1, 1), (4, '【杭州萧山】已装袋，下一站【北京顺义】', 1, 1);
PRAGMA user_version = 1;
"""


def can_drop_rights():
    return not WINE and hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("setpriv")


def as_nobody(argv):
    """argv run as the user nobody, with no groups."""
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *argv]


class StoreRefusals(ListTest):
    """What the store refuses, the file left byte for byte as it was and nothing made beside it."""

    def make_list(self, name):
        """A list of one parcel with its five events, as its first add leaves it."""
        path = os.path.join(self.dir, name)
        done = subprocess.run(base.command("--db", program_path(path), "--host", self.sim.host,
                                           "add", "圆通", "1234567890"),
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        return path

    def expect_refused(self, path, why, *args, argv=None):
        """Runs a command on the file; it must end with one line naming the file, status 2."""
        before = read_bytes(path) if os.path.isfile(path) else None
        folder = os.path.dirname(path)
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else None
        argv = argv or base.command("--db", program_path(path), "--host", self.sim.host, *args)
        done = subprocess.run(argv, capture_output=True, timeout=60, start_new_session=True)
        err = text(done.stderr)
        with self.subTest(path=os.path.basename(path), args=args):
            self.assertEqual(done.returncode, 2, err)
            self.assertEqual(done.stdout, b"")
            self.assertEqual(err.count("\n"), 1, err)
            self.assertTrue(err.startswith("express-query: " + program_path(path) + ": "), err)
            self.assertIn(why, err)
            if before is not None:
                self.assertTrue(read_bytes(path) == before, "the file was written")
            if names is not None:
                self.assertEqual(sorted(os.listdir(folder)), names)
        return err

    COMMANDS = [["list"], ["history", "1234567890"], ["refresh"], ["add", "ems", "1"],
                ["remove", "1234567890"], ["watch", "--every", "1s"]]

    def test_a_damaged_list_is_refused_by_every_command(self):
        for name, damage in [("cut.db", lambda data: data[:-1500]),
                             ("random.db", lambda data: data[:8192] + os.urandom(2000) + data[10192:])]:
            path = self.make_list(name)
            data = read_bytes(path)
            self.assertEqual(len(data), 8 * 4096)
            with open(path, "wb") as f:
                f.write(damage(data))
            for args in self.COMMANDS:
                self.expect_refused(path, "the database is damaged (", *args)

    def test_another_programs_file_and_odd_versions_are_refused(self):
        cases = [("foo.db", False, "CREATE TABLE foo (x); PRAGMA user_version = 1",
                  "an SQLite database of something else"),
                 ("columns.db", False, "CREATE TABLE parcels (a, b); PRAGMA user_version = 1",
                  "an SQLite database of something else"),
                 ("minus7.db", True, "PRAGMA user_version = -7", "an SQLite database of something else"),
                 ("minus1.db", True, "PRAGMA user_version = -1", "an SQLite database of something else"),
                 ("newer.db", True, "PRAGMA user_version = 99", "made by a newer express-query")]
        for name, ours, sql, why in cases:
            path = self.make_list(name) if ours else os.path.join(self.dir, name)
            db = sqlite3.connect(path)
            db.executescript(sql)
            db.close()
            for args in (["list"], ["add", "ems", "1"]):
                self.expect_refused(path, why, *args)

    def test_a_path_that_is_no_regular_file_is_refused(self):
        folder = os.path.join(self.dir, "folder.db")
        os.mkdir(folder)
        for args in (["list"], ["add", "ems", "1"]):
            self.expect_refused(folder, "is a directory", *args)
        if WINE:
            return
        pipe = os.path.join(self.dir, "pipe.db")
        os.mkfifo(pipe)
        self.expect_refused(pipe, "is no regular file (a named pipe)", "list")
        for device in ["/dev/null", "/dev/zero", "/dev/full"]:
            beside = [device + suffix for suffix in ("-journal", "-wal", "-shm")]
            there = [os.path.exists(path) for path in beside]
            for args in (["list"], ["add", "ems", "1"]):
                done = subprocess.run(base.command("--db", device, "--host", self.sim.host, *args),
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(device + ": is no regular file (a device)", done.stderr.decode())
            self.assertEqual([os.path.exists(path) for path in beside], there, beside)

    def test_a_list_it_cannot_write_is_read_and_never_changed(self):
        path = self.make_list("parcels.db")
        listed = self.ok("list", "--all", "--json")[0]
        # Run from a folder anyone may write, so that the list's own folder is the one looked at.
        elsewhere = tempfile.mkdtemp(prefix="eq-parcels-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        os.chmod(elsewhere, 0o777)
        if WINE:
            # The read-only attribute, which Wine takes from the missing write bits.
            os.chmod(path, 0o444)
            cases = [(None, "cannot write to the file (it is read-only)")]
        else:
            if not can_drop_rights():
                self.skipTest("needs root and setpriv to run as another user")
            cases = [((0o755, 0o444), "cannot write to the file (Permission denied)"),
                     ((0o777, 0o444), "cannot write to the file (Permission denied)"),
                     ((0o755, 0o666), "cannot write to its folder (Permission denied)")]
        for modes, why in cases:
            wrap = lambda argv: argv
            if modes is not None:
                os.chmod(self.dir, modes[0])
                os.chmod(path, modes[1])
                wrap = as_nobody
            names = sorted(os.listdir(self.dir))
            before = read_bytes(path)
            reads = [(elsewhere, self.command("list", "--all", "--json"), listed),
                     (self.dir, base.command("--db", "parcels.db", "list", "--all", "--json"), listed),
                     (elsewhere, self.command("history", "1234567890", "--json"), None)]
            for cwd, argv, expected in reads:
                done = subprocess.run(wrap(argv), capture_output=True, timeout=60, cwd=cwd)
                with self.subTest(modes=modes, argv=argv[1:]):
                    self.assertEqual(done.returncode, 0, done.stderr)
                    if expected is not None:
                        self.assertEqual(done.stdout, expected)
                    else:
                        self.assertEqual([e["line"] for e in json_lines(done.stdout)], RESULT_LINES)
            for args in self.COMMANDS[2:]:
                err = self.expect_refused(path, why, *args, argv=wrap(self.command(*args)))
                self.assertIn("list and history can still read it", err)
            self.assertEqual(sorted(os.listdir(self.dir)), names)
            self.assertTrue(read_bytes(path) == before, "the file was written")
        if not WINE:
            # Another user who may write both is refused nothing.
            os.chmod(self.dir, 0o777)
            os.chmod(path, 0o666)
            done = subprocess.run(as_nobody(self.command("add", "ems", "1")), capture_output=True,
                                  timeout=60, cwd=elsewhere)
            self.assertEqual(done.returncode, 0, done.stderr)
            # Named by its bare name, the file's folder is the one it is run in.
            done = subprocess.run(as_nobody(base.command("--db", "parcels.db", "--host",
                                                         self.sim.host, "add", "ems", "2")),
                                  capture_output=True, timeout=60, cwd=self.dir)
            self.assertEqual(done.returncode, 0, done.stderr)
            # One nobody may not even read.
            os.chmod(path, 0o000)
            self.expect_refused(path, "cannot open it (Permission denied)", "list",
                                argv=as_nobody(self.command("list")))
        os.chmod(self.dir, 0o700)
        os.chmod(path, 0o600)

    def test_an_older_list_it_cannot_write_is_read_with_what_it_holds(self):
        if not can_drop_rights():
            self.skipTest("needs root and setpriv to run as another user")
        with contextlib.closing(sqlite3.connect(self.db)) as db:
            db.executescript(VERSION_ONE_LIST)
        os.chmod(self.db, 0o444)
        os.chmod(self.dir, 0o755)
        before = read_bytes(self.db)
        try:
            done = subprocess.run(as_nobody(self.command("list", "--all", "--json")),
                                  capture_output=True, timeout=60)
        finally:
            os.chmod(self.dir, 0o700)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([(p["number"], p["state"]) for p in json_lines(done.stdout)],
                         [("111", "delivered"), ("222", "awaiting-pickup"), ("333", "pending"),
                          ("444", "in-transit")])
        self.assertEqual(read_bytes(self.db), before)
        self.assertEqual(os.listdir(self.dir), ["parcels.db"])

    @unittest.skipIf(WINE, "another user is Linux's")
    def test_a_place_where_the_list_cannot_be_made_says_why(self):
        if not can_drop_rights():
            self.skipTest("needs root and setpriv to run as another user")
        os.chmod(self.dir, 0o755)
        path = os.path.join(self.dir, "a", "b", "parcels.db")
        self.expect_refused(path, "cannot create its directory: Permission denied", "list",
                            argv=as_nobody(base.command("--db", path, "list")))
        self.assertEqual(os.listdir(self.dir), [])
        # The folder is there, and the file cannot be made in it.
        path = os.path.join(self.dir, "parcels.db")
        self.expect_refused(path, "cannot create it: Permission denied", "add", "ems", "1",
                            argv=as_nobody(base.command("--db", path, "--host", self.sim.host,
                                                        "add", "ems", "1")))
        self.assertEqual(os.listdir(self.dir), [])
        os.chmod(self.dir, 0o700)

    @unittest.skipIf(WINE, "the Windows place comes from %LOCALAPPDATA%")
    def test_no_home_and_no_db_is_said(self):
        env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME")}
        done = subprocess.run([ARGS.cli, "list"], capture_output=True, timeout=60, env=env,
                              cwd=self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr.decode(), "express-query: no place for the parcel list: HOME "
                         "is not set; give --db PATH\n")
        self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipIf(WINE, "a disk of its own is Linux's mount namespace")
    def test_a_full_disk_is_said(self):
        path = self.make_list("parcels.db")
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        if subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("no mount namespace of its own here")
        # A small disk of its own, mounted for one command only: the list put on it (or not),
        # then the disk filled up to the last byte, or made with no room for one more file.
        # What the disk holds afterwards is listed into a file outside it.
        full = "size=256k", 'cp "$2" "$1/parcels.db"; cat /dev/zero > "$1/fill" 2>/dev/null'
        no_inode = "size=1m,nr_inodes=2", 'cp "$2" "$1/parcels.db"'
        listing = os.path.join(self.dir, "listing")
        # Reading needs no write: what is there is read, and nothing is left beside it.
        shown = (0, "", ["fill", "parcels.db"])
        refused = (2, "express-query: %s: the disk is full\n", ["fill", "parcels.db"])
        cases = [(full, "parcels.db", ["list", "--all", "--json"], shown),
                 (full, "parcels.db", ["history", "1234567890", "--json"], shown),
                 (no_inode, "parcels.db", ["list", "--all", "--json"], (0, "", ["parcels.db"])),
                 (full, "parcels.db", ["add", "ems", "1"], refused),
                 # A list not made yet is an empty one, and a failed making leaves nothing.
                 (full, "new.db", ["list"], (0, "express-query: the list is empty; express-query "
                                               "add COURIER NUMBER puts a parcel on it\n",
                                               ["fill", "parcels.db"])),
                 (full, "new.db", ["add", "ems", "1"], refused),
                 (full, "sub/new.db", ["add", "ems", "1"], refused)]
        for (options, fill), name, args, (status, err, left) in cases:
            script = ('mount -t tmpfs -o %s tmpfs "$1" && { %s; d="$1"; shift 2; "$@"; s=$?; '
                      'ls -A "$d" > "$LISTING"; exit $s; }' % (options, fill))
            db = os.path.join(disk, name)
            done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", disk, path, ARGS.cli,
                                   "--db", db, "--host", self.sim.host, *args],
                                  capture_output=True, timeout=60,
                                  env={**os.environ, "LISTING": listing})
            with self.subTest(options=options, name=name, args=args):
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stderr.decode(), err.replace("%s", db))
                with open(listing) as f:
                    self.assertEqual(f.read().split(), left)
                if "--json" in args:
                    self.assertTrue(json_lines(done.stdout), done.stdout)


class ManyProcesses(ListTest):
    """Processes started at once on a file that is not there yet."""

    sim_options = ("--block-limit", "100000")
    ROUNDS = 20

    def run_at_once(self, commands):
        """Starts every command at once; returns [(args, status, stderr)]."""
        processes = [(args, subprocess.Popen(self.command(*args), stdout=subprocess.DEVNULL,
                                             stderr=subprocess.PIPE, start_new_session=True))
                     for args in commands]
        ended = [(args, process.communicate(timeout=TIMEOUT)[1], process.returncode)
                 for args, process in processes]
        results = []
        for args, err, status in ended:
            if lost_by_wine(status, b"", err, args):
                status, _, again = self.run_list(*args)  # on its own this time
                results.append((args, status, again))
            else:
                results.append((args, status, text(err)))
        return results

    def test_twelve_adds_at_once_on_a_new_file_all_get_in(self):
        for run in range(self.ROUNDS):
            self.db = os.path.join(self.dir, "new-%d.db" % run)
            numbers = ["%010d" % (run * 100 + i) for i in range(12)]
            for args, status, err in self.run_at_once([["add", "ems", n] for n in numbers]):
                self.assertEqual((status, err), (0, ""), (run, args))
            self.assertEqual(sorted(p["number"] for p in self.parcels()), numbers)

    def test_list_refresh_and_remove_mixed_in(self):
        for run in range(self.ROUNDS):
            self.db = os.path.join(self.dir, "new-%d.db" % run)
            numbers = ["%010d" % (run * 100 + i) for i in range(6)]
            commands = ([["add", "ems", n] for n in numbers] + [["list"], ["list", "--json"]] +
                        [["refresh", "--all"], ["refresh", "--all"], ["remove", numbers[4]], ["remove", numbers[5]]])
            for args, status, err in self.run_at_once(commands):
                # A removal may come before its add; the site knows none of the numbers (1).
                allowed = {"add": (0,), "list": (0,), "refresh": (0, 1), "remove": (0, 1)}[args[0]]
                self.assertIn(status, allowed, (run, args, err))
                self.assertNotIn(program_path(self.db), err, (run, args))
            kept = {p["number"] for p in self.parcels()}
            self.assertTrue(set(numbers[:4]) <= kept, (run, kept))
            with sqlite3.connect(self.db) as db:
                self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")


class NoCourier(ListTest):
    """Numbers added without their courier: the candidates their shape points to asked in turn,
    at the pace, until one has a record (the simulator's numbers of one courier)."""

    # More than 4 queries within 2 s block the address: the 7 queries of one add come through
    # only at the pace (90/min, one each 0.67 s). A simulator for each test, so that no test's
    # queries count in the next one's window.
    FAST_PACE = ("--pace", "90/min")
    BLOCKING = ("--block-limit", "4", "--block-window", "2", "--block-seconds", "600")
    DELIVERED = "delivered, 2013-01-30 15:42已签收，签收人：本人"

    @classmethod
    def setUpClass(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        pass

    def setUp(self):
        super().setUp()
        self.sim = base.Simulator(*self.BLOCKING)
        self.addCleanup(self.sim.stop)

    def asked(self):
        """{number: [couriers asked, in order]} since the log was last cleared."""
        asked = {}
        log = self.sim.get("/__test/log")
        self.sim.get("/__test/log?clear=1")
        for courier, number in re.findall(r"GET /wap_result\.jsp\?\S*?\bid=(\w+)\S*?&postid=(\w+)", log):
            asked.setdefault(number, []).append(courier)
        return asked

    def test_add_asks_the_candidates_in_turn_and_says_the_one_found(self):
        self.sim.get("/__test/log?clear=1")
        out, err = self.ok("add", "75100000000001", "400000000003", "400000000006")
        self.assertNotIn("blocked", err)
        self.assertEqual(text(out).splitlines(), [
            "added 中通 (zhongtong, found) 75100000000001: " + self.DELIVERED,
            "added 申通 (shentong, found) 400000000003: " + self.DELIVERED,
            # Three queries at most: the rest of its candidates wait for the later checks.
            "added 顺丰? (shunfeng) 400000000006: pending, no record yet under 中通, 圆通, 申通; "
            "each check asks the next candidate"])
        self.assertEqual(self.asked(), {"75100000000001": ["zhongtong"],
                                        "400000000003": ["zhongtong", "yuantong", "shentong"],
                                        "400000000006": ["zhongtong", "yuantong", "shentong"]})

        listed = {p["number"]: p for p in self.parcels()}
        self.assertEqual({n: (p["courier"], p["name"], p["courier_settled"]) for n, p in listed.items()},
                         {"75100000000001": ("zhongtong", "中通", True),
                          "400000000003": ("shentong", "申通", True),
                          "400000000006": ("shunfeng", "顺丰", False)})
        shown = [line.split() for line in text(self.ok("list")[0]).splitlines()]
        self.assertEqual(shown[1][:2], ["顺丰?", "400000000006"])
        rows = list(csv.DictReader(io.StringIO(self.ok("list", "--all", "--csv")[0].decode("utf-8"))))
        self.assertEqual({r["number"]: r["courier_settled"] for r in rows},
                         {"75100000000001": "true", "400000000003": "true", "400000000006": "false"})

        # Each later check asks the next candidate: 顺丰 has none, 天天 the record, and settles it.
        self.make_due()
        # No record yet, under this candidate too: status 1, as for any parcel without one.
        status, out, _ = self.run_list("refresh", "--json")
        self.assertEqual((status, out, self.asked()), (1, b"", {"400000000006": ["shunfeng"]}))
        self.make_due()
        out, _ = self.ok("refresh")
        self.assertEqual(self.asked(), {"400000000006": ["tiantian"]})
        self.assertRegex(text(out), r"^天天 \(tiantian, found\) 400000000006: pending -> ")
        settled = {p["number"]: p for p in self.parcels()}["400000000006"]
        self.assertEqual((settled["courier"], settled["courier_settled"]), ("tiantian", True))
        self.assertNotEqual(self.events().get(("tiantian", "400000000006"), []), [])

    def test_a_courier_given_wins_and_settles_one_being_searched(self):
        self.ok("add", "400000000006", "--title", "t")
        self.sim.get("/__test/log?clear=1")
        out, _ = self.ok("add", "天天", "400000000006")
        self.assertEqual(self.asked(), {"400000000006": ["tiantian"]})
        self.assertRegex(text(out), r"^moved 顺丰\? \(shunfeng\) 400000000006  t -> 天天 \(tiantian\) "
                                    r"400000000006  t: ")
        self.assertEqual([(p["courier"], p["courier_settled"]) for p in self.parcels()],
                         [("tiantian", True)])
        # Given, the courier is asked whatever the shape says: no record is its answer.
        out, _ = self.ok("add", "yunda", "75100000000001")
        self.assertEqual(text(out), "added 韵达 (yunda) 75100000000001: pending, no record yet\n")
        self.assertEqual(self.asked(), {"75100000000001": ["yunda"]})

    def test_numbers_with_no_candidate_are_refused_and_a_mistyped_courier_said(self):
        status, out, err = self.run_list("add", "JDV000000000001", "hello", "75100000000001")
        self.assertEqual(status, 2)
        self.assertEqual(text(out), "added 中通 (zhongtong, found) 75100000000001: " + self.DELIVERED + "\n")
        self.assertIn("JDV000000000001: 京东, which this site does not track; not added", err)
        self.assertIn("hello: no courier's numbers have this shape", err)
        # One word alone is a number, whatever its shape.
        status, out, err = self.run_list("add", "hello")
        self.assertEqual((status, out), (2, b""))
        self.assertIn("hello: no courier's numbers have this shape; name its courier", err)
        status, out, err = self.run_list("add", "zhongtog", "75100000000001")
        self.assertEqual((status, out), (2, b""))
        self.assertIn('unknown courier "zhongtog"', err)
        self.assertEqual(len(self.parcels()), 1)

    def test_the_hook_gets_the_courier_that_answered(self):
        self.ok("add", "400000000006")
        record = os.path.join(self.dir, "changes")
        if ARGS.wine:
            hook = "echo !EQ_COURIER!^|!EQ_NUMBER!^|!EQ_STATE!>>" + program_path(record)
        else:
            hook = 'printf "%s|%s|%s\\n" "$EQ_COURIER" "$EQ_NUMBER" "$EQ_STATE" >> ' + record
        changes, _ = self.watch_until_delivered(hook)
        self.assertTrue(changes[0]["courier_found"], changes[0])
        self.assertEqual({c["courier"] for c in changes}, {"tiantian"})
        with open(record, "rb") as f:
            calls = [c.rstrip() for c in f.read().decode("gbk" if ARGS.wine else "utf-8").splitlines()]
        self.assertTrue(calls and all(c.startswith("tiantian|400000000006|") for c in calls), calls)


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
        changes, err = self.watch_until_delivered(hook)
        self.assertIn("next check in 0:00:01\n", err)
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

    @unittest.skipIf(WINE, "Wine starts any command; cli_tests has Windows' own refusal")
    def test_a_hook_that_cannot_be_started_says_why(self):
        # A courier that no other test of the class moves: the simulator keeps each one's count.
        self.ok("add", "shunfeng", "F-GROW-1234567890")
        # A title longer than Linux lets one variable be (128 KiB): exec refuses the hook's
        # EQ_TITLE, and the watch goes on.
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE parcels SET title = ?", ("t" * 200000,))
        changes, err = self.watch_until_delivered("true")
        said = "express-query: --on-change command could not be started (Argument list too long) " \
               "for 顺丰 (shunfeng) F-GROW-1234567890  ttt"
        hooks = [line[:len(said)] for line in err.splitlines() if "--on-change" in line]
        self.assertEqual(hooks, [said] * len(changes))
        self.assertEqual(changes[-1]["state"], "delivered")

    @unittest.skipIf(WINE, "signals are Linux's")
    def test_ctrl_c_and_sigterm_end_it_cleanly(self):
        self.ok("add", "ems", "F-DELAY-1500-1234567890", host="127.0.0.1:1")
        self.ok("add", "yunda", "0000000000", host="127.0.0.1:1")
        for signal_number, pause in [(signal.SIGTERM, 0.5), (signal.SIGINT, 4.0)]:
            with self.subTest(signal=signal_number):
                self.make_due()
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

    def started_watch(self):
        """A watch every second on a parcel that never arrives, once its first round is over."""
        self.ok("add", "ems", "9876543210", host="127.0.0.1:1")
        watch = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: watch.poll() is None and (watch.kill(), watch.communicate()))
        first = watch.stderr.readline().decode()
        self.assertTrue(first.startswith("checked "), first)
        return watch

    @unittest.skipIf(WINE, "Windows keeps an open file from being removed or renamed")
    def test_a_list_removed_or_replaced_under_a_watch_ends_it_and_is_left_alone(self):
        other = os.path.join(self.dir, "other.db")
        self.ok("add", "yunda", "1234567890", host="127.0.0.1:1")
        os.rename(self.db, other)
        for case in ["removed", "replaced"]:
            with self.subTest(case=case):
                watch = self.started_watch()
                for name in os.listdir(self.dir):
                    if name.startswith("parcels.db"):
                        os.remove(os.path.join(self.dir, name))
                if case == "replaced":
                    shutil.copy(other, self.db)
                    before = read_bytes(self.db)
                out, err = watch.communicate(timeout=TIMEOUT)
                self.assertEqual(watch.returncode, 2, err)
                self.assertIn("express-query: %s: the file was removed or replaced by another "
                              "while the list was open; nothing more is written to either"
                              % self.db, text(err).splitlines())
                if case == "removed":
                    self.assertEqual(sorted(os.listdir(self.dir)), ["other.db"])
                else:
                    self.assertEqual(read_bytes(self.db), before)
                    self.assertEqual([(p["courier"], p["number"]) for p in self.parcels()],
                                     [("yunda", "1234567890")])
                    os.remove(self.db)

    def test_a_list_written_over_under_a_watch_is_read_again_and_stays_whole(self):
        backup = os.path.join(self.dir, "backup.db")
        self.ok("add", "yunda", "1234567890", host="127.0.0.1:1")
        shutil.copy(self.db, backup)
        watch = self.started_watch()
        # Written in place, as cp does, between two rounds.
        watch.stderr.readline()
        with open(self.db, "r+b") as f:
            f.write(read_bytes(backup))
            f.truncate()
        for _ in range(4):
            watch.stderr.readline()
        os.killpg(watch.pid, signal.SIGTERM)
        watch.communicate(timeout=TIMEOUT)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        status, out, err = self.run_list("add", "yunda", "1234567890", host="127.0.0.1:1")
        self.assertEqual((status, text(out).split(":")[0]),
                         (0, "already on the list"), err)
        self.assertEqual(sorted((p["courier"], p["number"]) for p in self.parcels()),
                         [("yunda", "1234567890")])

    def test_a_watch_and_a_manual_refresh_at_once(self):
        for courier in ["ems", "yunda", "shentong", "zhongtong"]:
            self.ok("add", courier, "F-DELAY-150-F-GROW-1234567890", host="127.0.0.1:1")
        watch = subprocess.Popen(self.command("watch", "--every", "1s"), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            for _ in range(3):
                status, _, err = self.run_list("refresh", "--all")
                self.assertIn(status, (0,), err)
            watch.communicate(timeout=TIMEOUT)
            self.assertEqual(watch.returncode, 0)
        finally:
            if watch.poll() is None:
                watch.kill()
                watch.communicate()
        for key, lines in self.events().items():
            self.assertEqual(lines, RESULT_LINES, key)


LOCKER_LINES = [
    "2024-05-06 09:12【杭州市】中通快递 杭州西湖区 快递员已取件，如有疑问请联系快递员",
    "2024-05-06 21:40【杭州萧山】已装袋，下一站【北京顺义】",
    "2024-05-07 08:05【北京市】快件已放入丰巢智能柜，请凭取件码 87654321 取件，如有异常请联系派件员",
    "2024-05-07 18:30您的快件已从丰巢快递柜取件，如有问题件请致电客服",
]


class Pickup(ListTest):
    """A parcel put in a locker (the simulator's 5550001111): advice behind every line."""

    def test_a_locker_parcel_shows_its_code_until_it_is_collected(self):
        out, _ = self.ok("add", "zhongtong", "F-GROW-5550001111")
        self.assertIn(": picked-up, ", text(out))
        # An unknown line behind the pick-up: the parcel moved.
        status, out, _ = self.run_list("refresh", "--all")
        self.assertEqual(status, 0)
        self.assertIn("picked-up -> in-transit\n", text(out))
        status, out, _ = self.run_list("refresh", "--all")
        self.assertIn("in-transit -> awaiting-pickup (87654321)\n", text(out))
        listed = text(self.ok("list")[0])
        self.assertIn("awaiting-pickup (87654321)", listed)
        [parcel] = self.parcels()
        self.assertEqual((parcel["state"], parcel["pickup_code"]), ("awaiting-pickup", "87654321"))
        rows = list(csv.DictReader(io.StringIO(self.ok("list", "--csv")[0].decode("utf-8"))))
        self.assertEqual(rows[0]["pickup_code"], "87654321")
        self.assertIn(": awaiting-pickup (87654321)\n", text(self.ok("history", "F-GROW-5550001111")[0]))
        # Collected, with advice behind: delivered, off the refresh, and the code gone.
        status, out, err = self.run_list("refresh", "--all", "--json")
        [change] = json_lines(out)
        self.assertEqual((change["before"], change["state"], change["pickup_code"]),
                         ("awaiting-pickup", "delivered", None))
        self.assertIn("1 delivered not shown: list --all", self.ok("list")[1])
        self.assertEqual(self.events()[("zhongtong", "F-GROW-5550001111")], LOCKER_LINES)

    def test_a_wait_no_longer_checked_is_said_and_looked_up_when_named(self):
        # A courier of its own: the simulator counts F-GROW queries per courier, for the class.
        self.ok("add", "shentong", "F-GROW-5550001111")
        self.ok("refresh", "--all")
        self.ok("refresh", "--all")
        self.assertEqual(self.parcels()[0]["state"], "awaiting-pickup")
        # As the rules leave it after three days at the locker without news: no next check.
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE parcels SET changed_at = changed_at - 4 * 86400, "
                       "checked_at = checked_at - 86400, due_at = NULL")
        self.assertIn("awaiting-pickup (87654321), not checked since 3d", text(self.ok("list")[0]))
        [parcel] = self.parcels()
        self.assertEqual((parcel["state"], parcel["due"]), ("awaiting-pickup", None))
        _, err = self.ok("watch", "--every", "1s")
        err = err.replace("\r\n", "\n")  # Windows ends its lines so
        self.assertTrue(err.endswith("no parcel is left to check: 0 delivered, 0 invalid, 0 expired, "
                                     "1 waiting at a locker or station\n"), err)
        _, err = self.ok("refresh")
        self.assertIn("waiting at a locker or station", err)
        # Named, it is looked up: collected meanwhile, it is delivered.
        self.ok("refresh", "F-GROW-5550001111")
        self.assertEqual(self.parcels()[0]["state"], "delivered")

    def test_the_end_of_the_watch_counts_what_each_parcel_was_left(self):
        numbers = ["1234567890", "1234567891", "1234567892", "1234567893", "1234567894",
                   "1234567895"]
        for number in numbers:
            self.ok("add", "ems", number)
        # As the checks leave them: two delivered, one invalid, one expired, two left at a
        # locker for days (the rules no longer check them).
        left = ["delivered", "delivered", "invalid", "expired", "awaiting-pickup",
                "awaiting-pickup"]
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            for number, state in zip(numbers, left):
                db.execute("UPDATE parcels SET state = ?, due_at = NULL, checked_at = added_at, "
                           "changed_at = added_at - 4 * 86400 WHERE number = ?", (state, number))
        _, err = self.ok("watch", "--every", "1s")
        err = err.replace("\r\n", "\n")  # Windows ends its lines so
        self.assertTrue(err.endswith("no parcel is left to check: 2 delivered, 1 invalid, 1 expired, "
                                     "2 waiting at a locker or station\n"), err)
        # Collected, and the expired one found delivered after all: none is left waiting.
        with contextlib.closing(sqlite3.connect(self.db)) as db, db:
            db.execute("UPDATE parcels SET state = 'delivered' WHERE state != 'invalid'")
        _, err = self.ok("watch", "--every", "1s")
        err = err.replace("\r\n", "\n")  # Windows ends its lines so
        self.assertTrue(err.endswith("no parcel is left to check: 5 delivered, 1 invalid, 0 expired\n"),
                        err)

    def test_watch_hands_the_code_to_the_hook_and_ends_when_it_is_collected(self):
        self.ok("add", "yuantong", "F-GROW-5550001111")
        record = os.path.join(self.dir, "changes")
        if ARGS.wine:
            hook = "echo !EQ_STATE!^|!EQ_PICKUP_CODE!^|>>" + program_path(record)
        else:
            hook = 'printf "%s|%s|\\n" "$EQ_STATE" "$EQ_PICKUP_CODE" >> ' + record
        changes, _ = self.watch_until_delivered(hook)
        self.assertEqual([(c["state"], c["pickup_code"]) for c in changes],
                         [("in-transit", None), ("awaiting-pickup", "87654321"), ("delivered", None)])
        with open(record, "rb") as f:
            calls = [c.strip() for c in f.read().decode("ascii").splitlines()]
        self.assertEqual(calls, ["in-transit||", "awaiting-pickup|87654321|", "delivered||"])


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
            status, out, err = self.run_list("refresh", "--all")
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
        self.assertRegex(err, r"\nchecked \d+, changed \d+, delivered \d+, failed \d+\n$")
        self.ok("refresh", "--all")
        # The third page: three paragraphs, one of them two lines.
        self.assertEqual([len(lines) for lines in self.events().values()], [4, 4])

    def test_refresh_and_watch_on_an_empty_list_say_so(self):
        for args in [["watch", "--every", "1s"], ["refresh"], ["refresh", "--all"]]:
            with self.subTest(args=args):
                out, err = self.ok(*args)
                self.assertEqual((out, err.replace("\r\n", "\n")),
                                 (b"", "express-query: the list is empty; express-query add "
                                       "COURIER NUMBER puts a parcel on it\n"))
        # Emptied by a remove: the same words, not "every parcel is delivered".
        self.ok("add", "ems", "1234567890")
        self.ok("remove", "1234567890")
        for args in [["watch", "--every", "1s"], ["refresh"]]:
            with self.subTest(args=args):
                self.assertIn("the list is empty", self.ok(*args)[1])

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
        err = text(said + err)
        self.assertEqual(watch.returncode, 0, err)
        self.assertEqual(err.count("stayed locked by another process; the next round tries again"),
                         1, err)
        self.assertTrue(err.endswith("every parcel is delivered\n"), err)
        self.assertEqual(self.events()[("shentong", "F-GROW-1234567890")], RESULT_LINES)

    @unittest.skipIf(WINE, "a small disk of its own: a Linux mount namespace")
    def test_a_disk_that_fills_up_during_a_watch_ends_it_with_status_2(self):
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        if subprocess.run(["unshare", "-m", "sh", "-c", 'mount -t tmpfs tmpfs "$0"', disk],
                          capture_output=True).returncode != 0:
            self.skipTest("no mount namespace of its own here")
        db = os.path.join(disk, "parcels.db")
        # The list is made on a small disk, and the hook of the first change starts filling it
        # up, on and on: what the watch gives back between its rounds is taken again.
        filler = 'for i in 1 2 3 4 5 6 7 8 9 10; do cat /dev/zero >> $1/fill; sleep 0.2; done'
        script = ('mount -t tmpfs -o size=512k tmpfs "$1" && '
                  '"$2" --db "$1/parcels.db" --host "$3" add tiantian F-GROW-1234567890 >/dev/null && '
                  'exec "$2" --db "$1/parcels.db" --host "$3" watch --every 1s --on-change '
                  '"setsid sh -c \'%s\' </dev/null >/dev/null 2>&1 & true"' % filler)
        done = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", disk, ARGS.cli,
                               self.sim.host], capture_output=True, timeout=TIMEOUT)
        err = done.stderr.decode()
        self.assertEqual(done.returncode, 2, err)
        self.assertNotIn("terminate", err)
        self.assertIn("express-query: %s: the disk is full\n" % db, err)
        self.assertIn("not recorded: 天天 (tiantian) F-GROW-1234567890", err)
        self.assertIn("天天 (tiantian) F-GROW-1234567890: picked-up -> in-transit", done.stdout.decode())

    @unittest.skipIf(WINE or os.geteuid() != 0 or not shutil.which("setpriv"),
                     "a user who cannot write the list: root drops to nobody with setpriv")
    def test_a_list_that_cannot_be_written_ends_refresh_and_watch_in_one_line(self):
        self.ok("add", "zhongtong", "F-GROW-1234567890")
        os.chmod(self.dir, 0o755)
        os.chmod(self.db, 0o644)
        before = read_bytes(self.db)
        for command in (["refresh", "--all"], ["watch", "--every", "1s"]):
            with self.subTest(command=command[0]):
                done = subprocess.run(
                    ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                    + self.command(*command), capture_output=True, timeout=TIMEOUT)
                err = done.stderr.decode()
                self.assertEqual(done.returncode, 2, err)
                self.assertNotIn("terminate", err)
                self.assertIn(self.db + ": ", err)
                self.assertEqual(read_bytes(self.db), before)


def running(pid):
    """Whether a process runs (a zombie no longer does)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def group_running(pgid):
    """The processes of a process group that still run."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] != "Z" and int(fields[2]) == pgid:
                found.append(int(entry))
    return found


def wine_processes(marker):
    """The processes but the program itself whose command line holds `marker` (a Windows
    program under Wine)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and running(int(entry)):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    line = f.read().replace(b"\0", b" ")
            except OSError:
                continue
            if marker.encode() in line and b"express-query" not in line:
                found.append(int(entry))
    return found


class Stopping(ListTest):
    """A stop ends a watch soon, whatever its hook or its output does."""

    serial = 0

    def moving(self, courier="ems", title=None):
        """Puts a parcel on the list that this simulator has never seen, so that every round
        of the watch changes it."""
        Stopping.serial += 1
        number = "F-DELAY-%d-F-GROW-1234567890" % Stopping.serial
        self.ok("add", courier, number, *(["--title", title] if title else []))
        return number

    def wait_for(self, path, process, seconds=30):
        deadline = time.monotonic() + seconds
        while not (os.path.exists(path) and os.path.getsize(path) > 0):
            self.assertIsNone(process.poll(), "the watch ended before its hook ran")
            self.assertLess(time.monotonic(), deadline, "the hook never ran")
            time.sleep(0.05)
        time.sleep(0.2)  # the hook's trap is set by now
        with open(path) as f:
            return int(f.read().split()[0])

    def ends_within(self, process, seconds):
        """Seconds the process took to end, failing when it takes longer than `seconds`."""
        started = time.monotonic()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            self.fail("still running %s s after the stop" % seconds)
        return time.monotonic() - started

    def said(self, process):
        """What an ended watch said on standard error."""
        with process.stderr:
            return text(process.stderr.read())

    def watch(self, *args, stdout=subprocess.DEVNULL):
        self.make_due()
        return subprocess.Popen(self.command("watch", "--every", "1h", *args), stdout=stdout,
                                stderr=subprocess.PIPE, cwd=self.dir, start_new_session=True)

    @unittest.skipIf(WINE, "signals are Linux's")
    def test_a_stop_passes_its_signal_to_the_hook(self):
        for signal_number, name in [(signal.SIGTERM, "TERM"), (signal.SIGINT, "INT")]:
            with self.subTest(signal=name):
                number = self.moving()
                pid_file = os.path.join(self.dir, "hook-%s.pid" % name)
                record = os.path.join(self.dir, "hook-%s.signal" % name)
                hook = ("trap 'echo INT > %s; exit 1' INT; trap 'echo TERM > %s; exit 1' TERM; "
                        "echo $$ > %s; sleep 40" % (record, record, pid_file))
                process = self.watch("--on-change", hook)
                hook_pid = self.wait_for(pid_file, process)
                process.send_signal(signal_number)
                self.assertLess(self.ends_within(process, 10), 2)
                err = self.said(process)
                self.assertEqual(process.returncode, 0, err)
                self.assertIn("--on-change command ended by the stop for EMS (ems) %s\n" % number,
                              err)
                self.assertTrue(err.endswith("stopped\n"), err)
                with open(record) as f:
                    self.assertEqual(f.read().strip(), name)
                # The shell and its sleep: no process of the hook's is left.
                self.assertEqual(group_running(hook_pid), [])
                self.ok("remove", number)

    @unittest.skipIf(WINE, "signals are Linux's")
    def test_a_hook_that_ignores_the_signal_is_killed_5_s_later(self):
        self.moving()
        pid_file = os.path.join(self.dir, "hook.pid")
        process = self.watch("--on-change", "trap '' INT TERM; echo $$ > %s; sleep 40" % pid_file)
        hook_pid = self.wait_for(pid_file, process)
        process.send_signal(signal.SIGTERM)
        took = self.ends_within(process, 15)
        self.assertGreater(took, 4.5)
        self.assertLess(took, 8)
        self.assertEqual(process.returncode, 0, self.said(process))
        self.assertEqual(group_running(hook_pid), [])

    def test_a_hook_over_its_time_limit_is_killed_and_named(self):
        number = self.moving()
        pid_file = os.path.join(self.dir, "hook.pid")
        if ARGS.wine:
            marker = "ping -n 4%03d" % (os.getpid() % 1000)  # some 4000 s
            hook = marker + " 127.0.0.1 >nul"
        else:
            hook = "echo $$ > %s; sleep 40" % pid_file

        def hook_processes():
            if ARGS.wine:
                return wine_processes(marker)
            if not os.path.exists(pid_file) or os.path.getsize(pid_file) == 0:
                return []
            with open(pid_file) as f:
                return group_running(int(f.read()))

        process = self.watch("--hook-timeout", "2s", "--on-change", hook)
        try:
            deadline = time.monotonic() + 30
            while not hook_processes():
                self.assertLess(time.monotonic(), deadline, "the hook never ran")
                time.sleep(0.05)
            started = time.monotonic()
            err = ""
            while "next check in" not in err:
                line = process.stderr.readline()
                self.assertNotEqual(line, b"", err)
                err += text(line)
            self.assertIn("--on-change command killed after 2 s for EMS (ems) %s\n" % number, err)
            self.assertLess(time.monotonic() - started, 10)
            self.assertEqual(hook_processes(), [])
            # The watch goes on after it.
            self.assertIsNone(process.poll())
        finally:
            process.kill()
            for pid in hook_processes():  # they would hold the watch's standard error open
                os.kill(pid, signal.SIGKILL)
            process.communicate()

    def big_changes(self):
        """Parcels whose first round writes far more than a pipe or a terminal holds."""
        # Windows' command line holds 32767 characters.
        couriers, title = (["ems", "yuantong", "yunda", "shentong", "shunfeng", "zhongtong",
                            "tiantian", "suer"], "t" * 20000) if ARGS.wine else (
                           ["ems", "yuantong", "yunda", "shentong"], "t" * 100000)
        for courier in couriers:
            self.moving(courier, title)

    def test_a_pipe_that_is_never_read_cannot_hold_a_stop(self):
        self.big_changes()
        ran = os.path.join(self.dir, "ran")
        hook = "echo ran>" + program_path(ran)
        self.make_due()
        with open(os.path.join(self.dir, "err"), "w+b") as err:
            process = subprocess.Popen(self.command("watch", "--every", "1h", "--on-change", hook),
                                       stdout=subprocess.PIPE, stderr=err, start_new_session=True)
            try:
                time.sleep(3)  # the round's output fills the pipe and the watch waits in write
                self.assertIsNone(process.poll())
                # Wine makes SIGINT the console's Ctrl-C.
                process.send_signal(signal.SIGINT if ARGS.wine else signal.SIGTERM)
                self.assertLess(self.ends_within(process, 10), 2.5 if ARGS.wine else 2)
            finally:
                process.stdout.close()
            err.seek(0)
            said = text(err.read())
        self.assertEqual(process.returncode, 4, said)
        if not ARGS.wine:  # where the write could be cut short, the watch ends as it does
            # The change held up in its write was never told to the hook: the stop came first.
            # (Under Wine the title is held to the command line's length, and the first changes
            # fit in the pipe, so their hooks run.)
            self.assertFalse(os.path.exists(ran))
            self.assertIn("--on-change command not run (the watch is stopping) for ", said)
            self.assertIn("stopped\n", said)
            self.assertIn("write error: stopped while the output was blocked", said)

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_a_terminal_that_stopped_reading_cannot_hold_a_stop(self):
        self.big_changes()
        self.make_due()
        pid, fd = pty.fork()
        if pid == 0:
            argv = self.command("watch", "--every", "1h")
            os.execv(argv[0], argv)
        try:
            time.sleep(2)  # standard output and standard error are both held up now
            self.assertEqual(os.waitpid(pid, os.WNOHANG), (0, 0))
            os.kill(pid, signal.SIGTERM)
            started = time.monotonic()
            status = None
            while status is None and time.monotonic() - started < 10:
                reaped, status = os.waitpid(pid, os.WNOHANG)
                if reaped == 0:
                    status = None
                    time.sleep(0.05)
            took = time.monotonic() - started
            if status is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
        finally:
            os.close(fd)
        self.assertIsNotNone(status, "still running 10 s after the stop")
        self.assertLess(took, 2)
        self.assertEqual(os.waitstatus_to_exitcode(status), 4)


class DomesticPost(ListTest):
    def test_without_a_terminal_it_is_skipped_with_one_line(self):
        self.ok("add", "邮政国内", "1234567890")
        self.ok("add", "ems", "9876543210")
        status, out, err = self.run_list("refresh", "--all")
        self.assertEqual(status, 1, err)
        self.assertIn("not checked: 邮政国内 (youzhengguonei) 1234567890: domestic post needs a "
                      "captcha code for every query, typed on a terminal, and there is none", err)
        self.assertNotIn("captcha for", err)  # nothing is asked where nobody can answer
        self.assertEqual([p["check"] for p in self.parcels()], [None, "result"])

    def test_a_parcel_moved_here_without_a_terminal_waits_for_one(self):
        self.ok("add", "ems", "9876543210")
        out, err = self.ok("edit", "9876543210", "--courier", "25")
        self.assertEqual(text(out), "moved EMS (ems) 9876543210 -> 邮政国内 (youzhengguonei) "
                                    "9876543210: pending, not checked yet\n")
        self.assertIn("not checked: 邮政国内 (youzhengguonei) 9876543210: domestic post needs", err)
        self.assertEqual(self.events(), {})

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_a_parcel_moved_here_asks_the_code_on_a_terminal(self):
        self.ok("add", "ems", "9876543210")
        status, shown = self.on_terminal(self.command("edit", "ems", "9876543210", "--courier",
                                                      "邮政国内"))
        self.assertEqual(status, 0, shown)
        self.assertEqual(shown.count("captcha code: "), 1)
        self.assertIn("moved EMS (ems) 9876543210 -> 邮政国内 (youzhengguonei) 9876543210: "
                      "in-transit, 2013-02-02 21:03快件在途中", shown)
        self.assertEqual(list(self.events()), [("youzhengguonei", "9876543210")])

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_refresh_asks_the_code_on_a_terminal(self):
        self.ok("add", "youzhengguonei", "1234567890", "9876543210")
        status, shown = self.on_terminal(self.command("refresh", "--all"))
        self.assertEqual(status, 0, shown)
        self.assertEqual(shown.count("captcha code: "), 2)
        self.assertIn("邮政国内 (youzhengguonei) 9876543210: pending -> in-transit", shown)
        self.assertEqual({p["state"] for p in self.parcels()}, {"delivered", "in-transit"})

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_the_image_download_keeps_to_the_limits(self):
        self.ok("add", "youzhengguonei", "1234567890")
        self.sim.get("/__test/image-delay?ms=8000")
        _, shown = self.on_terminal(self.command("refresh", "--all", "--timeout", "1"))
        self.assertIn("express-query: 邮政国内 (youzhengguonei) 1234567890: timed out", shown)
        # The round's retry asks again with a fresh image, which comes at once.
        self.assertLess(shown.index("timed out"), shown.index("captcha code: "))

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_ctrl_c_at_a_captcha_prompt_of_watch_removes_the_image(self):
        self.ok("add", "youzhengguonei", "1234567890")
        self.make_due()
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
        lines = [line for line in shown.splitlines() if not line.startswith("pace ")]
        self.assertEqual(len(lines), 2, shown)
        widths = [sum(2 if ord(c) > 0x2e7f else 1 for c in line) for line in lines]
        self.assertTrue(all(w <= 80 for w in widths), widths)
        self.assertIn("...", lines[1])

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_a_wrong_code_is_asked_again_in_add_and_refresh(self):
        _, shown = self.on_terminal(self.command("add", "youzhengguonei", "1234567890"),
                                    wrong_codes=1)
        self.assertIn("express-query: 邮政国内 (youzhengguonei) 1234567890: the captcha code was "
                      "wrong (验证码错误); a new image, try 2 of 3\n", shown)
        self.assertEqual(shown.count("captcha code: "), 2)
        self.assertIn("added 邮政国内 (youzhengguonei) 1234567890: delivered, ", shown)
        # Three wrong codes: said each time and in the summary. (The first is delivered and
        # asked no more; the second is added without a terminal.)
        self.run_list("add", "youzhengguonei", "9876543210")
        _, shown = self.on_terminal(self.command("refresh", "--all"), wrong_codes=3)
        self.assertEqual(shown.count("captcha code: "), 3)
        self.assertIn("9876543210: the captcha code was wrong (验证码错误), 3 times\n", shown)
        self.assertIn("express-query: captcha code wrong 3 times: 邮政国内 (youzhengguonei) "
                      "9876543210\n", shown)
        self.assertEqual(self.parcels()[1]["check"], "captcha-wrong")

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_watch_looks_up_the_others_first_and_gives_an_unanswered_prompt_up(self):
        self.ok("add", "youzhengguonei", "1234567890")
        self.ok("add", "ems", "F-GROW-1234567890")
        self.make_due()
        pid, fd = pty.fork()
        if pid == 0:
            argv = self.command("watch", "--every", "1h", "--captcha-timeout", "1s")
            os.execv(argv[0], argv)
        shown = b""
        try:
            deadline = time.monotonic() + TIMEOUT
            while b"next check in" not in shown and time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], 1)
                if ready:
                    shown += os.read(fd, 65536)
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
        finally:
            os.close(fd)
        shown = shown.decode().replace("\r\n", "\n")
        self.assertLess(shown.index("EMS (ems) F-GROW-1234567890: picked-up -> in-transit"),
                        shown.index("captcha code: "))
        # On a line of its own, behind the prompt nobody answered.
        self.assertIn("captcha code: \nexpress-query: 邮政国内 (youzhengguonei) 1234567890: no "
                      "captcha code came within 1 s; asked again next round\n", shown)
        self.assertIn("not checked: 邮政国内 (youzhengguonei) 1234567890\n", shown)
        self.assertEqual(self.parcels()[0]["check"], None)

    def on_terminal(self, argv, columns=120, wrong_codes=0):
        """Runs the program on a pty, typing each code when asked; returns status and output."""
        return base.run_on_terminal(argv, self.sim, {"COLUMNS": str(columns)}, wrong_codes)


class Feedback(ListTest):
    """What a user sees while the lookups run."""

    @unittest.skipIf(WINE, "the scripted terminal is a Linux pty")
    def test_a_progress_line_on_a_terminal_only(self):
        self.ok("add", "ems", "F-DELAY-200-1", "F-DELAY-200-2", "F-DELAY-200-3")
        _, shown = base.run_on_terminal(self.command("refresh", "--all", "--jobs", "1"), self.sim)
        for done in range(3):
            self.assertIn("\rchecking %d/3 …" % done, shown)
        # Rubbed out at the end, before the summary.
        blank = "\r" + " " * len("checking 2/3 …") + "\r"
        self.assertIn(blank + "checked 3,", shown)
        status, out, err = self.run_list("refresh", "--all")
        self.assertNotIn("checking", err)
        self.assertNotIn("\r", err)

    def test_add_says_each_line_as_its_lookup_ends(self):
        add = subprocess.Popen(self.command("add", "ems", "F-DELAY-0-1", "F-DELAY-20000-2"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            first = add.stdout.readline().decode()
            # The first line came while the second lookup still waits for its answer.
            self.assertIsNone(add.poll())
        finally:
            add.kill()
            add.communicate()
        self.assertTrue(first.startswith("added EMS (ems) F-DELAY-0-1: "), first)


def main():
    global ARGS
    base.signals_as_a_terminal_gives_them()
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine")
    ARGS, rest = parser.parse_known_args()
    base.ARGS = ARGS
    program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    for args in LOST_BY_WINE:
        print("Wine lost a run of %s (status 1, no output); it was run again" % " ".join(args),
              file=sys.stderr)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
