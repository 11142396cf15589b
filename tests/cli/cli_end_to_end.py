#!/usr/bin/env python3
"""express-query run as a child process against the tracking-site simulator.

usage: cli_end_to_end.py --cli PATH --simulator PATH [--wine WINE_RUN]

With --wine the program is the Windows build and runs through scripts/wine-run; its text output
is then in the console's code page (GBK under the Chinese locale) with CR LF line ends.
"""

import argparse
import atexit
import json
import os
import shutil
import pty
import re
import select
import socketserver
import signal
import stat
import subprocess
import sys
import threading
import time
import tempfile
import unittest
import urllib.request

ARGS = None
TIMEOUT = 120

# What the program keeps in the user's cache (the marks of its clean checks) goes to the run's
# own.
CACHE = tempfile.mkdtemp(prefix="eq-e2e-cache-")
os.environ["XDG_CACHE_HOME"] = CACHE
atexit.register(shutil.rmtree, CACHE, True)

RESULT_LINES = [
    "2013-01-28 16:20上海市浦东新区公司 已收件",
    "2013-01-29 08:00快件已到达 上海转运中心",
    "正在发往 北京",
    "2013-01-30 10:00北京市朝阳区公司 派件中",
    "2013-01-30 15:42已签收，签收人：本人",
]
FALLBACK = "出现未知错误！请联系作者！"


class Simulator:
    def __init__(self, *extra):
        self.process = subprocess.Popen(
            [ARGS.simulator, "--port", "0", "--max-seconds", "900", *extra],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening on 127.0.0.1:"):
            raise RuntimeError("simulator did not start: %r" % line)
        self.host = line.split()[-1]

    def get(self, target):
        with urllib.request.urlopen("http://%s%s" % (self.host, target), timeout=30) as answer:
            return answer.read().decode("latin-1")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class HostileSite:
    """A loopback HTTP server of the test's own for answers the simulator does not give.

    `pages` maps a path prefix to (status, body bytes, seconds between bytes or 0)."""

    def __init__(self, pages):
        self.pages = pages
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), self.handler())
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.host = "127.0.0.1:%d" % self.server.server_address[1]

    def handler(self):
        pages = self.pages

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                request = self.rfile.readline().decode("latin-1")
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                target = request.split(" ")[1] if " " in request else "/"
                status, body, gap = next((v for k, v in pages.items() if target.startswith(k)),
                                         (404, b"<html>not here</html>", 0))
                head = "HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
                    status, len(body))
                try:
                    self.wfile.write(head.encode())
                    if not gap:
                        self.wfile.write(body)
                        return
                    deadline = time.monotonic() + 90
                    for byte in body:
                        if time.monotonic() > deadline:
                            return
                        self.wfile.write(bytes([byte]))
                        self.wfile.flush()
                        time.sleep(gap)
                except OSError:
                    pass

        return Handler

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def result_page(*lines):
    """A result page of the site's layout holding `lines` (str) as its status lines."""
    block = "".join("<p>%s</p>" % line for line in lines)
    return ("<html><body><p><strong>查询结果如下所示：</strong></p>%s<p>收藏本站</p></body></html>"
            % block).encode("utf-8")


def command(*args):
    if ARGS.wine:
        return [ARGS.wine, ARGS.cli, *args]
    return [ARGS.cli, *args]


def output_encoding():
    """What the program's text output is in: GBK under Wine's Chinese locale, where the console's
    code page is GBK's, UTF-8 on Linux and under any other locale (EQ_WINE_LANG)."""
    chinese = os.environ.get("EQ_WINE_LANG", "zh_CN.UTF-8").startswith("zh_CN")
    return "gbk" if ARGS.wine and chinese else "utf-8"


def run(*args, stdin="", env=None):
    """Runs the program without a controlling terminal; returns (status, stdout, stderr).

    `stdin` is text (sent as UTF-8) or bytes."""
    data = stdin if isinstance(stdin, bytes) else stdin.encode("utf-8")
    done = subprocess.run(command(*args), input=data, capture_output=True, timeout=TIMEOUT,
                          start_new_session=True, env=None if env is None else {**os.environ, **env})
    return done.returncode, done.stdout, done.stderr.decode(output_encoding(), "replace")


def run_with(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=None):
    """Runs the program with the given standard streams; returns (status, stderr)."""
    done = subprocess.run(command(*args), stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=TIMEOUT, start_new_session=True,
                          env=None if env is None else {**os.environ, **env})
    return done.returncode, done.stderr.decode(output_encoding(), "replace")


def text(output):
    """The program's text output as str with LF line ends."""
    return output.decode(output_encoding()).replace("\r\n", "\n")


def json_lines(output):
    return [json.loads(line) for line in output.decode("utf-8").splitlines() if line.strip()]


