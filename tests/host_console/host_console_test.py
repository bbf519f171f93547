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
PHONE_SIM = os.environ.get("ZK2_PHONE_SIM", "zk2-phone-sim")
REG = os.environ.get("ZK2_REG", "zk2-reg")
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


def schema_check(test, events):
    """Checks each event against the console's JSON schema (python3-jsonschema)."""
    import jsonschema
    schema = json.loads((SOURCE / "tools/host_console/events.schema.json").read_text())
    validator = jsonschema.Draft202012Validator(schema)
    for event in events:
        errors = [e.message for e in validator.iter_errors(event)]
        test.assertEqual(errors, [], event)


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
        schema_check(self, events)

    def test_texts_are_utf8_and_diagnostics_are_records_of_their_own(self):
        with tempfile.TemporaryDirectory() as directory:
            prefix = pathlib.Path(directory) / "prefix"
            prefix.mkdir()
            write_registry(prefix / "system.reg", ["K\xfcche,COM1,100,9600,8N1,3"])
            for mode in ("--json", None):
                with self.subTest(mode=mode):
                    done = run_host("--simulate", "--prefix", str(prefix),
                                    *([mode] if mode else []),
                                    script="open 0\nexpect-phone AT$STA1\nphone ring 0815 M\u00fcller\n"
                                           "expect LINE_CALLINFO caller=0815\nclose 0\n"
                                           "phone silent on\ntry open 0\nstatus\n")
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    if mode:
                        events = json_events(done.stdout)
                        schema_check(self, events)
                        self.assertTrue(any("\u201cK\u00fcche\u201d" in e.get("text", "")
                                            or 'K\u00fcche' in e.get("text", "") for e in events))
                        info = next(e for e in events if e["msg"] == "LINE_CALLINFO")
                        self.assertEqual(info["callername"], "M\u00fcller")
                        diagnostic = next(e for e in events
                                          if e["msg"] == "DIAGNOSTIC" and e.get("id") == 300)
                        self.assertEqual((diagnostic["id"], diagnostic["line"], diagnostic["port"]),
                                         (300, 0, "COM1"))
                        status = next(e for e in events if e["msg"] == "STATUS")
                        self.assertEqual(status["diagnostic"][:5], "[300]")
                        self.assertEqual(status["name"], "K\u00fcche")
                    else:
                        # Not a terminal and perhaps no syslog: still on stdout.
                        self.assertRegex(done.stdout, r"DIAGNOSTIC id=300 line=0 port=COM1 text=")
                        self.assertIn("callername=M\u00fcller", done.stdout)


class LogOrder(unittest.TestCase):
    def test_lines_print_before_what_they_caused_and_times_never_go_back(self):
        done = run_host("--simulate", script=CALL_SCRIPT)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [l for l in done.stdout.splitlines() if re.match(r"\d\d:\d\d:\d\d\.\d{3} ", l)]
        times = [l[:12] for l in lines]
        self.assertEqual(times, sorted(times), "\n".join(lines))

        def index(pattern):
            return next(i for i, l in enumerate(lines) if re.search(pattern, l))

        self.assertLess(index(r"PC <- telephone CAL0"), index(r"LINE_NEWCALL"))
        self.assertLess(index(r"PC <- telephone ACK0ANS"), index(r"COMPLETION .*lineAnswer"))
        self.assertLess(index(r"PC <- telephone REL0"), index(r"state=DISCONNECTED"))

    def test_callinfo_names_the_item_and_reply_names_the_request(self):
        done = run_host("--simulate", script=CALL_SCRIPT)
        connected = [l for l in done.stdout.splitlines() if "info=CONNECTEDID" in l]
        self.assertTrue(connected)
        for line in connected:
            self.assertIn("connected=0815", line)
            self.assertNotIn("caller=", line)  # only the item that changed
        self.assertRegex(done.stdout, r"REPLY command=answer request=\d+ ok=yes")


