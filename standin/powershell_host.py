"""powershell.exe as the stand-in runs it: the command line that carries a
script (-EncodedCommand), the script's own small step language, and the
serialized records (CLIXML) the host writes to standard error when that is
not a console. Standard library only.

A command line `powershell.exe [-NoLogo] [-NoProfile] [-NonInteractive]
-EncodedCommand BASE64` (the flags in any order, names without regard to
case, as Windows reads them) carries the script as the base64 of its
UTF-16LE form. The script is expected to start with PROGRESS_PREFIX; one
that does not gets a progress record first, as a host preparing its modules
writes one.

Everything the script writes to its error, warning, verbose, debug,
information and progress streams goes to standard error as a host writes it:
the line "#< CLIXML", then one <Objs> document holding the records in order,
closed when the script ends. Record texts are escaped as the host's
serializer does: "<", ">" and "&" as entities, control characters (CR LF
included) as _xHHHH_, a "_" that "x" follows as _x005F_; other characters
stay, in UTF-8.
"""

import base64
import re

from script_text import split_steps, unescape  # beside this file

PROGRESS_PREFIX = "$ProgressPreference = 'SilentlyContinue';"
HEADER = b"#< CLIXML\r\n"
OBJS_OPEN = b'<Objs Version="1.1.0.1" xmlns="http://schemas.microsoft.com/powershell/2004/04">'
OBJS_CLOSE = b"</Objs>"

FLAGS = ("-nologo", "-noprofile", "-noninteractive")

# What a host prints for a command line it cannot read.
BAD_LINE = (b"The stand-in's powershell.exe takes -NoLogo, -NoProfile, -NonInteractive and "
            b"-EncodedCommand BASE64 only.\r\n")
BAD_ENCODING = (b"Cannot process the command because the value specified with -EncodedCommand "
                b"is not properly encoded. The value must be Base64 encoded.\r\n")


def is_powershell(line):
    """Whether the command line starts powershell.exe."""
    words = line.split()
    return bool(words) and words[0].lower() in ("powershell.exe", "powershell")


def encoded_argument(line):
    """The base64 argument of -EncodedCommand, or None when the line is not
    powershell.exe with the flags the client uses and -EncodedCommand last."""
    words = line.split()
    if not words or words[0].lower() not in ("powershell.exe", "powershell"):
        return None
    i = 1
    while i < len(words) and words[i].lower() in FLAGS:
        i += 1
    if len(words) != i + 2 or words[i].lower() != "-encodedcommand":
        return None
    return words[i + 1]


def decode_script(argument):
    """The script text (base64 -> UTF-16LE -> text), or None when it does not decode."""
    try:
        data = base64.b64decode(argument, validate=True)
        return data.decode("utf-16-le")
    except (ValueError, UnicodeDecodeError):
        return None


def recorded_script(line):
    """What the request record holds of a command line: {"script": the script
    without the prefix, "script_prefixed": whether it had it}, or {}."""
    argument = encoded_argument(line)
    script = decode_script(argument) if argument is not None else None
    if script is None:
        return {}
    prefixed = script.startswith(PROGRESS_PREFIX)
    return {"script": script[len(PROGRESS_PREFIX):] if prefixed else script,
            "script_prefixed": prefixed}


def escape(text):
    """Record text as the serializer writes it, as UTF-8 bytes."""
    out = []
    for i, ch in enumerate(text):
        code = ord(ch)
        if ch == "_" and text[i + 1:i + 2] in ("x", "X"):
            out.append("_x005F_")
        elif ch == "<":
            out.append("&lt;")
        elif ch == ">":
            out.append("&gt;")
        elif ch == "&":
            out.append("&amp;")
        elif code < 0x20 or code == 0x7F:
            out.append("_x%04X_" % code)
        else:
            out.append(ch)
    return "".join(out).encode("utf-8", "surrogatepass")


