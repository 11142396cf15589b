#!/usr/bin/env python3
"""Types command lines into an interactive bash on a terminal and presses Tab, so that readline
itself splits the words (COMP_WORDBREAKS and all); what the completion function answered is
read back from a file. Each case on standard input is one line: the typed text, a tab, and the
expected answers separated by spaces (none: nothing offered). Prints each failed case."""
import os
import pty
import select
import sys
import tempfile
import time

completion, bin_dir, work = sys.argv[1:4]
# Outside the folder the cases complete file names in.
answers = os.path.join(tempfile.mkdtemp(), "answers")
env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], PS1="$ ",
           LC_ALL="C.UTF-8", TERM="dumb", INPUTRC="/dev/null")
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)

output = b""


def read_until(marker, timeout=10.0):
    global output
    end = time.monotonic() + timeout
    while marker not in output:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return False
        try:
            output += os.read(fd, 4096)
        except OSError:
            return False
    return True


def drain():
    global output
    while select.select([fd], [], [], 0.05)[0]:
        try:
            output += os.read(fd, 4096)
        except OSError:
            return


os.write(fd, ("bind 'set bell-style none'; source '%s'\n"
              "eval \"$(declare -f _express_query | sed '1s/.*/_eq_completion ()/')\"\n"
              "_express_query() { _eq_completion \"$@\"; printf '%%s\\n' \"${COMPREPLY[@]}\" >'%s.new';"
              " mv '%s.new' '%s'; }\n"
              "echo READY''\n" % (completion, answers, answers, answers)).encode())
if not read_until(b"READY\r\n"):
    sys.exit("bash did not start: %r" % output[-500:])

failures = 0
for case in sys.stdin.read().splitlines():
    if not case.strip() or case.startswith("#"):
        continue
    typed, _, expected = case.partition("\t")
    if os.path.exists(answers):
        os.remove(answers)
    os.write(fd, typed.encode() + b"\t")
    end = time.monotonic() + 10
    while not os.path.exists(answers) and time.monotonic() < end:
        drain()
        time.sleep(0.01)
    got = None
    if os.path.exists(answers):
        with open(answers, encoding="utf-8") as f:
            got = sorted(w for w in f.read().split("\n") if w)
    # Ctrl-U takes back whatever the line holds.
    os.write(fd, b"\x15")
    drain()
    if got != sorted(expected.split()):
        failures += 1
        print("FAIL: %r offered %s, not %s" % (typed, got, sorted(expected.split())))
os.write(fd, b"exit\n")
sys.exit(1 if failures else 0)
