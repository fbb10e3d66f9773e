#!/usr/bin/env python3
"""A stand-in WinRM service for tests and the demo.

It listens on loopback, speaks HTTP/1.1 (or HTTPS) with kept-alive
connections, demands Basic or NTLM credentials, answers the six remote-shell
requests (Create, Command, Receive, Send, Signal, Delete) with SOAP 1.2
envelopes, runs scripted "commands", and injects faults on demand. It never
runs anything on this machine: a command line is a small script that says what
the command prints and how it ends.

See README.md beside this file for the options and the script language.
"""

import argparse
import base64
import codecs
import http.server
import json
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
import uuid
import xml.etree.ElementTree as ET

import powershell_host  # beside this file
import stdin_watch  # beside this file
from script_text import split_steps, unescape  # beside this file

NS = {
    "env": "http://www.w3.org/2003/05/soap-envelope",
    "a": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "w": "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd",
    "rsp": "http://schemas.microsoft.com/wbem/wsman/1/windows/shell",
    "x": "http://schemas.xmlsoap.org/ws/2004/09/transfer",
}
SHELL = NS["rsp"]
ACTIONS = {
    "http://schemas.xmlsoap.org/ws/2004/09/transfer/Create": "create",
    "http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete": "delete",
    SHELL + "/Command": "command",
    SHELL + "/Receive": "receive",
    SHELL + "/Send": "send",
    SHELL + "/Signal": "signal",
}
DONE_STATE = SHELL + "/CommandState/Done"
RUNNING_STATE = SHELL + "/CommandState/Running"
SOAP_TYPE = "application/soap+xml;charset=UTF-8"

ENVELOPE_OPEN = (
    '<s:Envelope xml:lang="en-US" xmlns:s="%s" xmlns:a="%s" xmlns:x="%s" '
    'xmlns:w="%s" xmlns:rsp="%s">' % (NS["env"], NS["a"], NS["x"], NS["w"], NS["rsp"])
)


def envelope_pieces(action, relates_to, body_pieces):
    """The envelope as a list of byte strings, the body's pieces not copied."""
    head = (
        '<?xml version="1.0" encoding="UTF-8"?>' + ENVELOPE_OPEN +
        "<s:Header><a:Action>%s</a:Action><a:MessageID>uuid:%s</a:MessageID>"
        "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
        "<a:RelatesTo>%s</a:RelatesTo></s:Header><s:Body>"
        % (action, str(uuid.uuid4()).upper(), relates_to)
    ).encode()
    return [head] + body_pieces + [b"</s:Body></s:Envelope>"]


def envelope(action, relates_to, body):
    return b"".join(envelope_pieces(action, relates_to, [body.encode()]))


def fault(relates_to, subcode, code, text):
    body = (
        "<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>%s</s:Value>"
        "</s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en-US\">%s</s:Text></s:Reason>"
        "<s:Detail><f:WSManFault xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" "
        "Code=\"%s\" Machine=\"standin\"><f:Message>%s</f:Message></f:WSManFault></s:Detail></s:Fault>"
        % (subcode, text, code, text)
    )
    return envelope("http://schemas.dmtf.org/wbem/wsman/1/wsman/fault", relates_to, body)


def operation_timeout_fault(relates_to):
    return fault(relates_to, "w:TimedOut", "2150858793",
                 "The WS-Management service cannot complete the operation within the time "
                 "specified in OperationTimeout.")


# An OperationTimeout fault's text on a host whose messages are not in English.
TRANSLATED_TIMEOUT = ("Le service WS-Management ne peut pas terminer l'op\u00e9ration dans le "
                      "d\u00e9lai sp\u00e9cifi\u00e9.")


def parse_duration(text, default):
    """xs:duration such as PT60S, PT1.5S, PT1M30S -> seconds."""
    m = re.fullmatch(r"P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?)?", text or "")
    if not m or not text or text in ("P", "PT"):
        return default
    d, h, mi, s = m.groups()
    return int(d or 0) * 86400 + int(h or 0) * 3600 + int(mi or 0) * 60 + float(s or 0)


_pattern_cache = {}


