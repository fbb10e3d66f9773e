"""Tests of the stand-in's powershell.exe: the command lines it takes, the
script's steps, and the records it writes to standard error."""

import base64
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import powershell_host  # noqa: E402
from powershell_host import HEADER, OBJS_CLOSE, OBJS_OPEN, PROGRESS_PREFIX  # noqa: E402


def encoded(script):
    return base64.b64encode(script.encode("utf-16-le")).decode()


def line(script, flags="-NoLogo -NoProfile -NonInteractive"):
    return "powershell.exe %s -EncodedCommand %s" % (flags, encoded(script))


def run(script):
    """(stdout, the standard error writes with the answer breaks as None, exit code)."""
    steps, _ = powershell_host.command_steps(line(PROGRESS_PREFIX + script), str.encode)
    out, err = b"", []
    for step in steps:
        if step[0] == "write" and step[1] == "stdout":
            out += step[2]
        elif step[0] == "write":
            err.append(step[2])
        elif step[0] == "break":
            err.append(None)
    assert steps[-1][0] == "exit", steps
    return out, err, steps[-1][1]


def document(*records):
    return HEADER + OBJS_OPEN + b"".join(records) + OBJS_CLOSE


class CommandLineTest(unittest.TestCase):
    def test_the_forms_a_host_takes(self):
        script = "out=x"
        cases = [
            (line(script), True),
            (line(script, "-nonINTERACTIVE -noprofile -NOLOGO"), True),
            (line(script, ""), True),
            ("POWERSHELL " + line(script)[len("powershell.exe "):], True),
            (line(script, "-NoLogo -Command"), False),
            (line(script) + " extra", False),
            ("powershell.exe -NoLogo -EncodedCommand", False),
            ("cmd.exe /c " + line(script), False),
        ]
        for text, taken in cases:
            with self.subTest(text=text):
                self.assertEqual(powershell_host.encoded_argument(text) is not None, taken)
                if taken:
                    self.assertEqual(powershell_host.recorded_script(text),
                                     {"script": script, "script_prefixed": False})

    def test_the_recorded_script_loses_its_prefix(self):
        script = "out=\"it's\" $a | b & 100% \u00e9\u20ac\U0001f600"
        self.assertEqual(powershell_host.recorded_script(line(PROGRESS_PREFIX + script)),
                         {"script": script, "script_prefixed": True})

    def test_a_line_it_cannot_read_fails_as_a_host_does(self):
        cases = [
            ("powershell.exe -Command out=x", powershell_host.BAD_LINE, 64),
            ("powershell.exe -EncodedCommand not*base64", powershell_host.BAD_ENCODING, 1),
            # An odd number of bytes is no UTF-16.
            ("powershell.exe -EncodedCommand " + base64.b64encode(b"abc").decode(),
             powershell_host.BAD_ENCODING, 1),
        ]
        for text, message, code in cases:
            with self.subTest(text=text):
                steps, _ = powershell_host.command_steps(text, str.encode)
                self.assertEqual(steps, [("write", "stderr", message), ("exit", code)])


