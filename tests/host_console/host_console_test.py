#!/usr/bin/env python3
"""The host console as a user meets it: run zk2-host (ZK2_HOST) with the
telephone simulator and check what it prints and what it does to the files
it is given. Run one group: host_console_test.py JsonOutput"""

import json
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HOST = os.environ.get("ZK2_HOST", "zk2-host")
SOURCE = pathlib.Path(__file__).resolve().parents[2]


def run_host(*args, script=None, timeout=90, env=None):
    """Runs zk2-host --batch with a script given as text; returns the
    completed process (stdout and stderr as text)."""
    with tempfile.NamedTemporaryFile("w", suffix=".scn", delete=False) as f:
        f.write(script or "")
    try:
        return subprocess.run([HOST, "--batch", "--script", f.name, *args], capture_output=True,
                              text=True, timeout=timeout, env=env)
    finally:
        os.unlink(f.name)


def json_events(stdout):
    """Every line of stdout as a JSON object; fails on any other line."""
    events = []
    for line in stdout.splitlines():
        event = json.loads(line)
        assert isinstance(event, dict), line
        events.append(event)
    return events


def note_prefix(events):
    for event in events:
        match = re.match(r"prefix (\S+)", event.get("text", "")) if event["msg"] == "NOTE" else None
        if match:
            return match.group(1)
    return None


# Line 0 open, call 1 offered by the telephone and answered.
CONNECTED_CALL = """open 0
expect-phone AT$STA1
phone ring 0815 Meier
expect LINE_CALLSTATE call=1 state=OFFERING
answer 1
expect LINE_CALLSTATE call=1 state=CONNECTED
"""

CALL_SCRIPT = CONNECTED_CALL + """phone hangup 0
expect LINE_CALLSTATE call=1 state=IDLE
"""


class JsonOutput(unittest.TestCase):
    def test_every_line_is_an_object_with_typed_values(self):
        done = run_host("--simulate", "--json", script=CALL_SCRIPT + "calls\nlines\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        events = json_events(done.stdout)
        kinds = {event["msg"] for event in events}
        for kind in ("NOTE", "PROVIDER", "SERIAL", "REQUEST", "RETURN", "REPLY", "COMPLETION",
                     "LINE_CALLSTATE", "LINE_NEWCALL", "LINE"):
            self.assertIn(kind, kinds)
        for event in events:
            self.assertIsInstance(event["time"], str)
            for key in ("line", "call", "request", "lines", "calls", "device"):
                if key in event:
                    self.assertIsInstance(event[key], int, event)
            for key in ("ok", "open"):
                if key in event:
                    self.assertIsInstance(event[key], bool, event)
        answer = next(e for e in events if e["msg"] == "REPLY" and e["command"] == "answer")
        self.assertIs(answer["ok"], True)
        self.assertIsInstance(answer["request"], int)
        completion = next(e for e in events if e["msg"] == "COMPLETION")
        self.assertEqual(completion["request"], answer["request"])
        # Telephone numbers stay texts: a leading 0 matters.
        info = next(e for e in events if e["msg"] == "LINE_CALLINFO")
        self.assertEqual(info["caller"], "0815")


class LogOrder(unittest.TestCase):
    def test_lines_print_before_what_they_caused_and_times_never_go_back(self):
        done = run_host("--simulate", script=CALL_SCRIPT)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l for l in done.stdout.splitlines() if re.match(r"\d\d:\d\d:\d\d\.\d{3} ", l)]
        times = [l[:12] for l in lines]
        self.assertEqual(times, sorted(times), "\n".join(lines))

        def index(pattern):
            return next(i for i, l in enumerate(lines) if re.search(pattern, l))

        self.assertLess(index(r"telephone -> CAL0"), index(r"LINE_NEWCALL"))
        self.assertLess(index(r"telephone -> ACK0ANS"), index(r"COMPLETION .*lineAnswer"))
        self.assertLess(index(r"telephone -> REL0"), index(r"state=DISCONNECTED"))

    def test_callinfo_names_the_item_and_reply_names_the_request(self):
        done = run_host("--simulate", script=CALL_SCRIPT)
        connected = [l for l in done.stdout.splitlines() if "info=CONNECTEDID" in l]
        self.assertTrue(connected)
        for line in connected:
            self.assertIn("connected=0815", line)
            self.assertNotIn("caller=", line)  # only the item that changed
        self.assertRegex(done.stdout, r"REPLY command=answer request=\d+ ok=yes")


# (command, what the error must say or None when it succeeds, the TAPI
# result beside the error or None), run in order on a connected call 1.
COMMAND_ERRORS = [
    ("answer 99", r"there is no call 99; calls lists the calls", "LINEERR_INVALCALLHANDLE"),
    ("hold 1", r"holds a call only through a consultation call: type transfer", "LINEERR_OPERATIONUNAVAIL"),
    ("transfer 1", None, None),
    ("expect COMPLETION function=lineSetupTransfer call=2 result=OK", None, None),
    ("complete 2 1", r"the other way round: call 1 is the one on hold; type complete 1 2", "LINEERR_INVALCALLSTATE"),
    ("phone ring", r"usage: phone ring <number> \[name\]", None),
    ("phone quit", r"quit \(without phone\) ends both", None),
    ("open 9", r"there is no such line; lines lists them", "LINEERR_BADDEVICEID"),
    ("frobnicate 1", r"unknown command frobnicate \(help lists the commands\)", None),
    ("dial 2", r"usage: dial <call> <digits>", None),
]