class Tracker(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.host = ["--host", cls.sim.host]

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def query(self, *args, stdin=""):
        return run(*self.host, *args, stdin=stdin)

    def test_every_kind_of_answer_with_its_exit_status(self):
        cases = [
            # courier, number, kind, exit status
            ("yuantong", "1234567890", "result", 0),
            ("yuantong", "0000000000", "no-record", 1),
            ("yuantong", "123", "wrong-number", 1),
            ("yuantong", "", "bad-input", 1),
            ("25", "1234567890", "captcha-wrong", 1),  # the code read is not the image's
            ("yuantong", "CHANGED", "unknown", 3),
            ("yuantong", "F-EMPTY-1", "network-error", 3),
            # the result heading without the end of its block: no status lines to report
            ("yuantong", "F-CLOSE-1234567890", "incomplete-result", 3),
        ]
        for courier, number, kind, status in cases:
            with self.subTest(number=number, kind=kind):
                code, out, _ = self.query("--json", courier, number, stdin="WRONG\n")
                self.assertEqual(code, status)
                [answer] = json_lines(out)
                self.assertEqual(answer["kind"], kind)
                self.assertEqual(answer["number"], number)

    def test_a_failure_always_carries_its_reason(self):
        cases = [
            # number, the reason in the JSON and on standard error
            ("F-EMPTY-1", "empty answer"),
            ("F-404-1", "HTTP 404"),
        ]
        for number, reason in cases:
            with self.subTest(number=number):
                code, out, err = self.query("--json", "yuantong", number)
                self.assertEqual(code, 3)
                [answer] = json_lines(out)
                self.assertEqual(answer["kind"], "network-error")
                self.assertEqual(answer["error"], reason)
                self.assertIn(number + ": " + reason, err)

        [result] = json_lines(self.query("--json", "yuantong", "1234567890")[1])
        self.assertEqual(result["status"], RESULT_LINES)
        self.assertEqual(result["courier"], "yuantong")
        [hint] = json_lines(self.query("--json", "yuantong", "123")[1])
        self.assertEqual(hint["hint"], "请检查后重新输入。http://wap.example.com/rule.jsp单号规则")
        [unknown] = json_lines(self.query("--json", "yuantong", "CHANGED")[1])
        self.assertIn("本站已改版", unknown["page"])

    def test_blocked_client(self):
        sim = Simulator("--block-limit", "1", "--block-window", "60", "--block-seconds", "60")
        try:
            code, out, _ = run("--host", sim.host, "--json", "ems", "1234567890", "1234567890")
        finally:
            sim.stop()
        self.assertEqual(code, 1)
        self.assertEqual([a["kind"] for a in json_lines(out)], ["result", "blocked"])

    def test_failure_wins_over_complaint_in_one_run(self):
        code, out, err = self.query("--json", "ems", "CHANGED", "123", "1234567890")
        self.assertEqual(code, 3, (out, err))
        self.assertEqual([a["kind"] for a in json_lines(out)], ["unknown", "wrong-number", "result"])

    def test_several_numbers_give_blocks_in_order(self):
        code, out, _ = self.query("yuantong", "9876543210", "0000000000")
        self.assertEqual(code, 1)
        self.assertEqual(text(out),
                         "圆通 (yuantong) 9876543210\n"
                         "2013-02-01 09:15广州市 已揽收\n"
                         "2013-02-02 21:03快件在途中\n"
                         "\n"
                         "圆通 (yuantong) 0000000000\n"
                         "此单号无记录！\n"
                         "请核对快递公司和单号后再试。\n"
                         "如仍有疑问请查看http://wap.example.com/help.jsp常见问题\n"
                         "\n")
        if ARGS.wine:
            self.assertIn(b"\r\n", out)
        else:
            self.assertNotIn(b"\r", out)

    def test_numbers_from_standard_input(self):
        code, out, _ = self.query("--json", "shunfeng", "-",
                                  stdin="1234567890\n\n   \n9876543210\r\n123")
        self.assertEqual(code, 1)
        answers = json_lines(out)
        self.assertEqual([a["number"] for a in answers], ["1234567890", "9876543210", "123"])
        self.assertEqual([a["kind"] for a in answers], ["result", "result", "wrong-number"])

    def test_courier_by_name_code_or_row(self):
        for courier in ["申通", "shentong", "3"]:
            with self.subTest(courier=courier):
                self.sim.get("/__test/log?clear=1")
                code, out, _ = self.query("--json", courier, "1234567890")
                self.assertEqual(code, 0)
                self.assertEqual(json_lines(out)[0]["courier"], "shentong")
                self.assertIn("&id=shentong&fromWeb=null&postid=1234567890&",
                              self.sim.get("/__test/log"))

    def test_unknown_courier_is_wrong_usage(self):
        code, out, err = self.query("nosuchcourier", "1234567890")
        self.assertEqual(code, 2)
        self.assertEqual(out, b"")
        self.assertIn("--list", err)
        self.assertIn("usage: express-query", err)

    def test_wrong_usage(self):
        for args in [[], ["ems"], ["--frobnicate", "ems", "1"], ["ems", "1", "-"]]:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, b"")
                self.assertIn("express-query: ", err)
                self.assertIn("usage: express-query", err)

    def test_list_and_help(self):
        code, out, _ = run("--list")
        self.assertEqual(code, 0)
        rows = text(out).splitlines()
        self.assertEqual(len(rows), 26)
        self.assertEqual(rows[25].split(), ["25", "邮政国内", "youzhengguonei"])
        listed = json_lines(run("--list", "--json")[1])
        self.assertEqual(listed[8], {"row": 8, "name": "宅急送", "courier": "zhaijisong",
                                     "abbreviations": ["zjs"]})
        self.assertEqual(rows[4].split(), ["4", "顺丰", "shunfeng", "sf"])
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        self.assertIn("Exit status", text(out))
        code, out, _ = run("--version")
        self.assertEqual(code, 0)
        self.assertRegex(text(out), r"\Aexpress-query \d+\.\d+\.\d+\r?\n\Z")

    def asked(self):
        """{number: [couriers asked, in order]} since the simulator's log was last cleared."""
        asked = {}
        log = self.sim.get("/__test/log")
        self.sim.get("/__test/log?clear=1")
        for courier, number in re.findall(r"GET /wap_result\.jsp\?\S*?\bid=(\w+)\S*?&postid=(\w+)", log):
            asked.setdefault(number, []).append(courier)
        return asked

    def test_without_a_courier_the_candidates_are_asked_until_one_has_a_record(self):
        self.sim.get("/__test/log?clear=1")
        code, out, err = self.query("75100000000001", "400000000003", "400000000006")
        self.assertEqual(code, 1)  # the last one has no record yet
        blocks = text(out).split("\n\n")
        self.assertEqual([b.splitlines()[0] for b in blocks[:3]],
                         ["中通 (zhongtong, found) 75100000000001", "申通 (shentong, found) 400000000003",
                          "申通? (shentong) 400000000006"])
        self.assertEqual(blocks[0].splitlines()[1:], RESULT_LINES)
        self.assertIn("400000000006: no record under 中通, 圆通, 申通; name the courier", err)
        # At most three queries a number.
        self.assertEqual(self.asked(), {"75100000000001": ["zhongtong"],
                                        "400000000003": ["zhongtong", "yuantong", "shentong"],
                                        "400000000006": ["zhongtong", "yuantong", "shentong"]})
        code, out, _ = self.query("--json", "433000000000002")
        self.assertEqual(code, 0)
        [answer] = json_lines(out)
        self.assertEqual((answer["courier"], answer["kind"], answer["courier_found"]),
                         ("shentong", "result", True))
        self.assertEqual(self.asked(), {"433000000000002": ["yunda", "shentong"]})
        # A courier given wins: asked alone, whatever the shape says.
        code, out, _ = self.query("--json", "zhongtong", "400000000003")
        self.assertEqual(code, 1)
        self.assertNotIn("courier_found", json_lines(out)[0])
        self.assertEqual(self.asked(), {"400000000003": ["zhongtong"]})

    def test_without_a_courier_a_number_with_none_to_ask_is_not_queried(self):
        self.sim.get("/__test/log?clear=1")
        code, out, err = self.query("JDV000000000001", "hello")
        self.assertEqual((code, out), (2, b""))
        self.assertIn("JDV000000000001: 京东, which this site does not track; not queried", err)
        self.assertIn("hello: no courier's numbers have this shape", err)
        self.assertEqual(self.asked(), {})
        code, _, err = self.query("zhongtog", "75100000000001")
        self.assertEqual(code, 2)
        self.assertIn('unknown courier "zhongtog"', err)

    def test_refused_port_is_a_network_error(self):
        code, out, err = run("--host", "127.0.0.1:1", "ems", "1234567890")
        self.assertEqual(code, 3)
        # The client's words: "connection refused (...)" with curl, "could not connect (...)"
        # with WinINet.
        self.assertRegex(text(out), r"\AEMS \(ems\) 1234567890\n"
                                    r"no answer from 127\.0\.0\.1:1: (connection refused|could not "
                                    r"connect)[^\n]*\n\n\Z")
        self.assertEqual(err, "")  # said once, in the block
        code, out, _ = run("--host", "127.0.0.1:1", "--json", "25", "1234567890")
        self.assertEqual(code, 3)
        self.assertEqual(json_lines(out)[0]["kind"], "network-error")

    def test_json_stays_well_formed_for_odd_pages(self):
        numbers = ["F-BADUTF8-CHANGED", "F-PERCENT-1", "F-NUL-CHANGED", "F-CLOSE-1234567890",
                   "F-CHUNKED-9876543210"]
        code, out, _ = self.query("--json", "ems", *numbers)
        self.assertEqual(code, 3)
        answers = json_lines(out)
        self.assertEqual([a["number"] for a in answers], numbers)
        self.assertEqual(answers[0]["kind"], "unknown")
        self.assertEqual(answers[3]["kind"], "incomplete-result")
        self.assertNotIn("status", answers[3])
        self.assertEqual(answers[4]["kind"], "result")