# (command, what the error must say or None when it succeeds, the TAPI
# result beside the error or None), run in order: first with no line open,
# then on a connected call 1. Every command of help is walked with its wrong
# forms; the commands in CANNOT_FAIL take no arguments that could be wrong.
COMMAND_ERRORS = [
    ("call 0 200", r"line 0 is not open; type open 0 first", "LINEERR_INVALLINEHANDLE"),
    ("close 0", r"line 0 is not open, so there is nothing to close", "LINEERR_INVALLINEHANDLE"),
    ("open 9", r"there is no line 9; lines lists them", "LINEERR_BADDEVICEID"),
    ("open x", r"usage: open <line>", None),
    ("close", r"usage: close <line>", None),
    ("call", r"usage: call <line> \[number\]", None),
    ("answer 1", r"there is no call 1; calls lists the calls", "LINEERR_INVALCALLHANDLE"),
    ("phone silent on", None, None),
    ("open 0", r"does not answer: check that it is switched on.*type open 0 again", "LINEERR_OPERATIONFAILED"),
    ("expect-phone AT$STA1", None, None),  # the silent telephone heard it too
    ("phone silent off", None, None),
    ("open 0", None, None),
    ("open 0", None, None),  # says it is open already, changes nothing
    ("expect-phone AT$STA1", None, None),
    ("phone ring 0815 Meier", None, None),
    ("expect LINE_CALLSTATE call=1 state=OFFERING", None, None),
    ("dial 1", r"usage: dial <call> <digits>", None),
    ("answer 1", None, None),
    ("expect LINE_CALLSTATE call=1 state=CONNECTED", None, None),
    ("answer 1", r"call 1 is CONNECTED: answer takes a call that is OFFERING", "LINEERR_INVALCALLSTATE"),
    ("accept 1", r"call 1 is CONNECTED: accept takes a call that is OFFERING", "LINEERR_INVALCALLSTATE"),
    ("answer 99", r"there is no call 99; calls lists the calls", "LINEERR_INVALCALLHANDLE"),
    ("drop x", r"usage: drop <call>", None),
    ("redirect 1 300", r"call 1 is CONNECTED: only an OFFERING call can be sent elsewhere; .*transfer 1", "LINEERR_INVALCALLSTATE"),
    ("redirect 1", r"usage: redirect <call> <number>", None),
    ("hold 1", r"holds a call only through a consultation call: type transfer", "LINEERR_OPERATIONUNAVAIL"),
    ("unhold 1", r"call 1 is CONNECTED: unhold does not fit it", "LINEERR_INVALCALLSTATE"),
    ("swap 1 1", r"swap takes two different calls: swap <active call> <held call>", None),
    ("swap 1", r"usage: swap <active call> <held call>", None),
    ("prepare 7", r"there is no call 7", "LINEERR_INVALCALLHANDLE"),
    ("conference 1 7", r"there is no call 7", "LINEERR_INVALCALLHANDLE"),
    ("info 7", r"there is no call 7", "LINEERR_INVALCALLHANDLE"),
    ("status 7", r"there is no call 7", "LINEERR_INVALCALLHANDLE"),
    ("closecall 7", r"there is no call 7", "LINEERR_INVALCALLHANDLE"),
    ("transfer", r"usage: transfer <call>", None),
    ("transfer 1", None, None),
    ("expect COMPLETION function=lineSetupTransfer call=2 result=OK", None, None),
    ("complete 2 1", r"the other way round: call 1 is the one on hold; type complete 1 2", "LINEERR_INVALCALLSTATE"),
    ("complete 1 2 sideways", r"usage: complete <held call> <consult call> \[conference\]", None),
    ("reinit", r"a line is open: close it first", None),
    ("phone ring", r"usage: phone ring <number> \[name\] \(incoming call\)", None),
    ("phone frob", r"unknown telephone command frob \(phone help lists them\)", None),
    ("phone quit", r"quit \(without phone\) ends both", None),
    ("expect", r"usage: expect <MESSAGE>", None),
    ("expect LINE_CALLSTATE within=x", r"bad within=", None),
    ("expect NOTHING_LIKE_IT within=10", r"not seen within 10 ms", None),
    ("expect-phone AT$NONE within=10", r"the telephone did not receive AT\$NONE within 10 ms", None),
    ("sleep soon", r"usage: sleep <ms>", None),
    ("config", r"usage: config", None),
    ("registry set Line1", r"usage: registry set <value> REG_SZ\|REG_DWORD <data> \| delete <value>", None),
    ("registry set Line1 REG_BINARY 00", r"the type REG_BINARY is not one the configuration holds", None),
    # The writer is a process of its own; what it says comes back.
    ("registry delete Line9", r"zk2-reg failed \(exit status 1\): .*the value Line9 does not exist", None),
    ("try", r"unknown command try|usage: try", None),
    ("frobnicate 1", r"unknown command frobnicate \(help lists the commands\)", None),
    ("close 0", None, None),
    ("calls", None, None),
]
CANNOT_FAIL = {"help", "lines", "calls", "echo", "quit", "status"}