def pattern_block(size):
    """Printable text lines, `size` bytes; the same block for every answer."""
    block = _pattern_cache.get(size)
    if block is None:
        line = b"0123456789 the quick brown fox jumps over the lazy dog ABCDEFGHIJ\r\n"
        block = (line * (size // len(line) + 1))[:size]
        _pattern_cache[size] = block
    return block


_encoded_cache = {}


def encoded(data):
    """Base64 of an answer's bytes; the generated blocks are encoded once."""
    if _pattern_cache.get(len(data)) is data:
        text = _encoded_cache.get(len(data))
        if text is None:
            text = _encoded_cache[len(data)] = base64.b64encode(data)
        return text
    return base64.b64encode(data)


class Generated:
    """`count` bytes of pattern text, handed out without building them whole."""

    def __init__(self, count):
        self.left = count

    def take(self, n):
        n = min(n, self.left)
        self.left -= n
        return pattern_block(n) if n else b""


class ShellSettings:
    """What the Create request asked for: the code page, the environment and
    the working directory of the shell."""

    def __init__(self, root=None):
        self.options = {}
        self.environment = []  # [name, value], in order
        self.workdir = ""
        if root is None:
            return
        for node in root.findall("env:Header/w:OptionSet/w:Option", NS):
            self.options[node.get("Name", "")] = node.text or ""
        for node in root.findall("env:Body/rsp:Shell/rsp:Environment/rsp:Variable", NS):
            self.environment.append([node.get("Name", ""), node.text or ""])
        self.workdir = text_of(root, "env:Body/rsp:Shell/rsp:WorkingDirectory")

    def codec(self):
        """The Python codec of the shell's code page, or None when unknown."""
        try:
            return codecs.lookup("cp" + self.options.get("WINRS_CODEPAGE", "65001").strip()).name
        except LookupError:
            return None

    def text(self, text):
        """`text` as the shell's programs write it: in its code page."""
        return text.encode(self.codec() or "utf-8", "replace")

    def variable(self, name):
        """The value of the last variable called `name` (Windows ignores case)."""
        found = ""
        for key, value in self.environment:
            if key.lower() == name.lower():
                found = value
        return found


class Command:
    """One scripted command: its pending output, its input, how it ends."""

    def __init__(self, command_id, text, arguments, default_chunk, shell=None):
        self.id = command_id
        self.shell = shell or ShellSettings()
        self.lock = threading.Condition()
        self.pending = []  # [stream name, bytes or Generated]
        self.steps = []
        self.exit_code = 0
        self.chunk = default_chunk
        self.input = bytearray()
        self.input_ended = False
        self.terminated = False
        self.done = False
        self.parse(text, arguments)

    def parse(self, text, arguments):
        line = " ".join([text] + list(arguments))
        if powershell_host.is_powershell(line):
            self.steps, chunk = powershell_host.command_steps(line, self.shell.text)
            self.chunk = chunk or self.chunk
            return
        scripted = "=" in text or text.strip() in ("cat", "wait", "cwd")
        if not scripted:
            self.steps = demo_command(text, arguments)
            return
        for step in split_steps(text):
            key, _, value = step.partition("=")
            key = key.strip()
            if key in ("out", "err"):
                self.steps.append(("write", "stdout" if key == "out" else "stderr", unescape(value)))
            elif key in ("outbytes", "errbytes"):
                stream = "stdout" if key == "outbytes" else "stderr"
                self.steps.append(("write", stream, Generated(int(value))))
            elif key == "chunk":
                self.chunk = max(1, int(value))
            elif key == "exit":
                self.steps.append(("exit", int(value)))
            elif key == "silent":
                self.steps.append(("silent", int(value) / 1000.0))
            elif key == "outcp":
                text = unescape(value).decode("utf-8", "replace")
                self.steps.append(("write", "stdout", self.shell.text(text)))
            elif key == "env":
                self.steps.append(("write", "stdout", self.shell.text(self.shell.variable(value))))
            elif key == "cwd":
                self.steps.append(("write", "stdout", self.shell.text(self.shell.workdir)))
            elif key == "cat":
                self.steps.append(("cat",))
            elif key == "wait":
                self.steps.append(("wait",))
            else:
                self.steps.append(("write", "stderr", b"unknown script step: " + step.encode() + b"\r\n"))
                self.steps.append(("exit", 1))

    def add_input(self, data, end):
        with self.lock:
            self.input += data
            if end:
                self.input_ended = True
            self.lock.notify_all()

    def terminate(self):
        with self.lock:
            self.terminated = True
            self.lock.notify_all()

    def sleep(self, seconds):
        """Waits that long with the lock released; input does not cut it short."""
        until = time.monotonic() + seconds
        while not self.terminated:
            left = until - time.monotonic()
            if left <= 0:
                return
            self.lock.wait(left)

    def next_answer(self, hold_limit):
        """Returns (streams, done) or None for 'no output within the hold limit'.

        streams is a list of (name, bytes); done means the answer carries the
        Done state and the exit code.
        """
        deadline = time.monotonic() + hold_limit
        streams = []
        budget = self.chunk
        with self.lock:
            while True:
                if self.terminated:
                    self.done = True
                    return streams, True
                while self.pending and budget > 0:
                    name, data = self.pending[0]
                    if isinstance(data, Generated):
                        piece = data.take(budget)
                        if data.left == 0:
                            self.pending.pop(0)
                    else:
                        piece = data[:budget]
                        if len(piece) == len(data):
                            self.pending.pop(0)
                        else:
                            self.pending[0][1] = data[budget:]
                    if piece:
                        streams.append((name, piece))
                        budget -= len(piece)
                if budget <= 0:
                    return streams, False
                if not self.steps:
                    self.done = True
                    return streams, True
                step = self.steps[0]
                kind = step[0]
                if kind == "write":
                    self.steps.pop(0)
                    self.pending.append([step[1], step[2]])
                elif kind == "exit":
                    self.steps.pop(0)
                    self.exit_code = step[1]
                elif kind == "break":
                    self.steps.pop(0)
                    if streams:
                        return streams, False
                elif kind == "silent":
                    if streams:
                        return streams, False
                    left = deadline - time.monotonic()
                    if step[1] > left:
                        self.steps[0] = ("silent", step[1] - max(left, 0))
                        self.sleep(max(left, 0))
                        return None
                    self.steps.pop(0)
                    self.sleep(step[1])
                elif kind in ("cat", "wait"):
                    if kind == "cat" and self.input:
                        self.pending.append(["stdout", bytes(self.input)])
                        self.input.clear()
                        continue
                    if self.input_ended:
                        self.steps.pop(0)
                        continue
                    if streams:
                        return streams, False
                    left = deadline - time.monotonic()
                    if left <= 0:
                        return None
                    self.lock.wait(left)


def demo_command(text, arguments):
    """A few commands that answer as a Windows console would."""
    line = " ".join([text] + list(arguments)).strip()
    word = line.split(" ", 1)[0].lower() if line else ""
    rest = line[len(word):].strip()
    w = lambda s, stream="stdout": ("write", stream, s.encode())
    if word == "hostname":
        return [w("STANDIN-01\r\n")]
    if word == "echo":
        return [w((rest or "ECHO is on.") + "\r\n")]
    if word == "ver":
        return [w("\r\nMicrosoft Windows [Version 10.0.20348.2227]\r\n")]
    if word == "dir":
        listing = (
            " Volume in drive C has no label.\r\n Directory of C:\\Users\\user\r\n\r\n"
            "12/20/2026  04:00 AM    <DIR>          .\r\n"
            "12/20/2026  04:00 AM    <DIR>          Documents\r\n"
            "12/20/2026  04:00 AM             1,024 notes.txt\r\n"
            "               1 File(s)          1,024 bytes\r\n"
        )
        return [w(listing)]
    if word == "":
        return []
    return [w("'%s' is not recognized as an internal or external command,\r\n"
              "operable program or batch file.\r\n" % word, "stderr"), ("exit", 1)]


# Sealed answers whose framing lies: the OriginalContent length beyond the
# body, a token header length field longer than the part holds, or 4 GiB.
MISFRAMES = ("lengthbeyond", "headerbeyond", "headerhuge")


def misframed(body, how):
    """A framed sealed body (multipart/encrypted) with the lie `how` told."""
    if how == "lengthbeyond":
        return re.sub(rb"Length=(\d+)", lambda m: b"Length=%d" % (int(m.group(1)) + 4096),
                      body, count=1)
    part = b"application/octet-stream\r\n"
    at = body.index(part) + len(part)
    size = 0xFFFFFFFF if how == "headerhuge" else len(body) - at
    return body[:at] + struct.pack("<I", size) + body[at + 4:]


class Faults:
    """--fault KIND:ACTION[@N|@N-M|@*] rules, counted per request kind."""

    def __init__(self, rules):
        self.rules = []
        self.counts = {}
        self.lock = threading.Lock()
        for rule in rules:
            m = re.fullmatch(r"(\w+):([\w-]+)(?:=(\d+))?(?:@(\*|\d+(?:-\d+)?))?", rule)
            if not m:
                sys.exit("bad --fault: " + rule)
            kind, action, arg, when = m.groups()
            if when in (None, "*"):
                lo, hi = 1, 1 << 60
            elif "-" in when:
                lo, hi = map(int, when.split("-"))
            else:
                lo = hi = int(when)
            self.rules.append((kind, action, int(arg) if arg else 0, lo, hi))

    def next(self, kind):
        """Counts one request of `kind`; returns the faults that apply to it."""
        with self.lock:
            n = self.counts.get(kind, 0) + 1
            self.counts[kind] = n
        return [(a, arg) for k, a, arg, lo, hi in self.rules if k == kind and lo <= n <= hi]


class Recorder:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.lock = threading.Lock()

    def record(self, entry):
        if not self.file:
            return
        with self.lock:
            self.file.write(json.dumps(entry) + "\n")
            self.file.flush()


class Service:
    def __init__(self, args):
        self.args = args
        self.faults = Faults(args.fault)
        self.recorder = Recorder(args.record)
        self.shells = {}
        self.settings = {}  # shell id -> ShellSettings
        self.commands = {}
        self.lock = threading.Lock()
        self.connections = 0

    def new_connection_number(self):
        with self.lock:
            self.connections += 1
            return self.connections


def text_of(root, path):
    node = root.find(path, NS)
    return node.text or "" if node is not None else ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "Microsoft-HTTPAPI/2.0"
    sys_version = ""

    def setup(self):
        if self.server.tls_context is not None:
            try:
                self.request = self.server.tls_context.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                self.request.close()
                raise
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()
        self.service = self.server.service
        self.connection_number = self.service.new_connection_number()
        self.authenticated = False
        self.acceptor = None
        self.session = None  # the NTLM context that seals this connection's messages
        self.sequence = 0
        self.auth_record = {}  # what the Kerberos sign-in recorded

    def log_message(self, format, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    # -- writing answers -------------------------------------------------

    def sealing(self):
        """Whether the answer goes sealed: it does when the request came sealed."""
        return self.session is not None and getattr(self, "seal_answers", False)

    def answer(self, status, body=b"", content_type=SOAP_TYPE, extra_headers=(), length=None,
               partial=False, tamper=False, misframe=None):
        """Sends one answer; `body` is bytes or a list of byte strings.

        On a sealing connection a body goes sealed (whole; with `partial`,
        only its first half is sent, with the whole length announced; with
        `misframe`, framed as misframed() says)."""
        pieces = body if isinstance(body, list) else [body]
        sealed = False
        if self.sealing() and status != 401 and any(pieces):
            import ntlm  # beside this file
            if tamper:
                signature, data = self.session.seal(b"".join(pieces))
                frame = getattr(self.session, "frame", ntlm.frame)
                pieces = [frame(signature, bytes([data[0] ^ 1]) + data[1:])]
            else:
                pieces = [self.session.seal_framed(b"".join(pieces))]
            if misframe:
                pieces = [misframed(pieces[0], misframe)]
            content_type = getattr(self.session, "content_type", ntlm.ENCRYPTED_TYPE)
            sealed = True
        if partial:
            length = sum(len(piece) for piece in pieces)
            whole = b"".join(pieces)
            pieces = [whole[:len(whole) // 2]]
        if self.service.args.record_answers:
            joined = b"".join(pieces)[:4096] if pieces else b""
            self.service.recorder.record({
                "answer": True, "conn": self.connection_number, "seq": self.sequence,
                "status": status, "content_type": content_type or "", "sealed": sealed,
                "body": joined.decode("utf-8", "replace"),
            })
        reason = {200: "OK", 401: "Unauthorized", 400: "Bad Request", 500: "Internal Server Error"}
        head = ["HTTP/1.1 %d %s" % (status, reason.get(status, "Status"))]
        head.append("Server: Microsoft-HTTPAPI/2.0")
        if content_type:
            head.append("Content-Type: " + content_type)
        head.extend(extra_headers)
        total = sum(len(piece) for piece in pieces)
        head.append("Content-Length: %d" % (total if length is None else length))
        pieces = [("\r\n".join(head) + "\r\n\r\n").encode()] + pieces
        if isinstance(self.connection, ssl.SSLSocket):
            self.wfile.write(b"".join(pieces))
        else:
            # Gathered from the pieces by the kernel: an answer's output is
            # never copied here.
            views = [memoryview(piece) for piece in pieces]
            while views:
                sent = self.connection.sendmsg(views)
                while views and sent >= len(views[0]):
                    sent -= len(views[0])
                    views.pop(0)
                if views and sent:
                    views[0] = views[0][sent:]
        self.wfile.flush()

    def client_closed(self):
        """Whether the client has closed its side of the connection (plain
        HTTP only): read just after a request, it gave that request up before
        the service read it."""
        if self.server.tls_context is not None:
            return False
        try:
            return self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
        except OSError:
            return False

    def hang(self):
        """Answers nothing; the connection ends when the client closes it."""
        self.close_connection = True
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    def drop(self):
        self.close_connection = True
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    # -- authentication --------------------------------------------------

    def check_basic(self, header):
        expected = base64.b64encode(
            ("%s:%s" % (self.service.args.user, self.service.args.password)).encode()).decode()
        return header == "Basic " + expected

    def authenticate(self):
        """True when the request may go on; otherwise the 401 has been sent."""
        mode = self.service.args.auth
        header = self.headers.get("Authorization", "")
        if mode == "none":
            return True
        if mode == "certificate":
            auth = self.server.certificate_auth
            seen = getattr(self, "certificate_seen", None) or auth.verdict(self, None)
            return auth.authenticate(self, seen)
        if mode == "kerberos":
            return self.server.kerberos.authenticate(self)
        if mode == "basic":
            if self.check_basic(header):
                return True
            self.answer(401, b"", None, ['WWW-Authenticate: Basic realm="WSMAN"'])
            return False
        scheme = "Negotiate" if mode == "negotiate" else "NTLM"
        if self.authenticated:
            return True
        offered = ["WWW-Authenticate: " + scheme]
        word, _, token = header.partition(" ")
        if word not in ("NTLM", "Negotiate") or not token:
            self.answer(401, b"", None, offered)
            return False
        try:
            message = base64.b64decode(token)
        except ValueError:
            self.answer(401, b"", None, offered)
            return False
        import ntlm  # beside this file
        if len(message) >= 12 and message[8] == 1:
            if self.service.args.hold_negotiate:
                self.hang()
                return False
            users = {self.service.args.user.lower(): self.service.args.password}
            self.acceptor = ntlm.NtlmAcceptor(users, self.server.expected_bindings,
                                              self.service.args.key_bits)
            challenge = base64.b64encode(self.acceptor.challenge(message)).decode()
            self.answer(401, b"", None, ["WWW-Authenticate: %s %s" % (word, challenge)])
            return False
        if len(message) >= 12 and message[8] == 3 and self.acceptor is not None:
            ok, _, _ = self.acceptor.authenticate(message)
            self.session_key = getattr(self.acceptor, "exported_key", None) if ok else None
            session, self.acceptor = self.acceptor.session, None
            if ok:
                self.authenticated = True
                if self.server.tls_context is None:
                    self.session = session
                return True
        self.answer(401, b"", None, offered)
        return False

    # -- the remote shell ------------------------------------------------

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        given_up = self.client_closed()
        self.sequence += 1
        wire = body
        sealed = "multipart/encrypted" in self.headers.get("Content-Type", "").lower()
        # A sealed message is read only once its connection has authenticated
        # (the AUTHENTICATE request carries the first one); over plain HTTP
        # with --encrypt, as on a stock host, a plain one is refused.
        ntlm_http = (self.service.args.auth in ("ntlm", "negotiate", "kerberos")
                     and self.server.tls_context is None)
        authenticate_first = sealed or (ntlm_http and self.service.args.encrypt)
        authenticated = True
        refusal = None
        self.seal_answers = False
        if authenticate_first:
            authenticated = self.authenticate()
            if authenticated and not sealed:
                refusal = "plain"
            elif authenticated and self.session is None:
                refusal = "no session"
            elif authenticated:
                import ntlm  # beside this file
                try:
                    unframe = getattr(self.session, "unframe", ntlm.unframe)
                    body = self.session.unseal(*unframe(body))
                    self.seal_answers = True
                except ntlm.SealError as error:
                    refusal = str(error)
        kind = "unknown"
        root = None
        try:
            root = ET.fromstring(body)
            kind = ACTIONS.get(text_of(root, "env:Header/a:Action"), "unknown")
        except ET.ParseError:
            pass
        entry = {
            "conn": self.connection_number, "seq": self.sequence, "action": kind,
            "at": time.monotonic(),
            "path": self.path, "headers": {k: v for k, v in self.headers.items()},
            "body": wire.decode("utf-8", "replace"), "sealed": sealed, "refused": refusal or "",
            "given_up": given_up,
        }
        if self.service.args.auth == "certificate":
            self.request_root = root
            self.certificate_seen = self.server.certificate_auth.verdict(self, root)
            entry["certificate"] = self.certificate_seen
        if kind == "command":
            entry["command_line"] = text_of(root, "env:Body/rsp:CommandLine/rsp:Command")
            entry.update(powershell_host.recorded_script(entry["command_line"]))
        if kind == "create":
            settings = ShellSettings(root)
            entry["options"] = settings.options
            entry["environment"] = settings.environment
            entry["workdir"] = settings.workdir
        if self.auth_record:
            entry["kerberos"] = self.auth_record
        if self.service.args.record_session_key and getattr(self, "session_key", None):
            entry["session_key"] = self.session_key.hex()
        if kind == "signal":
            signal = root.find("env:Body/rsp:Signal", NS)
            entry["command"] = signal.get("CommandId", "") if signal is not None else ""
            entry["code"] = text_of(root, "env:Body/rsp:Signal/rsp:Code")
        self.service.recorder.record(entry)
        if not authenticate_first and not self.authenticate():
            return
        if not authenticated:
            return
        if refusal is not None:
            # Nothing runs: an HTTP error without a SOAP body, and the context
            # is not trusted any further.
            self.session = None
            self.answer(400, b"", None)
            self.drop()
            return
        if self.path != "/wsman":
            self.answer(404, b"", None)
            return
        if root is None:
            self.answer(400, fault("", "w:InvalidMessage", "1", "The request is not well-formed XML."))
            return
        message_id = text_of(root, "env:Header/a:MessageID")
        faults = self.service.faults.next(kind)
        for action, arg in faults:
            if action == "delay":
                time.sleep(arg / 1000.0)
        actions = {a for a, _ in faults}
        if "hang" in actions:
            self.hang()
            return
        if "drop" in actions:
            self.drop()
            return
        if "forget" in actions:
            # The logon and its context are gone; the connection stays.
            self.authenticated = False
            self.session = None
            self.seal_answers = False
            scheme = "Negotiate" if self.service.args.auth == "negotiate" else "NTLM"
            offered = ["WWW-Authenticate: " + scheme]
            if self.service.args.auth == "kerberos":
                offered = self.server.kerberos.offered()
            self.answer(401, b"", None, offered)
            return
        if "clear" in actions:
            self.seal_answers = False
        if "http500" in actions:
            self.answer(500, fault(message_id, "w:InternalError", "2150858751",
                                   "The stand-in was told to fail this request."))
            return
        if "optimeout" in actions:
            self.answer(500, operation_timeout_fault(message_id))
            return
        if "optimeout-code" in actions:
            # A host whose messages are translated: the fault is known by its
            # code alone.
            self.answer(500, fault(message_id, "w:Unknown", "2150858793", TRANSLATED_TIMEOUT))
            return
        if "optimeout-subcode" in actions:
            self.answer(500, fault(message_id, "w:TimedOut", "1", TRANSLATED_TIMEOUT))
            return
        if "endless" in actions or "endless-text" in actions:
            self.endless(SOAP_TYPE if "endless" in actions else "text/xml;charset=UTF-8")
            return
        if "stall" in actions:
            self.stall()
            return
        html = [arg for action, arg in faults if action == "html"]
        if html:
            # A web server that is not WinRM: an HTML page, whatever was asked.
            self.answer(html[0], b"<html><body><h1>Not Implemented</h1></body></html>",
                        "text/html; charset=utf-8")
            return
        if "longheader" in actions:
            self.answer(200, envelope("longheader", message_id, ""), SOAP_TYPE,
                        ["X-Padding: " + "a" * (200 * 1024)])
            return
        big = [arg for action, arg in faults if action == "big"]
        if big:
            filler = b" " * (big[0] * 1024)
            self.answer(200, envelope_pieces("big", message_id, [filler]))
            return
        many = [arg for action, arg in faults if action == "streams"]
        if many and kind == "receive":
            _, command = self.find_command(root, "env:Body/rsp:Receive/rsp:DesiredStream")
            command_id = (command.id if command is not None else "").encode()
            piece = b'<rsp:Stream Name="stdout" CommandId="' + command_id + b'">eA==</rsp:Stream>'
            parts = [b'<rsp:ReceiveResponse SequenceID="0">', piece * many[0],
                     b'<rsp:CommandState CommandId="' + command_id + b'" State="' +
                     RUNNING_STATE.encode() + b'"/></rsp:ReceiveResponse>']
            self.answer(200, envelope_pieces(SHELL + "/ReceiveResponse", message_id, parts))
            return
        if "emptyreceive" in actions and kind == "receive":
            _, command = self.find_command(root, "env:Body/rsp:Receive/rsp:DesiredStream")
            command_id = command.id if command is not None else ""
            body = ('<rsp:ReceiveResponse SequenceID="0"><rsp:CommandState CommandId="%s" '
                    'State="%s"/></rsp:ReceiveResponse>' % (command_id, RUNNING_STATE))
            self.answer(200, envelope(SHELL + "/ReceiveResponse", message_id, body))
            return
        if "badxml" in actions:
            self.answer(200, envelope("bad", message_id, "<rsp:Oops>")[:-40])
            return
        if "partial" in actions:
            text = envelope("partial", message_id, "")
            self.answer(200, text, partial=True)
            self.drop()
            return
        content_type = "text/xml;charset=UTF-8" if "text-xml" in actions else SOAP_TYPE
        handler = getattr(self, "on_" + kind, None)
        if handler is None:
            self.answer(500, fault(message_id, "w:ActionNotSupported", "2150858754",
                                   "The action is not supported by the service."))
            return
        self.padded = "padded" in actions
        self.two_states = "twostates" in actions
        self.shell_in_body = "shellinbody" in actions
        status, answer = handler(root, message_id, "emptyid" in actions)
        nuls = [arg for action, arg in faults if action == "nuls"]
        if nuls:
            answer = (answer if isinstance(answer, list) else [answer]) + [b"\0" * nuls[0]]
        trickle = [arg for action, arg in faults if action == "trickle"]
        if trickle:
            self.trickle(status, answer, content_type, trickle[0] / 1000.0)
            return
        closing = ["Connection: close"] if "close" in actions else []
        vanish = "vanish" in actions and not isinstance(self.connection, ssl.SSLSocket)
        if vanish:
            # The end of the connection goes out with the last bytes of the
            # answer, so that it is there once the client has read them.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
        misframe = next((a for a in actions if a in MISFRAMES), None)
        self.answer(status, answer, content_type, closing, tamper="tamper" in actions,
                    misframe=misframe)
        if closing or vanish:
            self.drop()

    def endless(self, content_type):
        """A chunked body that never ends, as fast as the client takes it."""
        head = ("HTTP/1.1 200 OK\r\nContent-Type: %s\r\nTransfer-Encoding: chunked\r\n\r\n"
                % content_type).encode()
        piece = b"<rsp:Stream Name=\"stdout\">" + b"QUFB" * 16000 + b"</rsp:Stream>"
        chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
        try:
            self.connection.sendall(head + b"%x\r\n" % len(ENVELOPE_OPEN) +
                                    ENVELOPE_OPEN.encode() + b"\r\n")
            while True:
                self.connection.sendall(chunk)
        except OSError:
            pass
        self.close_connection = True

    def stall(self):
        """A head that promises a body, then nothing until the client goes."""
        try:
            self.connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + SOAP_TYPE.encode() +
                                    b"\r\nContent-Length: 1000\r\n\r\n")
            self.connection.settimeout(120)
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        self.close_connection = True

    def trickle(self, status, answer, content_type, pause):
        """The answer's head at once, then its body a byte at a time."""
        body = b"".join(answer) if isinstance(answer, list) else answer
        head = ("HTTP/1.1 %d OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                % (status, content_type, len(body))).encode()
        try:
            self.connection.sendall(head)
            for i in range(len(body)):
                time.sleep(pause)
                self.connection.sendall(body[i:i + 1])
        except OSError:
            pass
        self.close_connection = True

    def selector_shell(self, root):
        for node in root.findall("env:Header/w:SelectorSet/w:Selector", NS):
            if node.get("Name") == "ShellId":
                return (node.text or "").strip()
        return ""

    def invalid_selectors(self, message_id):
        return 500, fault(message_id, "w:InvalidSelectors", "2150858843",
                          "The request for the Windows Remote Shell with ShellId failed because "
                          "the shell was not found on the server.")

    def on_create(self, root, message_id, empty_id):
        settings = ShellSettings(root)
        if settings.codec() is None:
            return 500, fault(message_id, "w:InvalidOptions", "2150858882",
                              "The WinRM Shell client cannot process the request. The code "
                              "page %s is not valid." % settings.options.get("WINRS_CODEPAGE"))
        shell_id = str(uuid.uuid4()).upper()
        with self.service.lock:
            self.service.shells[shell_id] = set()
            self.service.settings[shell_id] = settings
        shown = "\n    %s\n  " % shell_id if self.padded else shell_id
        selector = "" if empty_id or self.shell_in_body else (
            '<w:Selector Name="ShellId">%s</w:Selector>' % shown)
        body = (
            "<x:ResourceCreated><a:Address>http://127.0.0.1/wsman</a:Address>"
            "<a:ReferenceParameters><w:ResourceURI>%s/cmd</w:ResourceURI><w:SelectorSet>%s"
            "</w:SelectorSet></a:ReferenceParameters></x:ResourceCreated>" % (SHELL, selector)
        )
        if self.shell_in_body:
            body += "<rsp:Shell><rsp:ShellId>%s</rsp:ShellId></rsp:Shell>" % shown
        return 200, envelope("http://schemas.xmlsoap.org/ws/2004/09/transfer/CreateResponse",
                             message_id, body)

    def on_command(self, root, message_id, empty_id):
        shell_id = self.selector_shell(root)
        with self.service.lock:
            if shell_id not in self.service.shells:
                return self.invalid_selectors(message_id)
        line = root.find("env:Body/rsp:CommandLine", NS)
        text = text_of(line, "rsp:Command") if line is not None else ""
        arguments = [a.text or "" for a in line.findall("rsp:Arguments", NS)] if line is not None else []
        command_id = str(uuid.uuid4()).upper()
        with self.service.lock:
            settings = self.service.settings.get(shell_id)
        command = Command(command_id, text, arguments, self.service.args.chunk, settings)
        with self.service.lock:
            self.service.commands[command_id] = command
            self.service.shells[shell_id].add(command_id)
        body = "<rsp:CommandResponse>%s</rsp:CommandResponse>" % (
            "" if empty_id else "<rsp:CommandId>%s</rsp:CommandId>" % (
                " %s\n" % command_id if self.padded else command_id))
        return 200, envelope(SHELL + "/CommandResponse", message_id, body)

    def find_command(self, root, path):
        node = root.find(path, NS)
        command_id = node.get("CommandId", "") if node is not None else ""
        with self.service.lock:
            return node, self.service.commands.get(command_id)

    def on_receive(self, root, message_id, empty_id):
        _, command = self.find_command(root, "env:Body/rsp:Receive/rsp:DesiredStream")
        if command is None:
            return self.invalid_selectors(message_id)
        hold = parse_duration(text_of(root, "env:Header/w:OperationTimeout"), 60.0)
        hold = min(hold, self.service.args.max_hold)
        result = command.next_answer(hold)
        if result is None:
            return 500, operation_timeout_fault(message_id)
        streams, done = result
        parts = [b'<rsp:ReceiveResponse SequenceID="0">']
        for name, data in streams:
            parts.append(('<rsp:Stream Name="%s" CommandId="%s">' % (name, command.id)).encode())
            parts.append(encoded(data))
            parts.append(b"</rsp:Stream>")
        if done and self.two_states:
            # Another command's state first, with an exit code of its own.
            parts.append(('<rsp:CommandState CommandId="OTHER" State="%s"><rsp:ExitCode>7'
                          '</rsp:ExitCode></rsp:CommandState>' % RUNNING_STATE).encode())
        if done:
            tail = ('<rsp:Stream Name="stdout" CommandId="%s" End="true"></rsp:Stream>'
                    '<rsp:Stream Name="stderr" CommandId="%s" End="true"></rsp:Stream>'
                    '<rsp:CommandState CommandId="%s" State="%s"><rsp:ExitCode>%d'
                    '</rsp:ExitCode></rsp:CommandState>'
                    % (command.id, command.id, command.id, DONE_STATE, command.exit_code))
        else:
            tail = '<rsp:CommandState CommandId="%s" State="%s"/>' % (command.id, RUNNING_STATE)
        parts.append(tail.encode() + b"</rsp:ReceiveResponse>")
        return 200, envelope_pieces(SHELL + "/ReceiveResponse", message_id, parts)

    def on_send(self, root, message_id, empty_id):
        stream, command = self.find_command(root, "env:Body/rsp:Send/rsp:Stream")
        if command is None:
            return self.invalid_selectors(message_id)
        data = base64.b64decode(stream.text or "")
        command.add_input(data, stream.get("End", "").lower() == "true")
        return 200, envelope(SHELL + "/SendResponse", message_id, "<rsp:SendResponse/>")

    def on_signal(self, root, message_id, empty_id):
        _, command = self.find_command(root, "env:Body/rsp:Signal")
        if command is None:
            return self.invalid_selectors(message_id)
        command.terminate()
        return 200, envelope(SHELL + "/SignalResponse", message_id, "<rsp:SignalResponse/>")

    def on_delete(self, root, message_id, empty_id):
        shell_id = self.selector_shell(root)
        with self.service.lock:
            commands = self.service.shells.pop(shell_id, None)
            if commands is None:
                return self.invalid_selectors(message_id)
            self.service.settings.pop(shell_id, None)
            for command_id in commands:
                command = self.service.commands.pop(command_id, None)
                if command is not None:
                    command.terminate()
        return 200, envelope("http://schemas.xmlsoap.org/ws/2004/09/transfer/DeleteResponse",
                             message_id, "")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-request is not news here


def serve_full_backlog(args):
    """A listener that accepts no connection: its backlog of one is taken
    by connections of its own, so a client's connect gets no answer."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(0)
    fillers = []
    for _ in range(2):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    if args.exit_on_stdin_eof:
        stdin_watch.exit_on_stdin_eof()
    threading.Event().wait()


def main():
    parser = argparse.ArgumentParser(description="stand-in WinRM service")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="pass")
    parser.add_argument("--auth", choices=["basic", "ntlm", "negotiate", "kerberos", "none",
                                           "certificate"],
                        default="basic")
    parser.add_argument("--kerberos-keytab", help="the service's keytab (default: KRB5_KTNAME)")
    parser.add_argument("--kerberos-schemes", default="Negotiate,Kerberos",
                        help="the schemes a 401 offers, in order")
    parser.add_argument("--kerberos-fault", action="append", default=[],
                        choices=["nomutual", "badmutual", "truncated", "wrongmech", "garbage",
                                 "huge", "unrotated"],
                        help="the 200 that accepts a sign-in comes without the mutual token, "
                             "or with one that is broken, cut, of another mechanism, not "
                             "base64, or 70 KiB long; or answers are sealed as standard "
                             "tokens, the trailer not rotated into the header")
    parser.add_argument("--record")
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--chunk", type=int, default=98304,
                        help="output bytes per Receive answer (fits the default envelope)")
    parser.add_argument("--max-hold", type=float, default=60.0,
                        help="longest a Receive is held before an OperationTimeout fault")
    parser.add_argument("--encrypt", action="store_true",
                        help="under NTLM over HTTP, refuse plain SOAP (sealed messages are "
                             "always taken, and answered sealed)")
    parser.add_argument("--record-answers", action="store_true",
                        help="record answers too (status, type, sealed, their first 4 KiB)")
    parser.add_argument("--cbt", choices=["none", "strict"], default="none",
                        help="strict: an NTLM logon over HTTPS must carry the channel binding")
    parser.add_argument("--key-bits", type=int, choices=[128, 56, 40], default=128,
                        help="the strongest NTLM sealing keys the CHALLENGE grants")
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    parser.add_argument("--record-session-key", action="store_true",
                        help="record the exported session key of a connection's NTLM logon "
                             "(hex) with its requests")
    parser.add_argument("--hold-negotiate", action="store_true",
                        help="under NTLM, never answer a NEGOTIATE; read on until the client "
                             "closes the connection")
    parser.add_argument("--full-backlog", action="store_true",
                        help="listen, never accept, and keep the backlog full")
    import certificate_auth  # beside this file
    certificate_auth.add_arguments(parser)
    args = parser.parse_args()

    if args.full_backlog:
        serve_full_backlog(args)
        return
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if ":" in args.host:
        Server.address_family = socket.AF_INET6  # an IPv6 address such as ::1
    server = Server((args.host, args.port), Handler)
    server.service = Service(args)
    server.tls_context = None
    server.expected_bindings = None
    if args.tls_cert and args.cbt == "strict":
        import ntlm  # beside this file
        with open(args.tls_cert) as pem:
            first = re.search(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                              pem.read(), re.S)
        server.expected_bindings = ntlm.channel_bindings_hash(
            ssl.PEM_cert_to_DER_cert(first.group(0)))
    if args.auth == "kerberos":
        import kerberos_signin  # beside this file
        der = None
        if args.tls_cert:
            with open(args.tls_cert) as pem:
                first = re.search(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                                  pem.read(), re.S)
            der = ssl.PEM_cert_to_DER_cert(first.group(0))
        server.kerberos = kerberos_signin.Acceptor(args, der)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.tls_context = context
    if args.auth == "certificate":
        server.certificate_auth = certificate_auth.CertificateAuth(args, server.tls_context, fault)
    if args.exit_on_stdin_eof:
        stdin_watch.exit_on_stdin_eof()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