class CommandErrors(unittest.TestCase):
    def test_each_error_says_what_to_type(self):
        script = CONNECTED_CALL + "".join("try " + command + "\n" for command, _, _ in COMMAND_ERRORS)
        done = run_host("--simulate", "--json", script=script)
        self.assertEqual(done.returncode, 0, done.stderr)
        replies = [e for e in json_events(done.stdout) if e["msg"] == "REPLY"]
        replies = replies[-len(COMMAND_ERRORS):]
        for (command, error, result), reply in zip(COMMAND_ERRORS, replies):
            with self.subTest(command=command):
                self.assertEqual(reply["command"], command.split()[0])
                self.assertIs(reply["ok"], error is None, reply)
                self.assertRegex(reply.get("error", ""), error or "^$")
                if result:
                    self.assertEqual(reply.get("result"), result)

    def test_commands_ignore_case(self):
        done = run_host("--simulate", "--json",
                        script="OPEN 0\nExpect-Phone AT$STA1\nPHONE RING 0815 Meier\n"
                               "EXPECT LINE_CALLSTATE call=1 state=OFFERING\nAnswer 1\nHELP\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        help_text = next(e for e in json_events(done.stdout)
                         if e["msg"] == "REPLY" and e["command"] == "help")["text"]
        # help is made from the command table: every command, its arguments.
        for usage in ("answer <call>", "complete <held call> <consult call> [conference]",
                      "expect-phone <command> [within=ms]", "phone ring <number> [name]"):
            self.assertIn(usage, help_text)


def write_registry(path, lines):
    body = "".join('"Line%d"="%s"\r\n' % (i, text) for i, text in enumerate(lines))
    path.write_bytes(("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\"
                      "ZervalisK2]\r\n\"NumLines\"=dword:%08x\r\n%s" % (len(lines), body)).encode())


class PrefixRules(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.prefix = pathlib.Path(self.dir.name) / "prefix"

    def tearDown(self):
        self.dir.cleanup()

    def test_existing_registry_is_kept_and_the_port_leads_to_the_simulator(self):
        self.prefix.mkdir()
        registry = self.prefix / "system.reg"
        write_registry(registry, ["Reception,COM1,21,9600,8N1,", "Office,COM2,22,9600,8N1,3"])
        before = registry.read_bytes()
        (self.prefix / "dosdevices").mkdir()
        os.symlink("/dev/ttyUSB7", self.prefix / "dosdevices" / "com2")
        done = run_host("--simulate", "--prefix", str(self.prefix), "--port", "com2",
                        script="lines\nexpect LINE line=1 name=Office address=22\n"
                               "open 1\nexpect-phone AT$STA1\nclose 1\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(registry.read_bytes(), before)
        self.assertIn('line 1 "Office" on COM2', done.stdout)
        self.assertIn("COM2 of the prefix leads to it for this run", done.stdout)
        # The port's own link is put back afterwards.
        self.assertEqual(os.readlink(self.prefix / "dosdevices" / "com2"), "/dev/ttyUSB7")

    def test_missing_directory_is_created_with_one_line(self):
        done = run_host("--simulate", "--prefix", str(self.prefix), "--number", "42",
                        script="open 0\nexpect-phone AT$STA1\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("(created)", done.stdout)
        self.assertIn('"Line0"="Zervalis,COM1,42,9600,8N1,3"', (self.prefix / "system.reg").read_text())

    def test_prefix_without_a_telephone_is_used_as_given(self):
        home = pathlib.Path(self.dir.name) / "home"
        home.mkdir()
        self.prefix.mkdir()
        write_registry(self.prefix / "system.reg", ["Desk,COM3,30,9600,8N1,"])
        env = dict(os.environ, HOME=str(home), ZK2_PREFIX="")
        done = run_host("--prefix", str(self.prefix), script="lines\nexpect LINE name=Desk\n",
                        env=env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse((home / ".zervalisk2").exists())

    def test_a_tty_that_cannot_be_used_is_explained(self):
        for tty, says in (("/dev/ttyUSB9-missing", "does not exist"),
                          (str(SOURCE / "README.md"), "is not a serial device"),
                          ("/dev/null", "is not a tty")):
            with self.subTest(tty=tty):
                done = run_host("--tty", tty, script="")
                self.assertEqual(done.returncode, 2)
                self.assertIn(says, done.stderr)
                self.assertEqual(done.stdout, "")


class StopSignals(unittest.TestCase):
    def start(self, *args):
        self.host = subprocess.Popen([HOST, "--simulate", "--json", *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.events = []

    def read_until(self, predicate, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            line = self.host.stdout.readline()
            if not line:
                break
            self.events.append(json.loads(line))
            if predicate(self.events[-1]):
                return True
        return False

    def finish(self, number):
        self.host.send_signal(number)
        rest, _ = self.host.communicate(timeout=60)
        self.events += json_events(rest)
        wire = [e["text"] for e in self.events if e["msg"] == "SERIAL" and e["direction"] == "to_phone"]
        self.assertIn("AT$STA0", wire)
        self.assertEqual(self.host.returncode, 128 + number)
        prefix = note_prefix(self.events)
        self.assertTrue(prefix)
        self.assertFalse(os.path.exists(prefix), prefix)

    def test_ctrl_c_at_the_prompt(self):
        self.start()
        self.host.stdin.write("open 0\n")
        self.host.stdin.flush()
        self.assertTrue(self.read_until(lambda e: e["msg"] == "REPLY" and e["command"] == "open"))
        self.finish(signal.SIGINT)

    def test_sigterm_during_a_script(self):
        self.start("--batch", "--script", str(SOURCE / "tests/host_console/open_and_wait.scn"))
        self.assertTrue(self.read_until(lambda e: e["msg"] == "REPLY" and e["command"] == "open"))
        self.finish(signal.SIGTERM)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
