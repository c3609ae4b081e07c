#!/usr/bin/env python3
"""Crash loop: the real program, typed at on the keypad, killed with SIGKILL
at random moments.

The program runs from a folder of its own. Each run answers the keep/clear
prompt with keep, types steps with xdotool and is killed at a random moment:
while digits are typed, right after Enter, a little after Enter, or after the
step was seen in the tape. After every kill:
  - PRAGMA integrity_check of the tape file is "ok" (sqlite3 tool, on a copy
    of the file and its log, so the next start finds them as the kill left them);
  - every step the driver saw in the tape before the kill is still there,
    unchanged, and any further row is the next typed step, computed right;
  - the next start that keeps restores the last result: its first step adds
    0 and must store that same result.
Expected values come from Python's decimal arithmetic, not from the program.

Needs an X display with a window manager (scripts/with-display.sh).
Usage: crash_loop.py PROGRAM [--steps N] [--kills K] [--seed S]
"""
import argparse
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
from decimal import Decimal


WINDOWS_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib", "windows.sh")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def xdotool(*args, check=True):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if check and out.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(args), out.stderr.strip()))
    return out.stdout.strip()


def group(integer_digits):
    """',' between groups of three digits."""
    out = ""
    while len(integer_digits) > 3:
        out = "," + integer_digits[-3:] + out
        integer_digits = integer_digits[:-3]
    return integer_digits + out


