#!/usr/bin/env python3
"""express-query run as a child process against the tracking-site simulator.

usage: cli_end_to_end.py --cli PATH --simulator PATH [--wine WINE_RUN]

With --wine the program is the Windows build and runs through scripts/wine-run; its text output
is then in the console's code page (GBK under the Chinese locale) with CR LF line ends.
"""

import argparse
import json
import os
import pty
import select
import signal
import stat
import subprocess
import sys
import time
import unittest
import urllib.request

ARGS = None
TIMEOUT = 120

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


def command(*args):
    if ARGS.wine:
        return [ARGS.wine, ARGS.cli, *args]
    return [ARGS.cli, *args]


def run(*args, stdin=""):
    """Runs the program without a controlling terminal; returns (status, stdout, stderr)."""
    done = subprocess.run(command(*args), input=stdin.encode("utf-8"), capture_output=True,
                          timeout=TIMEOUT, start_new_session=True)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def text(output):
    """The program's text output as str with LF line ends."""
    return output.decode("gbk" if ARGS.wine else "utf-8").replace("\r\n", "\n")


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
        ]
        for courier, number, kind, status in cases:
            with self.subTest(number=number, kind=kind):
                code, out, _ = self.query("--json", courier, number, stdin="WRONG\n")
                self.assertEqual(code, status)
                [answer] = json_lines(out)
                self.assertEqual(answer["kind"], kind)
                self.assertEqual(answer["number"], number)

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
        self.assertEqual(listed[8], {"row": 8, "name": "宅急送", "courier": "zhaijisong"})
        code, out, _ = run("--help")
        self.assertEqual(code, 0)
        self.assertIn("Exit status", text(out))
        code, out, _ = run("--version")
        self.assertEqual(code, 0)
        self.assertRegex(text(out), r"\Aexpress-query \d+\.\d+\.\d+\r?\n\Z")

    def test_refused_port_is_a_network_error(self):
        code, out, _ = run("--host", "127.0.0.1:1", "ems", "1234567890")
        self.assertEqual(code, 3)
        self.assertEqual(text(out), "EMS (ems) 1234567890\n" + FALLBACK + "\n下面是返回的出错文本：\n\n")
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
        self.assertEqual(answers[4]["kind"], "result")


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
                    line = process.stderr.readline().decode("gbk" if ARGS.wine else "utf-8")
                    self.assertNotEqual(line, "", "no captcha image path was printed")
                    if line.startswith("captcha image for "):
                        break
                paths.append(windows_path(line.split(": ", 1)[1].strip()))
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
            with open(path, "rb") as image:
                self.assertEqual(image.read(2), b"BM")
            if not ARGS.wine:
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            os.remove(path)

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
        for image_format in ["bmp", "gif", "jpeg", "huge"]:
            with self.subTest(image_format=image_format):
                self.sim.get("/__test/image-format?f=" + image_format)
                status, shown = self.on_terminal(
                    ["--host", self.sim.host, "--json", "25", "1234567890", "9876543210"])
                self.assertEqual(status, 0)
                kinds = [json.loads(line)["kind"] for line in shown.splitlines()
                         if line.startswith("{")]
                self.assertEqual(kinds, ["result", "result"])
                drawn = "\x1b[38;2;" in shown and "▀" in shown
                self.assertEqual(drawn, image_format != "huge")
        self.sim.get("/__test/image-format?f=bmp")

    def on_terminal(self, args):
        """Runs the program on a pty, typing each code when asked; returns status and output."""
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(ARGS.cli, [ARGS.cli, *args])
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
                    os.write(fd, (self.sim.get("/__test/captcha") + "\r").encode())
        finally:
            reaped, status = os.waitpid(pid, os.WNOHANG)
            if reaped == 0:
                os.kill(pid, signal.SIGKILL)
                _, status = os.waitpid(pid, 0)
            os.close(fd)
        return os.waitstatus_to_exitcode(status), shown.decode("utf-8").replace("\r\n", "\n")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