class ScriptTest(unittest.TestCase):
    def test_records_on_standard_error(self):
        out, err, code = run("out=hi;warning=disk <10% & low;verbose=v;debug=d;"
                             "information=done;progress=working")
        self.assertEqual(out, b"hi\r\n")
        self.assertEqual(code, 0)
        stream = b"".join(err)
        self.assertTrue(stream.startswith(HEADER + OBJS_OPEN), stream)
        self.assertTrue(stream.endswith(OBJS_CLOSE), stream)
        for part in [b'<S S="warning">disk &lt;10% &amp; low</S>', b'<S S="verbose">v</S>',
                     b'<S S="debug">d</S>', b'<ToString>done</ToString><Props>',
                     b'<Obj S="progress" RefId="6">', b"<AV>working</AV>"]:
            self.assertIn(part, stream)

    def test_escapes(self):
        cases = [
            ("a\r\nb", b"a_x000D__x000A_b"),
            ("tab\there", b"tab_x0009_here"),
            ("_x0041_ and _y", b"_x005F_x0041_ and _y"),
            ("<&>", b"&lt;&amp;&gt;"),
            ("\u00e9\U0001f600", "\u00e9\U0001f600".encode()),
        ]
        for text, escaped in cases:
            with self.subTest(text=text):
                self.assertEqual(powershell_host.escape(text), escaped)

    def test_an_error_record_is_one_line_per_element(self):
        _, err, code = run("error=first\\nsecond")
        self.assertEqual(code, 1)
        self.assertEqual(err[0], HEADER + OBJS_OPEN +
                         b'<S S="Error">first_x000D__x000A_</S>'
                         b'<S S="Error">second_x000D__x000A_</S>'
                         b'<S S="Error">    + CategoryInfo          : NotSpecified: (:) '
                         b'[Write-Error], WriteErrorException_x000D__x000A_</S>'
                         b'<S S="Error">    + FullyQualifiedErrorId : '
                         b'Microsoft.PowerShell.Commands.WriteErrorException_x000D__x000A_</S>')

    def test_exit_codes(self):
        cases = [
            ("out=x", 0),
            ("exit=3;out=never", 3),
            ("throw=stop;out=never;exit=5", 1),
            ("error=e", 1),
            ("error=e;out=x", 0),
            ("Get-Service spooler", 1),
            ("error=e;exit=0", 0),
        ]
        for script, code in cases:
            with self.subTest(script=script):
                out, err, got = run(script)
                self.assertEqual(got, code)
                self.assertNotIn(b"never", out)
                if err:
                    self.assertEqual(err[-1], OBJS_CLOSE)

    def test_an_unknown_step_is_a_command_not_found(self):
        _, err, _ = run("Get-Service spooler")
        self.assertIn(b"<S S=\"Error\">Get-Service : The term 'Get-Service' is not recognized",
                      err[0])

    def test_steps_on_lines_and_escaped_semicolons(self):
        out, _, _ = run("out=a\\;b\r\nout=c\nout=d;out=e")
        self.assertEqual(out, b"a;b\r\nc\r\nd\r\ne\r\n")

    def test_a_script_without_the_prefix_writes_progress_first(self):
        steps, _ = powershell_host.command_steps(line("out=x"), str.encode)
        first = steps[0]
        self.assertEqual(first[1], "stderr")
        self.assertTrue(first[2].startswith(HEADER + OBJS_OPEN + b'<Obj S="progress"'), first)
        self.assertIn(b"Preparing modules for first use.", first[2])

    def test_cuts_of_the_next_write(self):
        warning = b'<S S="warning">w</S>'
        cases = [
            ("split=_x00;error=e", b"_x00", None),
            ("piece=#< CL;warning=w", b"#< CL", "piece"),
            ("warning=w;split=<S S=\"warn;warning=w", b'<S S="warn', None),
        ]
        for script, after, how in cases:
            with self.subTest(script=script):
                _, err, _ = run(script)
                halves = [i for i, w in enumerate(err) if w is not None and w.endswith(after)]
                self.assertEqual(len(halves), 1, err)
                at = halves[0]
                if how == "piece":
                    self.assertIsNotNone(err[at + 1])
                else:
                    self.assertIsNone(err[at + 1])
                self.assertNotIn(None, err[at + 2:])
        _, err, _ = run("warning=w;split=</S>;warning=x")
        self.assertEqual(b"".join(w for w in err if w is not None),
                         document(warning, b'<S S="warning">x</S>'))

    def test_hang_leaves_the_record_unfinished(self):
        steps, _ = powershell_host.command_steps(
            line(PROGRESS_PREFIX + "warning=w;hang=<S S=\"war;warning=x;out=never"), str.encode)
        self.assertEqual(steps[-2:], [("write", "stderr", b'<S S="war'), ("silent", 3600.0)])

    def test_raw_and_new_documents(self):
        _, err, _ = run("raw=plain\\r\\n")
        self.assertEqual(err, [b"plain\r\n"])
        _, err, _ = run("warning=a;objs;warning=b")
        self.assertEqual(b"".join(err), document(b'<S S="warning">a</S>') +
                         document(b'<S S="warning">b</S>'))

    def test_a_cut_that_finds_nothing_is_a_script_error(self):
        steps, _ = powershell_host.command_steps(line(PROGRESS_PREFIX + "split=zzz;warning=w"),
                                                 str.encode)
        self.assertEqual(steps[-1], ("exit", 1))
        self.assertTrue(steps[0][2].startswith(b"stand-in script error: "), steps)


if __name__ == "__main__":
    unittest.main()