def error_lines(lines):
    """An error record: one <S S="Error"> per line, each ending in CR LF."""
    return b"".join(b'<S S="Error">' + escape(line + "\r\n") + b"</S>" for line in lines)


def message_lines(text):
    """TEXT's lines, an empty text being one empty line."""
    return re.split(r"\r\n|\n", text) if text else [""]


class Records:
    """The stream of records of one script, as byte strings to write."""

    def __init__(self):
        self.open = False
        self.ref_id = 0

    def frame(self, record):
        """`record` with the header and the document's start before the first one."""
        if self.open:
            return record
        self.open = True
        return HEADER + OBJS_OPEN + record

    def close(self):
        """The end of the document, or b"" when none is open."""
        if not self.open:
            return b""
        self.open = False
        return OBJS_CLOSE

    def next_ids(self, count):
        first = self.ref_id
        self.ref_id += count
        return range(first, first + count)

    def simple(self, kind, text):
        return b'<S S="%s">' % kind.encode() + escape(text) + b"</S>"

    def information(self, text):
        record, type_names, data, data_types, tags, tag_types = self.next_ids(6)
        body = escape(text)
        return (b'<Obj S="information" RefId="%d"><TN RefId="%d">'
                b"<T>System.Management.Automation.InformationRecord</T><T>System.Object</T></TN>"
                b"<ToString>%s</ToString><Props>"
                b'<Obj N="MessageData" RefId="%d"><TN RefId="%d"><T>System.String</T>'
                b"<T>System.Object</T></TN><ToString>%s</ToString></Obj>"
                b'<S N="Source">Write-Information</S><DT N="TimeGenerated">'
                b"2027-01-03T12:00:00.0000000+00:00</DT><Obj N=\"Tags\" RefId=\"%d\">"
                b"<TN RefId=\"%d\"><T>System.Collections.Generic.List`1[[System.String]]</T>"
                b"<T>System.Object</T></TN><LST /></Obj><S N=\"User\">STANDIN\\user</S>"
                b"<S N=\"Computer\">standin</S><U32 N=\"ProcessId\">4242</U32>"
                b"<U32 N=\"NativeThreadId\">1</U32><U32 N=\"ManagedThreadId\">1</U32></Props></Obj>"
                % (record, type_names, body, data, data_types, body, tags, tag_types))

    def progress(self, text):
        record, type_names = self.next_ids(2)
        return (b'<Obj S="progress" RefId="%d"><TN RefId="%d">'
                b"<T>System.Management.Automation.PSCustomObject</T><T>System.Object</T></TN>"
                b'<MS><I64 N="SourceId">1</I64><PR N="Record"><AV>%s</AV><AI>0</AI><Nil />'
                b"<PI>-1</PI><PC>-1</PC><T>Processing</T><SR>-1</SR><SD> </SD></PR></MS></Obj>"
                % (record, type_names, escape(text)))


def not_recognized(name):
    return [
        "%s : The term '%s' is not recognized as the name of a cmdlet, function, script "
        "file, or operable program. Check the spelling of the name, or if a path was "
        "included, verify that the path is correct and try again." % (name, name),
        "At line:1 char:1",
        "+ " + name,
        "+ " + "~" * max(1, len(name)),
        "    + CategoryInfo          : ObjectNotFound: (%s:String) [], CommandNotFoundException"
        % name,
        "    + FullyQualifiedErrorId : CommandNotFoundException",
    ]


def write_error(text):
    return message_lines(text) + [
        "    + CategoryInfo          : NotSpecified: (:) [Write-Error], WriteErrorException",
        "    + FullyQualifiedErrorId : Microsoft.PowerShell.Commands.WriteErrorException",
    ]


def thrown(text):
    return message_lines(text) + [
        "At line:1 char:1",
        "    + CategoryInfo          : OperationStopped: (%s:String) [], RuntimeException" % text,
        "    + FullyQualifiedErrorId : " + text,
    ]