def result_text(value):
    """The result box text of a running result: no trailing fraction zeros,
    grouped integer part, '-' for negatives, "0" for zero."""
    if value == 0:
        return "0"
    sign = "-" if value < 0 else ""
    text = format(abs(value), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    whole, _, fraction = text.partition(".")
    return sign + group(whole) + ("." + fraction if fraction else "")


def fast_entry(digits, negative):
    """A fast-mode entry typed as digits (hundredths): its value and the grouped
    entry text the tape stores."""
    n = int(digits)
    text = group(str(n // 100)) + ".%02d" % (n % 100)
    value = Decimal(n) / 100
    return (-value if negative else value), ("-" if negative else "") + text


class Tape:
    def __init__(self, path):
        self.path = path

    def rows(self):
        if not os.path.exists(self.path):
            return []
        try:
            db = sqlite3.connect("file:%s?mode=ro" % self.path, uri=True, timeout=5)
            try:
                return db.execute("SELECT ID, oP, mdata, re FROM MyData ORDER BY ID").fetchall()
            finally:
                db.close()
        except sqlite3.OperationalError:
            return None  # busy or not yet created: ask again

    def count(self):
        rows = self.rows()
        return -1 if rows is None else len(rows)

    def integrity(self):
        out = subprocess.run(["sqlite3", self.path, "PRAGMA integrity_check;"], capture_output=True, text=True)
        return out.stdout.strip() + out.stderr.strip()


class Driver:
    def __init__(self, program, work, rng):
        self.rng = rng
        self.work = work
        for name in ("MyPelmV1", "help.html", "libruvaro_viewer.so"):
            src = os.path.join(os.path.dirname(program), name)
            if os.path.exists(src):
                shutil.copy2(src, work)
        self.app = os.path.join(work, "MyPelmV1")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "run"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.tape = Tape(os.path.join(work, "MyPelmDb.db"))
        self.proc = None
        self.confirmed = []   # rows (oP, mdata, re) seen in the tape
        self.result = Decimal(0)  # the running result of the confirmed rows
        self.pending = []     # steps typed (Enter sent) but not yet seen
        self.steps = 0
        self.kills = 0
        self.lost = 0         # steps whose Enter was typed but which the kill cut short
        self.moments = {}

    def wait_window(self, name, timeout=20):
        # The shared window finder: retries on X errors and empty answers,
        # and hands on only a mapped, named window.
        out = subprocess.run(["bash", "-c", '. "$0"; win_wait --pid "$1" --timeout "$2" "$3"',
                              WINDOWS_SH, str(self.proc.pid), str(timeout), name],
                             capture_output=True, text=True)
        if out.returncode != 0 or not out.stdout.strip():
            if self.proc.poll() is not None:
                fail("the program ended on its own (exit %s) while waiting for %r" % (self.proc.returncode, name))
            fail("no window %r" % name)
        return out.stdout.split()[0]

    def start(self):
        self.proc = subprocess.Popen([self.app], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.work, "stderr.log"), "a"))
        prompt = self.wait_window("^选择操作方式$")
        xdotool("windowactivate", "--sync", prompt, check=False)
        xdotool("key", "Return")
        main = self.wait_window("^Ruvaro$")
        xdotool("windowactivate", "--sync", main, check=False)
        self.op = "+"

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.kills += 1

    def wait_rows(self, n, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.tape.count() >= n:
                return
            time.sleep(0.005)
        fail("step %d never reached the tape (rows: %d)" % (n, self.tape.count()))

    def type_step(self, digits, negative, toggle_op, enter=True, wait=True):
        keys = ["space"] if toggle_op else []
        keys += ["KP_%s" % d for d in digits]
        if negative:
            keys.append("KP_Subtract")
        if enter:
            keys.append("KP_Enter")
        if wait:
            xdotool("key", "--delay", "3", *keys)
            return None
        # Typed while the caller is free to kill the program mid-way.
        return subprocess.Popen(["xdotool", "key", "--delay", "3", *keys])

    def step_row(self, digits, negative):
        value, mdata = fast_entry(digits, negative)
        base = self.result if not self.pending else self.pending[-1][1]
        new = base + value if self.op == "+" else base - value
        return (self.op, mdata, result_text(new)), new

    def confirm(self):
        """Moves the pending steps that reached the tape to the confirmed ones."""
        rows = self.tape.rows()
        while rows is None:
            time.sleep(0.01)
            rows = self.tape.rows()
        return rows

    def check_after_kill(self):
        # The checks read a copy, so that the next start finds the files
        # exactly as the kill left them (log not folded in by the checker).
        snap = os.path.join(self.work, "after-kill")
        shutil.rmtree(snap, ignore_errors=True)
        os.makedirs(snap)
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.tape.path + suffix):
                shutil.copy2(self.tape.path + suffix, snap)
        copy = Tape(os.path.join(snap, os.path.basename(self.tape.path)))
        status = copy.integrity()
        if status != "ok":
            fail("integrity_check after kill %d: %s" % (self.kills, status))
        rows = copy.rows()
        if rows is None:
            fail("tape unreadable after kill %d" % self.kills)
        got = [tuple(r[1:]) for r in rows]
        ids = [r[0] for r in rows]
        if ids != list(range(1, len(ids) + 1)):
            fail("row numbers not consecutive after kill %d: %s" % (self.kills, ids[-5:]))
        n = len(self.confirmed)
        if got[:n] != self.confirmed:
            fail("a step seen in the tape is gone or changed after kill %d" % self.kills)
        extra = got[n:]
        if len(extra) > len(self.pending) or extra != [p[0] for p in self.pending[:len(extra)]]:
            fail("unexpected rows after kill %d: %s, typed %s" % (self.kills, extra, self.pending))
        for row, value in self.pending[:len(extra)]:
            self.confirmed.append(row)
            self.result = value
        # Steps killed before their row was written are not steps of the tape.
        self.lost += len(self.pending) - len(extra)
        self.steps -= len(self.pending) - len(extra)
        self.pending = []

    def check_restore(self):
        """The first step of a run adds 0: its row holds the restored result."""
        before = len(self.confirmed)
        self.type_step("0", False, False)
        self.wait_rows(before + 1)
        rows = self.confirm()
        row = tuple(rows[before][1:])
        expected = ("+", "0.00", result_text(self.result))
        if row != expected:
            fail("restore after kill %d: first step stored %s, expected %s" % (self.kills, row, expected))
        self.confirmed.append(row)
        self.steps += 1

    def run(self, steps, kills):
        # Kill after a random number of steps, so that the kills spread over the run.
        per_run = max(1, steps // max(1, kills))
        while self.steps < steps or self.kills < kills:
            self.start()
            if self.rng.random() < 0.1:
                # Killed at once after the start: the restore and the tables'
                # set-up must leave a file the next start reads the same way.
                self.moments["start"] = self.moments.get("start", 0) + 1
                self.kill()
                self.check_after_kill()
                continue
            self.check_restore()
            run_steps = self.rng.randint(max(1, per_run // 2), per_run + per_run // 2)
            for i in range(run_steps):
                digits = "".join(self.rng.choice("0123456789") for _ in range(self.rng.randint(1, 7)))
                negative = self.rng.random() < 0.3
                toggle = self.rng.random() < 0.25
                last = i == run_steps - 1
                if toggle:  # the space bar switches between + and -
                    self.op = "-" if self.op == "+" else "+"
                moment = self.rng.choice(["typing", "enter", "after", "seen"]) if last else "seen"
                if last:
                    self.moments[moment] = self.moments.get(moment, 0) + 1
                if moment == "typing":
                    self.type_step(digits, negative, toggle, enter=False)
                    break
                row, value = self.step_row(digits, negative)
                if moment == "enter":
                    # Killed while the keys of the step are still arriving.
                    typing = self.type_step(digits, negative, toggle, wait=False)
                    self.pending.append((row, value))
                    self.steps += 1
                    time.sleep(self.rng.uniform(0, 0.04))
                    self.kill()
                    typing.wait()
                    break
                self.type_step(digits, negative, toggle)
                self.pending.append((row, value))
                self.steps += 1
                if moment == "after":
                    time.sleep(self.rng.uniform(0, 0.05))
                    break
                self.wait_rows(len(self.confirmed) + len(self.pending))
                rows = self.confirm()
                got = tuple(rows[len(self.confirmed)][1:])
                if got != row:
                    fail("step %d stored %s, expected %s" % (self.steps, got, row))
                self.confirmed.append(row)
                self.result = value
                self.pending = []
            if self.proc.poll() is None:
                self.kill()
            self.check_after_kill()
            if self.kills % 10 == 0:
                print("kills %d, steps %d, rows %d" % (self.kills, self.steps, len(self.confirmed)), flush=True)
        # One last start proves the restore of the final kill.
        self.start()
        self.check_restore()
        self.kill()
        self.check_after_kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--steps", type=int, default=150)
    parser.add_argument("--kills", type=int, default=8)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed, flush=True)
    if not re.search(r"Num Lock: *on", subprocess.run(["xset", "q"], capture_output=True, text=True).stdout):
        xdotool("key", "Num_Lock")
    work = tempfile.mkdtemp(prefix="ruvaro-crash-")
    driver = Driver(args.program, work, random.Random(seed))
    started = time.monotonic()
    try:
        driver.run(args.steps, args.kills)
    finally:
        if driver.proc is not None and driver.proc.poll() is None:
            driver.proc.kill()
            driver.proc.wait()
    shutil.rmtree(work, ignore_errors=True)
    print("crash loop passed: %d steps in the tape, %d kills (%s), %d typed steps cut short by a kill, %.0f s"
          % (driver.steps, driver.kills, ", ".join("%s %d" % kv for kv in sorted(driver.moments.items())),
             driver.lost, time.monotonic() - started))


if __name__ == "__main__":
    main()