class CommandErrors(unittest.TestCase):
    def test_each_error_says_what_to_type(self):
        script = "".join("try " + command + "\n" for command, _, _ in COMMAND_ERRORS)
        done = run_host("--simulate", "--json", script=script)
        self.assertEqual(done.returncode, 0, done.stderr)
        events = json_events(done.stdout)
        replies = [e for e in events if e["msg"] == "REPLY"]
        self.assertEqual(len(replies), len(COMMAND_ERRORS), replies)
        for (command, error, result), reply in zip(COMMAND_ERRORS, replies):
            with self.subTest(command=command):
                self.assertIs(reply["ok"], error is None, reply)
                self.assertRegex(reply.get("error", ""), error or "^$")
                if result:
                    self.assertEqual(reply.get("result"), result)
        # The last "calls" after close 0: the line's calls are gone with it.
        self.assertEqual(replies[-1]["calls"], 0)
        help_text = run_host("--json", script="help\n").stdout
        listed = set(re.findall(r"\\n  ([a-z-]+)", json.loads(help_text.splitlines()[-1])["text"]))
        walked = {command.split()[0] for command, _, _ in COMMAND_ERRORS}
        self.assertEqual(listed - walked - CANNOT_FAIL, set())

    def test_a_failed_request_says_why(self):
        # The telephone never answers the call; closing it ends the request.
        done = run_host("--simulate", "--json",
                        script="open 0\nexpect-phone AT$STA1\nphone silent on\ncall 0 200\n"
                               "expect-phone AT$CAL200\nclosecall 1\n"
                               "expect COMPLETION function=lineMakeCall result=LINEERR_OPERATIONFAILED\n"
                               "phone silent off\nclose 0\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        events = json_events(done.stdout)
        schema_check(self, events)
        failed = [e for e in events if e["msg"] == "COMPLETION" and e["result"] != "OK"]
        self.assertEqual([e.get("error") for e in failed],
                         ["the telephone refused or did not answer; check the cable and try again"])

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
    """Writes a REGEDIT4 file; texts in Windows-1252, as regedit writes them."""
    body = "".join('"Line%d"="%s"\r\n' % (i, text) for i, text in enumerate(lines))
    path.write_bytes(("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\"
                      "ZervalisK2]\r\n\"NumLines\"=dword:%08x\r\n%s" % (len(lines), body)).encode("cp1252"))


class StateShown(unittest.TestCase):
    def test_the_state_shown_is_the_state(self):
        done = run_host("--simulate", "--json",
                        script="try call 0 200\nopen 0\nopen 0\nexpect-phone AT$STA1\n"
                               "phone ring 0815 Meier\nexpect LINE_CALLSTATE call=1 state=OFFERING\n"
                               "calls\nstatus\nclose 0\ncalls\nstatus\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        events = json_events(done.stdout)
        schema_check(self, events)
        # The refused call took no number, the second open asked nothing.
        self.assertEqual(sum(1 for e in events if e["msg"] == "REQUEST" and e["function"] == "lineOpen"), 1)
        wire = [e["text"] for e in events if e["msg"] == "SERIAL" and e["direction"] == "to_phone"]
        self.assertEqual(wire.count("AT$STA0"), 1)
        calls = [e for e in events if e["msg"] == "CALL"]
        self.assertEqual([(c["call"], c["state"]) for c in calls], [(1, "OFFERING")])
        status = [e for e in events if e["msg"] == "STATUS"]
        self.assertEqual([(s["open"], s["service"], s["calls"], s["port"], s["number"]) for s in status],
                         [(True, "in", "1 OFFERING", "COM1", "100"), (False, "unknown", "none", "COM1", "100")])
        again = next(e for e in events if e["msg"] == "REPLY" and e["command"] == "open" and "text" in e)
        self.assertIn("already open", again["text"])
        last_calls = [e for e in events if e["msg"] == "REPLY" and e["command"] == "calls"][-1]
        self.assertEqual(last_calls["calls"], 0)


class CheckedUpFront(unittest.TestCase):
    """Wrong options and files end both programs at once with status 2 and a sentence."""

    def test_usage_errors_and_files(self):
        cases = [
            ([HOST, "--bogus"], 2, "--bogus"),
            ([HOST, "--simulate", "--sequence", "/no/such/dir/x.md"], 2, "cannot write it"),
            ([HOST, "--simulate", "--script", "/no/such/script.scn"], 2, "cannot read it"),
            ([HOST, "--version"], 0, None),
            ([PHONE_SIM, "--bogus"], 2, "--bogus"),
            ([PHONE_SIM, "--link", "/dosdevices/com1"], 2, "is ZK2_PREFIX unset?"),
            ([PHONE_SIM, "--script", "/no/such/script"], 2, "cannot read the script"),
            ([PHONE_SIM, "--version"], 0, None),
        ]
        for args, status, says in cases:
            with self.subTest(args=args):
                done = subprocess.run(args, capture_output=True, text=True, timeout=30,
                                      stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if says:
                    self.assertIn(says, done.stderr)
                    self.assertEqual(done.stdout, "")  # no session was started
                else:
                    self.assertRegex(done.stdout, r"^zk2-[a-z-]+ (\([^)]*\) )?\d+\.\d+")
        self.assertFalse(os.path.exists("/dosdevices"))

    def test_simulator_errors_say_what_was_expected(self):
        done = subprocess.run([PHONE_SIM, "--no-pacing"], input="ring\nfrob\nring 1 \u260e\n",
                              capture_output=True, text=True, timeout=30)
        self.assertIn("error: usage: ring <number> [name] (incoming call)", done.stdout)
        self.assertIn("error: unknown command frob (help lists the commands)", done.stdout)
        self.assertIn("cannot show (it speaks Windows-1252)", done.stdout)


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

    def test_zk2_reg_changes_one_value_and_keeps_the_rest(self):
        self.prefix.mkdir()
        registry = self.prefix / "system.reg"
        write_registry(registry, ["Reception,COM1,21,9600,8N1,"])
        with registry.open("ab") as f:
            f.write(b'\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"Kept"="yes"\r\n')
        key = r"HKLM\Software\Microsoft\TSPINTERFACE\ZervalisK2"
        env = dict(os.environ, ZK2_PREFIX=str(self.prefix))
        # (reg.exe's arguments, exit status: 0 done, 1 failed, 2 wrong arguments)
        cases = [
            (["add", key, "/v", "Line1", "/t", "REG_SZ", "/d", "Büro,COM2,22,9600,8N1,3", "/f",
              "/reg:64"], 0),
            (["ADD", key.upper(), "/V", "NumLines", "/T", "reg_dword", "/D", "0x2", "/F"], 0),
            (["add", key, "/v", "Line2", "/d", "Lager,COM3,23,9600,8N1,3", "/f"], 0),
            (["delete", key, "/v", "Line2", "/f"], 0),
            (["delete", key, "/v", "Line2", "/f"], 1),
            (["delete", r"HKLM\Software\Missing", "/v", "Line0", "/f"], 1),
            (["add", key, "/v", "NumLines", "/t", "REG_DWORD", "/d", "-1", "/f"], 2),
            (["add", key, "/v", "NumLines", "/t", "REG_DWORD", "/d", "0x100000000", "/f"], 2),
            (["add", r"HKCU\Software\X", "/v", "A", "/d", "b", "/f"], 2),
            (["add", key, "/v", "Bin", "/t", "REG_BINARY", "/d", "00", "/f"], 2),
            (["add", key, "/v", "Line3", "/d", "Ω,COM2,22,9600,8N1,3", "/f"], 2),
            (["add", key, "/d", "nameless", "/f"], 2),
            (["add", key, "/v"], 2),
            (["query", key], 2),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                done = subprocess.run([REG, *args], capture_output=True, text=True, env=env,
                                      timeout=30)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(done.stderr == "", status == 0, done.stderr)
        text = registry.read_bytes().decode("cp1252")
        for kept in ['"Line0"="Reception,COM1,21,9600,8N1,"', '"Line1"="Büro,COM2,22,9600,8N1,3"',
                     '"NumLines"=dword:00000002', '[HKEY_LOCAL_MACHINE\\Software\\Other]',
                     '"Kept"="yes"']:
            self.assertIn(kept, text)
        self.assertNotIn("Line2", text)
        # The provider reads what the other program wrote.
        done = run_host("--json", "--prefix", str(self.prefix),
                        script="lines\nexpect LINE line=1 name=Büro address=22\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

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

    def test_the_serial_conversation_with_a_tty_is_shown(self):
        # The simulator on a pseudo-terminal stands in for a real telephone.
        sim = subprocess.Popen([PHONE_SIM, "--no-pacing"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
        try:
            slave = re.search(r"telephone on (\S+)", sim.stdout.readline()).group(1)
            script = "open 0\nclose 0\n"
            done = run_host("--tty", slave, script=script)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertRegex(done.stdout, r"PC -> telephone ATI0\n")
            self.assertRegex(done.stdout, r"PC <- telephone OK\n")
            # A user's prefix is traced only as it says; until then a note
            # says how to switch the trace on.
            registry = self.prefix / "system.reg"
            self.prefix.mkdir()
            write_registry(registry, ["Desk,COM1,30,9600,8N1,"])
            done = run_host("--tty", slave, "--prefix", str(self.prefix), "--json", script=script)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            events = json_events(done.stdout)
            self.assertEqual([e for e in events if e["msg"] == "SERIAL"], [])
            self.assertTrue(any('"Trace"=dword:00000001' in e.get("text", "") for e in events
                                if e["msg"] == "NOTE"), events)
            registry.write_bytes(registry.read_bytes() + b'"Trace"=dword:00000001\r\n')
            done = run_host("--tty", slave, "--prefix", str(self.prefix), "--json", script=script)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            events = json_events(done.stdout)
            schema_check(self, events)
            serial = [(e["direction"], e["text"]) for e in events if e["msg"] == "SERIAL"]
            for said in (("to_phone", "ATI0"), ("from_phone", "OK"), ("to_phone", "AT$STA0")):
                self.assertIn(said, serial)
        finally:
            sim.stdin.close()
            sim.wait(timeout=30)
            sim.stdout.close()

    @unittest.skipIf(os.geteuid() == 0, "root may open any tty")
    def test_permission_advice_never_names_a_group_without_rights(self):
        import pty
        master, slave = pty.openpty()
        try:
            path = os.ttyname(slave)
            os.chmod(path, 0o000)
            done = run_host("--tty", path, script="")
            self.assertEqual(done.returncode, 2)
            self.assertRegex(done.stderr, r"belongs to \S+, group \S+, mode ---------")
            self.assertNotIn("usermod -aG root", done.stderr)
            self.assertNotIn("usermod -aG tty", done.stderr)
            self.assertIn("udev rule", done.stderr)
        finally:
            os.close(slave)
            os.close(master)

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

    def test_ctrl_c_during_expect_says_interrupted(self):
        with tempfile.NamedTemporaryFile("w", suffix=".scn", delete=False) as f:
            f.write("open 0\nexpect-phone AT$STA1\nexpect LINE_CALLSTATE state=OFFERING within=60000\n")
        self.addCleanup(os.unlink, f.name)
        self.start("--batch", "--script", f.name)
        self.assertTrue(self.read_until(lambda e: e["msg"] == "REPLY" and e["command"] == "open"))
        time.sleep(0.5)
        self.finish(signal.SIGINT)
        waits = [e for e in self.events if e["msg"] == "REPLY" and e["command"].startswith("expect")]
        self.assertTrue(waits)
        self.assertIn("interrupted", waits[-1]["error"])

    def test_sigterm_during_a_script(self):
        self.start("--batch", "--script", str(SOURCE / "tests/host_console/open_and_wait.scn"))
        self.assertTrue(self.read_until(lambda e: e["msg"] == "REPLY" and e["command"] == "open"))
        self.finish(signal.SIGTERM)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