class BadInputAndFaults(unittest.TestCase):
    """What careless input, hostile pages and broken streams get: every failure said."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.site = HostileSite({
            "/wap_result.jsp": (200, result_page("2013-01-28 \x1b]0;owned\x07已收件",
                                                 "\x1b[2K清屏"), 0),
            "/images": (404, b"<html><body>404 Not Found</body></html>", 0),
        })
        cls.trickle = HostileSite({"/": (200, result_page(*["2013-01-28 已收件"] * 20), 0.5)})

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        cls.site.stop()
        cls.trickle.stop()

    def test_a_trickling_server_meets_the_deadline(self):
        # One byte every half second: without a deadline this would take minutes.
        code, out, err = run("--host", self.trickle.host, "--timeout", "2", "--json", "ems",
                             "1234567890")
        self.assertEqual(code, 3, err)
        [answer] = json_lines(out)
        self.assertIn("timed out", answer["error"])
        self.assertIn("timed out", err)

    def test_the_clients_reason_for_a_failed_request(self):
        code, out, err = run("--host", "127.0.0.1:1", "--json", "ems", "1234567890")
        self.assertEqual(code, 3)
        [answer] = json_lines(out)
        self.assertEqual(answer["kind"], "network-error")
        self.assertIn("connect", answer["error"])
        self.assertIn("1234567890: ", err)
        # The text output says why in place of the window's fallback text.
        code, out, _ = run("--host", "127.0.0.1:1", "ems", "1234567890")
        self.assertNotIn(FALLBACK, text(out))
        self.assertIn("no answer from 127.0.0.1:1: " + answer["error"], text(out))

    def test_a_page_over_the_limit_is_refused(self):
        code, out, err = run("--host", self.sim.host, "--json", "ems", "F-LARGE-20-1234567890")
        self.assertEqual(code, 3, err)
        [answer] = json_lines(out)
        self.assertEqual(answer["kind"], "network-error")
        self.assertIn("larger than the limit of 16777216 bytes", answer["error"])
        code, out, err = run("--host", self.sim.host, "--max-page", "32M", "--json", "ems",
                             "F-LARGE-20-1234567890")
        self.assertEqual((code, json_lines(out)[0]["kind"]), (0, "result"), err)

    def test_bad_hosts_are_refused_before_any_request(self):
        for host in ["127.0.0.1:83836", "127.0.0.1:99999", "127.0.0.1:-1", "127.0.0.1:0",
                     "127.0.0.1:1e4", "127.0.0.1:0x477C", "127.0.0.1:18300abc", "[::1]:18080",
                     "https://127.0.0.1", "http://"]:
            with self.subTest(host=host):
                code, out, err = run("--host", host, "--json", "ems", "1234567890")
                self.assertEqual(code, 2)
                self.assertEqual(out, b"")
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertIn("--host", err)
        code, out, _ = run("--host", "http://" + self.sim.host, "--json", "ems", "1234567890")
        self.assertEqual((code, json_lines(out)[0]["kind"]), (0, "result"))

    def test_control_characters_never_reach_the_terminal(self):
        code, out, _ = run("--host", self.site.host, "ems", "1234567890")
        self.assertEqual(code, 0)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\x07", out)
        shown = text(out)
        self.assertIn("^[]0;owned^G已收件", shown)
        self.assertIn("^[[2K清屏", shown)
        # JSON keeps the text, escaped.
        code, out, _ = run("--host", self.site.host, "--json", "ems", "1234567890")
        self.assertIn(b"\\u001b", out)
        self.assertEqual(json_lines(out)[0]["status"][1], "\x1b[2K清屏")

    def test_no_numbers_on_standard_input(self):
        code, err = run_with(["--host", self.sim.host, "yuantong", "-"], stdin=subprocess.DEVNULL)
        self.assertEqual(code, 2)
        self.assertIn("no tracking numbers", err)
        code, _, err = run("--host", self.sim.host, "yuantong", "-", stdin="\n  \n\t\n")
        self.assertEqual(code, 2)
        self.assertIn("no tracking numbers", err)

    @unittest.skipIf("--wine" in sys.argv, "Wine maps a directory or a closed stream its own way")
    def test_unreadable_standard_input_is_said(self):
        directory = os.open("/", os.O_RDONLY)
        try:
            code, err = run_with(["--host", self.sim.host, "yuantong", "-"], stdin=directory)
        finally:
            os.close(directory)
        self.assertEqual(code, 2)
        self.assertIn("standard input could not be read: Is a directory", err)
        closed = subprocess.run(["sh", "-c", 'exec 0<&- && exec "$0" "$@"', *command(
            "--host", self.sim.host, "yuantong", "-")], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(closed.returncode, 2)
        self.assertIn(b"Bad file descriptor", closed.stderr)

    def test_a_runaway_number_is_refused_without_being_repeated(self):
        code, out, err = run("--host", self.sim.host, "--json", "yuantong", "-",
                             stdin=b"7" * (50 << 20) + b"\n1234567890\n")
        self.assertEqual(code, 2, err)
        self.assertIn("line 1 of standard input is longer than 64 bytes; not queried", err)
        self.assertLess(len(err), 2000)
        self.assertEqual([a["number"] for a in json_lines(out)], ["1234567890"])
        code, out, err = run("--host", self.sim.host, "--json", "yuantong", "7" * 65, "1234567890")
        self.assertEqual(code, 2, err)
        self.assertIn("number 1 is longer than 64 bytes; not queried", err)
        self.assertEqual([a["kind"] for a in json_lines(out)], ["result"])

    def test_write_errors_are_said(self):
        with open("/dev/full", "wb") as full:
            code, err = run_with(["--host", self.sim.host, "ems", "1234567890"], stdout=full)
        self.assertEqual(code, 4, err)
        self.assertIn("write error", err)
        for args in (["--list"], ["--help"]):
            with open("/dev/full", "wb") as full:
                code, err = run_with(args, stdout=full)
            self.assertEqual(code, 4, err)
            self.assertIn("write error", err)
        if not ARGS.wine:
            closed = subprocess.run(["sh", "-c", 'exec 1>&- && exec "$0" "$@"', *command(
                "--host", self.sim.host, "ems", "1234567890")], stderr=subprocess.PIPE,
                timeout=TIMEOUT)
            self.assertEqual(closed.returncode, 4)
            self.assertIn(b"write error: Bad file descriptor", closed.stderr)

    def test_lines_of_standard_input_are_read_whole_or_refused(self):
        lines = (b"\xef\xbb\xbf1234567890\r\n"   # Notepad's byte-order mark
                 b"12\x0034\n"                     # NUL inside
                 b"\xff\xfe12\n"                   # no UTF-8 (no GBK under Wine)
                 b"98765\x1b[2K43210\n"
                 b"  1234567890\t\n")               # blanks at the ends
        if ARGS.wine:
            lines = lines.replace(b"\xff\xfe12", b"\x80\x30\x81")
        code, out, err = run("--host", self.sim.host, "--json", "yuantong", "-", stdin=lines)
        self.assertEqual(code, 2, err)
        self.assertEqual([a["number"] for a in json_lines(out)], ["1234567890", "1234567890"])
        for number in (2, 3, 4):
            self.assertIn("line %d of standard input" % number, err)

    def test_a_number_that_would_go_out_altered_is_refused_and_the_others_go_on(self):
        numbers = ["1234567890", "12345\U0001F4E6", "9876543210"]
        if not ARGS.wine:  # Wine's command line holds no bytes that are not text
            numbers.append(os.fsdecode(b"123\xff45"))
        self.sim.get("/__test/log?clear=1")
        code, out, err = run("--host", self.sim.host, "--json", "ems", *numbers)
        self.assertEqual(code, 2, err)
        self.assertEqual([a["number"] for a in json_lines(out)], ["1234567890", "9876543210"])
        self.assertIn("number 2 holds a character that GBK, the site's encoding, lacks; not queried",
                      err)
        if not ARGS.wine:
            self.assertIn("number 4 is no UTF-8 text; not queried", err)
        self.assertNotIn("%3F", self.sim.get("/__test/log"))

    def test_arguments_with_control_characters_are_not_queried(self):
        forged = "1\ncaptcha image for 2: /tmp/evil.bmp"
        code, out, err = run("--host", self.sim.host, "--json", "ems", forged, "1234567890")
        self.assertEqual(code, 2)
        self.assertEqual([a["number"] for a in json_lines(out)], ["1234567890"])
        self.assertNotIn("\ncaptcha image for 2", err)
        self.assertIn("number 1 holds a control character", err)

    def test_rows_are_decimal_digits(self):
        for courier, status in [("025", 1), ("1", 0), (" 1", 2), ("1e1", 2)]:
            with self.subTest(courier=courier):
                code, _, _ = run("--host", self.sim.host, courier, "1234567890", stdin="X\n")
                self.assertEqual(code, status)

    def test_no_image_no_code_asked(self):
        # The site answers an error page where the image should be: no code is read for it.
        code, out, err = run("--host", self.site.host, "--json", "25", "1234567890", "9876543210",
                             stdin="FIRST\nSECOND\n")
        self.assertEqual(code, 3, err)
        answers = json_lines(out)
        self.assertEqual([a["kind"] for a in answers], ["network-error", "network-error"])
        self.assertIn("no image", answers[0]["error"])
        self.assertNotIn("captcha image for", err)
        self.assertNotIn("no captcha code", err)

    @unittest.skipIf("--wine" in sys.argv, "TMPDIR is the Linux temporary directory")
    def test_a_failed_save_stops_that_number(self):
        code, out, err = run("--host", self.sim.host, "--json", "25", "1234567890",
                             env={"TMPDIR": "/nonexistent"})
        self.assertEqual(code, 3, err)
        [answer] = json_lines(out)
        self.assertEqual(answer["kind"], "network-error")
        self.assertIn("could not be saved", answer["error"])
        self.assertIn("/nonexistent", err)
        self.assertNotIn("no captcha code", err)


class Detect(unittest.TestCase):
    """detect asks nothing of the site: no simulator is needed, nor a host."""

    def test_candidates_in_order_with_their_shapes(self):
        code, out, err = run("detect", "75100000000001", "433000000000002")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(text(out), "75100000000001:\n"
                                    "  1. 中通 (zhongtong): 14 digits, 7[3568]…\n"
                                    "433000000000002:\n"
                                    "  1. 韵达 (yunda): 15 digits, 4[36]…\n"
                                    "  2. 申通 (shentong): 15 digits, 43…\n")

    def test_not_served_and_no_shape_are_said_and_make_the_status_1(self):
        code, out, _ = run("detect", "JDV000000000001", "SF1234567890123")
        self.assertEqual(code, 1)
        lines = text(out).splitlines()
        self.assertRegex(lines[0], r"^JDV000000000001: 京东, which this site does not track \(JD")
        self.assertEqual(lines[1:], ["SF1234567890123:", "  1. 顺丰 (shunfeng): SF + 12–13 digits"])
        code, out, _ = run("detect", "F-timeout")
        self.assertEqual((code, text(out)), (1, "F-timeout: no courier's numbers have this shape\n"))

    def test_json_one_object_a_number_not_served_only_where_it_applies(self):
        code, out, _ = run("detect", "--json", "75100000000001", "JDV000000000001", "hello")
        self.assertEqual(code, 1)
        self.assertEqual(json_lines(out), [
            {"number": "75100000000001",
             "candidates": [{"code": "zhongtong", "name": "中通", "shape": "14 digits, 7[3568]…"}]},
            {"number": "JDV000000000001", "candidates": [], "not_served": "京东"},
            {"number": "hello", "candidates": []}])

    def test_numbers_from_standard_input_and_wrong_usage(self):
        code, out, _ = run("detect", "-", "--json", stdin="\n 75100000000001 \n\nSF1234567890123\n")
        self.assertEqual(code, 0)
        self.assertEqual([one["number"] for one in json_lines(out)],
                         ["75100000000001", "SF1234567890123"])
        code, _, err = run("detect")
        self.assertEqual(code, 2)
        self.assertIn("detect needs tracking numbers", err)
        # A refused number is said, and the rest still shown.
        code, out, err = run("detect", "75100000000001", "75\x0100")
        self.assertEqual(code, 2)
        self.assertIn("75100000000001:", text(out))
        self.assertNotEqual(err, "")
        # It takes no list file and no host.
        for extra in (["--db", "x.db"], ["--host", "127.0.0.1:1"]):
            code, _, _ = run("detect", *extra, "75100000000001")
            self.assertEqual(code, 2)
        code, out, _ = run("detect", "--help")
        self.assertEqual(code, 0)
        self.assertIn("Exit status: 0 every number has a courier to ask", text(out))


class CaptchaLimits(unittest.TestCase):
    """The image download is a request like any other: bounded, and refused unless whole."""

    def setUp(self):
        self.sim = Simulator()

    def tearDown(self):
        self.sim.stop()

    def refused(self, *options):
        """Runs one domestic-post query with a code ready on standard input; returns the
        answer and standard error once it has been checked that no code was asked for."""
        code, out, err = run("--host", self.sim.host, *options, "--json", "25", "1234567890",
                             stdin="UNUSED\n")
        self.assertEqual(code, 3, err)
        [answer] = json_lines(out)
        self.assertEqual(answer["kind"], "network-error")
        self.assertIn("1234567890: " + answer["error"], err)
        self.assertNotIn("captcha image for", err)
        self.assertNotIn("no captcha code", err)
        return answer, err

    def test_a_late_image_ends_at_the_time_limit(self):
        self.sim.get("/__test/image-delay?ms=8000")
        answer, _ = self.refused("--timeout", "1")
        self.assertIn("timed out", answer["error"])

    def test_a_trickled_image_meets_the_deadline(self):
        # Two bytes a second: without a deadline the image would take half an hour.
        self.sim.get("/__test/image-trickle?bps=2")
        answer, _ = self.refused("--timeout", "2")
        self.assertIn("timed out", answer["error"])

    def test_max_page_bounds_the_image(self):
        answer, _ = self.refused("--max-page", "1K")
        self.assertIn("larger than the limit of 1024 bytes", answer["error"])
        code, out, err = run("--host", self.sim.host, "--max-page", "8K", "--json", "25",
                             "1234567890", stdin="WRONG\n")
        self.assertEqual((code, json_lines(out)[0]["kind"]), (1, "captcha-wrong"), err)

    def test_an_image_that_is_not_whole_is_refused_before_any_code(self):
        for image_format, reason in [("truncated", "cut short"), ("huge", "cut short"),
                                     ("garbage", "no image"), ("empty", "no captcha image")]:
            with self.subTest(image_format=image_format):
                self.sim.get("/__test/image-format?f=" + image_format)
                answer, _ = self.refused()
                self.assertIn(reason, answer["error"])


def windows_path(path):
    """A path the Windows program printed, as a path of this machine."""
    if not ARGS.wine:
        return path
    prefix = os.environ.get("WINEPREFIX",
                            os.path.join(os.path.dirname(ARGS.wine), "..", "build", "wineprefix"))
    drive, rest = path[0].lower(), path[3:].replace("\\", "/")
    return os.path.join(prefix, "drive_" + drive, rest)


class DomesticPost(unittest.TestCase):
    """One captcha per number, the code given once the image has been served."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def test_codes_from_standard_input_without_a_terminal(self):
        process = subprocess.Popen(
            command("--host", self.sim.host, "--json", "邮政国内", "1234567890", "123"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        try:
            paths = []
            for _ in range(2):
                while True:
                    line = process.stderr.readline().decode(output_encoding())
                    self.assertNotEqual(line, "", "no captcha image path was printed")
                    if line.startswith("captcha image for "):
                        break
                paths.append(windows_path(line.split(": ", 1)[1].strip()))
                # The image is there to look at until its code has been read.
                with open(paths[-1], "rb") as image:
                    self.assertEqual(image.read(2), b"BM")
                if not ARGS.wine:
                    self.assertEqual(stat.S_IMODE(os.stat(paths[-1]).st_mode), 0o600)
                process.stdin.write((self.sim.get("/__test/captcha") + "\n").encode())
                process.stdin.flush()
            out, _ = process.communicate(timeout=TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(process.returncode, 1)
        self.assertEqual([a["kind"] for a in json_lines(out)], ["result", "wrong-number"])
        self.assertNotEqual(paths[0], paths[1])
        for path in paths:
            self.assertFalse(os.path.exists(path), path)

    def test_keep_captcha_leaves_the_image(self):
        code, out, err = run("--host", self.sim.host, "--keep-captcha", "--json", "25",
                             "1234567890", stdin="WRONG\n")
        self.assertEqual(code, 1, err)
        path = windows_path(err.split("captcha image for 1234567890: ", 1)[1].splitlines()[0])
        self.assertTrue(path.endswith(".bmp"), path)  # the image's own extension
        with open(path, "rb") as image:
            self.assertEqual(image.read(2), b"BM")
        os.remove(path)

    @unittest.skipIf("--wine" in sys.argv, "the scripted terminal is a Linux pty")
    def test_ctrl_c_at_the_prompt_removes_the_image(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(ARGS.cli, [ARGS.cli, "--host", self.sim.host, "25", "1234567890"])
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
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGINT)
        self.assertFalse(os.path.exists(path), path)

    def test_numbers_and_codes_cannot_both_come_from_standard_input(self):
        code, out, err = run("--host", self.sim.host, "youzhengguonei", "-", stdin="1234567890\n")
        self.assertEqual(code, 2)
        self.assertEqual(out, b"")
        self.assertIn("standard input", err)

    def test_end_of_input_before_a_code(self):
        code, out, err = run("--host", self.sim.host, "--json", "25", "1234567890")
        self.assertEqual(code, 2)
        self.assertEqual(out, b"")
        self.assertIn("no captcha code", err)

    @unittest.skipIf("--wine" in sys.argv, "the scripted terminal is a Linux pty")
    def test_code_typed_on_a_terminal_with_the_image_drawn(self):
        for image_format in ["bmp", "gif", "jpeg"]:
            with self.subTest(image_format=image_format):
                self.sim.get("/__test/image-format?f=" + image_format)
                status, shown = self.on_terminal(
                    ["--host", self.sim.host, "--json", "25", "1234567890", "9876543210"])
                self.assertEqual(status, 0)
                kinds = [json.loads(line)["kind"] for line in shown.splitlines()
                         if line.startswith("{")]
                self.assertEqual(kinds, ["result", "result"])
                self.assertIn("\x1b[38;2;", shown)
                self.assertIn("▀", shown)
        self.sim.get("/__test/image-format?f=bmp")

    @unittest.skipIf("--wine" in sys.argv, "the scripted terminal is a Linux pty")
    def test_a_wrong_code_is_asked_again_with_a_new_image(self):
        status, shown = self.on_terminal(["--host", self.sim.host, "--json", "25", "1234567890"],
                                         wrong_codes=1)
        self.assertEqual(status, 0, shown)
        self.assertIn("express-query: 1234567890: the captcha code was wrong (验证码错误); a new "
                      "image, try 2 of 3\n", shown)
        self.assertEqual(shown.count("captcha image for 1234567890: "), 2)
        self.assertEqual([json.loads(line)["kind"] for line in shown.splitlines()
                          if line.startswith("{")], ["result"])
        # Three wrong codes: the third answer is the one shown.
        status, shown = self.on_terminal(["--host", self.sim.host, "--json", "25", "1234567890"],
                                         wrong_codes=3)
        self.assertEqual(shown.count("captcha code: "), 3)
        self.assertEqual([json.loads(line)["kind"] for line in shown.splitlines()
                          if line.startswith("{")], ["captcha-wrong"])

    @unittest.skipIf("--wine" in sys.argv, "the scripted terminal is a Linux pty")
    def test_the_drawing_keeps_to_the_terminal_and_to_no_colour(self):
        def drawing(shown):
            """The lines between the image's path and the prompt."""
            after = shown.split("captcha image for 1234567890: ", 1)[1].split("\n", 1)[1]
            return after.split("captcha code: ", 1)[0].splitlines()
        cases = [
            # environment; the 60 x 22 pixels of the image shrink to fit the columns
            ({"COLUMNS": "120"}, 60, 11, True),
            ({"COLUMNS": "50"}, 30, 6, True),
            ({"COLUMNS": "120", "NO_COLOR": "1"}, 60, 11, False),
            ({"COLUMNS": "120", "NO_COLOR": ""}, 60, 11, True),  # empty is not set
            ({"COLUMNS": "120", "TERM": "dumb"}, 60, 11, False),
        ]
        for env, columns, lines, colour in cases:
            with self.subTest(env=env):
                env = {"NO_COLOR": None, "TERM": "xterm-256color", **env}
                status, shown = run_on_terminal(
                    [ARGS.cli, "--host", self.sim.host, "--json", "25", "1234567890"], self.sim, env)
                self.assertEqual(status, 0, shown)
                rows = drawing(shown)
                self.assertEqual(len(rows), lines)  # two pixels high each
                self.assertEqual("\x1b[" in shown, colour)
                plain = [re.sub("\x1b\\[[0-9;]*m", "", row) for row in rows]
                self.assertEqual({len(row) for row in plain}, {columns})

    def on_terminal(self, args, wrong_codes=0):
        """Runs the program on a pty, typing each code when asked; returns status and output."""
        return run_on_terminal([ARGS.cli, *args], self.sim, wrong_codes=wrong_codes)


def run_on_terminal(argv, sim, env=None, wrong_codes=0):
    """Runs `argv` on a pty, typing each captcha code `sim` issued when asked, after
    `wrong_codes` wrong ones; returns the exit status and what the terminal showed (LF line
    ends). `env` is added to the environment, and a name set to None is taken out of it."""
    pid, fd = pty.fork()
    if pid == 0:
        for name, value in (env or {}).items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        os.execv(argv[0], argv)
    shown = b""
    asked = 0
    deadline = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the program closed the terminal
                break
            if not chunk:
                break
            shown += chunk
            if shown.count(b"captcha code: ") > asked:
                asked += 1
                code = "WRONG" if asked <= wrong_codes else sim.get("/__test/captcha")
                os.write(fd, (code + "\r").encode())
    finally:
        reaped, status = os.waitpid(pid, os.WNOHANG)
        if reaped == 0:
            os.kill(pid, signal.SIGKILL)
            _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), shown.decode("utf-8").replace("\r\n", "\n")


class SimulatorHelp(unittest.TestCase):
    def test_help_gives_the_usage_the_sample_numbers_and_the_faults(self):
        for flag in ("--help", "-h"):
            done = subprocess.run([ARGS.simulator, flag], capture_output=True, timeout=TIMEOUT)
            out = done.stdout.decode()
            self.assertEqual((done.returncode, done.stderr), (0, b""), out)
            self.assertTrue(out.startswith("usage: tracking_simulator [--port N]"), out)
            for shown in ("  1234567890 ", "  0000000000 ", "  F-GROW-REST ", "  F-DELAY-<ms>-REST "):
                self.assertIn(shown, out)
        # A value left out is still said so.
        done = subprocess.run([ARGS.simulator, "--port"], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"missing value", done.stderr)


class WordsAndHost(unittest.TestCase):
    """Couriers and commands as people type them, each subcommand's help, and the host from the
    environment or the config file."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.dir = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def config_path(self):
        """Where the program looks for its config file, as a path of this machine (asked while
        there is none)."""
        if not hasattr(WordsAndHost, "found_config"):
            code, out, err = run("--show-config", env=self.env())
            self.assertEqual(code, 0, err)
            line = [l for l in text(out).splitlines() if l.startswith("config file: ")][0]
            WordsAndHost.found_config = windows_path(line[len("config file: "):].split(" (")[0])
        return WordsAndHost.found_config

    def env(self, **more):
        # A config place of the test's own; under Wine the prefix's APPDATA stands.
        return {"XDG_CONFIG_HOME": self.dir, "EXPRESS_QUERY_HOST": "", **more}

    def write_config(self, content):
        path = self.config_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        return path

    def test_courier_words_as_people_type_them(self):
        for courier, code in [("Yuantong", "yuantong"), ("顺丰快递", "shunfeng"),
                              ("圆通速递", "yuantong"), ("sf", "shunfeng"), ("ZTO", "zhongtong")]:
            with self.subTest(courier=courier):
                status, out, err = run("--host", self.sim.host, "--json", courier, "1234567890")
                self.assertEqual(status, 0, err)
                self.assertEqual(json_lines(out)[0]["courier"], code)
        status, out, err = run("--host", self.sim.host, "yuantog", "1234567890")
        self.assertEqual((status, out), (2, b""))
        self.assertIn('unknown courier "yuantog"; did you mean "yuantong"?', err)
        status, _, err = run("--host", self.sim.host, "圆桶", "1234567890")
        self.assertIn('did you mean "圆通"?', err)

    def test_a_misspelt_command_is_asked_about(self):
        for args in (["lst"], ["--db", "P", "lst"], ["lst", "--all"]):
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err.replace("\r\n", "\n"),
                                 'express-query: unknown command "lst"; did you mean "list"?\n')

    def test_each_subcommand_has_its_own_help(self):
        helps = {}
        for word in ["add", "remove", "list", "refresh", "watch", "history"]:
            status, out, err = run(word, "--help")
            self.assertEqual(status, 0, err)
            helps[word] = text(out)
            self.assertTrue(helps[word].startswith("usage: express-query "), helps[word])
            self.assertIn(" " + word + " ", helps[word].splitlines()[0])
            self.assertIn("Examples:", helps[word])
        self.assertEqual(len(set(helps.values())), 6)
        for form in ["90s", "30m", "1h30m", "1d"]:
            self.assertIn(form, helps["watch"])
        # The list's file named is the one this run would take.
        status, out, _ = run("list", "--help", "--db", "elsewhere.db")
        self.assertIn("the list's file; here elsewhere.db\n", text(out))
        if not ARGS.wine:
            data = tempfile.mkdtemp()
            try:
                status, out, _ = run("list", "--help", env={"XDG_DATA_HOME": data})
                self.assertIn("the list's file; by default %s/express-query/parcels.db\n" % data,
                              text(out))
            finally:
                os.rmdir(data)

    def test_the_host_from_the_variable_then_the_config_file(self):
        # Nothing listens on port 1: a query that gets through took the host meant.
        dead = "127.0.0.1:1"
        path = self.write_config("# the simulator\nhost = %s\n" % self.sim.host)
        status, out, err = run("--json", "ems", "1234567890", env=self.env())
        self.assertEqual((status, json_lines(out)[0]["kind"]), (0, "result"), err)
        status, out, _ = run("--show-config", env=self.env())
        self.assertIn("host: %s (from " % self.sim.host, text(out))
        self.assertIn(", line 2)", text(out))
        # The variable before the file, --host before both.
        status, out, _ = run("--json", "ems", "1234567890", env=self.env(EXPRESS_QUERY_HOST=dead))
        self.assertEqual(status, 3)
        status, out, _ = run("--show-config", env=self.env(EXPRESS_QUERY_HOST=dead))
        self.assertEqual(text(out).splitlines()[0], "host: %s (from EXPRESS_QUERY_HOST)" % dead)
        status, out, err = run("--host", self.sim.host, "--json", "ems", "1234567890",
                               env=self.env(EXPRESS_QUERY_HOST=dead))
        self.assertEqual(status, 0, err)
        status, out, _ = run("--show-config", "--host", dead, env=self.env())
        self.assertEqual(text(out).splitlines()[0], "host: %s (from --host)" % dead)
        self.assertTrue(os.path.exists(path))

    def test_a_wrong_config_file_is_one_line_naming_it(self):
        for content, why in [("host = %s\ncolour = red\n" % self.sim.host, ':2: unknown key "colour"'),
                             ("host = 127.0.0.1:99999\n", ":1: host: the port must be")]:
            with self.subTest(content=content):
                self.write_config(content)
                for args in (["ems", "1234567890"], ["--show-config"]):
                    status, out, err = run(*args, env=self.env())
                    self.assertEqual((status, out), (2, b""), err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertIn("config" + why, err)
                # --host settles it without the file; what needs no host never reads it.
                status, _, err = run("--host", self.sim.host, "ems", "1234567890", env=self.env())
                self.assertEqual(status, 0, err)
                self.assertEqual(run("--list", env=self.env())[0], 0)
        status, _, err = run("ems", "1", env=self.env(EXPRESS_QUERY_HOST="h x"))
        self.assertEqual(status, 2)
        self.assertIn("EXPRESS_QUERY_HOST: \"h x\" is neither", err)

    @unittest.skipIf("--wine" in sys.argv, "file modes are Linux's")
    def test_an_unreadable_config_file(self):
        path = self.write_config("host = %s\n" % self.sim.host)
        os.chmod(path, 0)
        if os.access(path, os.R_OK):
            self.skipTest("root reads every file")
        status, _, err = run("ems", "1234567890", env=self.env())
        self.assertEqual(status, 2)
        self.assertIn(path + ": cannot be read: Permission denied", err)


def signals_as_a_terminal_gives_them():
    """A run from a script's background job starts with SIGINT ignored, and so would every
    program it starts: the tests' Ctrl-C would find them deaf to it."""
    for number in (signal.SIGINT, signal.SIGQUIT):
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, signal.default_int_handler if number == signal.SIGINT
                          else signal.SIG_DFL)


def main():
    global ARGS
    signals_as_a_terminal_gives_them()
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