class Script:
    """A script's steps in the form the stand-in's Command runs them:
    ("write", stream, bytes), ("break",) (the Receive answer ends here),
    ("silent", seconds), ("cat",), ("exit", code); and `chunk`, a per-answer
    output limit when the script sets one.

    `text` is the decoded script; `encode` turns output text into the bytes
    of the shell's code page."""

    STREAMS = {"warning": "warning", "verbose": "verbose", "debug": "debug"}

    def __init__(self, text, encode):
        self.steps = []
        self.chunk = None
        self.records = Records()
        self.cut = None  # (how, after): how the next standard error write is cut
        self.failed = False  # the last statement wrote an error record
        self.exit_code = None
        self.stuck = False  # a record was left unfinished for good
        if text.startswith(PROGRESS_PREFIX):
            text = text[len(PROGRESS_PREFIX):]
        else:
            self.record(self.records.progress("Preparing modules for first use."))
        for line in re.split(r"\r\n|\n", text):
            for step in split_steps(line):
                if self.exit_code is None and not self.stuck:
                    self.run(step, encode)
        if self.stuck:
            return
        self.stderr(self.records.close())
        self.steps.append(("exit", self.exit_code if self.exit_code is not None
                           else 1 if self.failed else 0))

    def run(self, step, encode):
        key, equals, value = step.partition("=")
        key = key.strip()
        text = self.text(value)
        if not equals and key not in ("echo-input", "objs"):
            key = None  # no step of this language
        if key == "out":
            self.steps.append(("write", "stdout", encode(text + "\r\n")))
            self.failed = False
        elif key == "error":
            self.record(error_lines(write_error(text)))
            self.failed = True
        elif key == "throw":
            self.record(error_lines(thrown(text)))
            self.exit_code = 1
        elif key in self.STREAMS:
            self.record(self.records.simple(self.STREAMS[key], text))
            self.failed = False
        elif key == "information":
            self.record(self.records.information(text))
            self.failed = False
        elif key == "progress":
            self.record(self.records.progress(text))
        elif key == "raw":
            self.stderr(unescape(value))
        elif key == "objs":
            self.stderr(self.records.close())
        elif key == "exit":
            self.exit_code = int(value)
        elif key == "echo-input":
            self.steps.append(("cat",))
            self.failed = False
        elif key == "silent":
            self.steps.append(("silent", int(value) / 1000.0))
        elif key == "chunk":
            self.chunk = max(1, int(value))
        elif key in ("split", "piece", "hang"):
            self.cut = (key, unescape(value))
        else:
            self.record(error_lines(not_recognized(step.split()[0])))
            self.failed = True

    @staticmethod
    def text(value):
        return unescape(value).decode("utf-8", "replace")

    def record(self, record):
        self.stderr(self.records.frame(record))

    def stderr(self, data):
        """Writes `data` to standard error, cut as the step before asked."""
        if not data:
            return
        cut, self.cut = self.cut, None
        if cut is None:
            self.steps.append(("write", "stderr", data))
            return
        how, after = cut
        at = data.find(after)
        if at < 0:
            raise ValueError("%s=%r: not in %r" % (how, after, data))
        at += len(after)
        self.steps.append(("write", "stderr", data[:at]))
        if how == "split":
            self.steps.append(("break",))
        elif how == "hang":
            # The rest of the record never comes: the host is stuck in it.
            self.steps.append(("silent", 3600.0))
            self.stuck = True
            return
        self.steps.append(("write", "stderr", data[at:]))


def command_steps(line, encode):
    """(steps, chunk) for a powershell.exe command line (is_powershell)."""
    argument = encoded_argument(line)
    if argument is None:
        return [("write", "stderr", BAD_LINE), ("exit", 64)], None
    script = decode_script(argument)
    if script is None:
        return [("write", "stderr", BAD_ENCODING), ("exit", 1)], None
    try:
        parsed = Script(script, encode)
    except ValueError as error:
        return [("write", "stderr", b"stand-in script error: %s\r\n" % str(error).encode()),
                ("exit", 1)], None
    return parsed.steps, parsed.chunk
