"""The multipart/encrypted body a sealed message travels in, as the NTLM and
the Kerberos sign-ins of the stand-in WinRM service lay it out and read it.

The body is read loosely: parts are found by their boundary and header lines,
the sealed bytes by the OriginalContent length. What the data part holds
before the sealed bytes (a signature or a token header, with its length) is
the caller's to read.
"""

import struct

BOUNDARY = b"Encrypted Boundary"


def frame(protocol, header, sealed, length=None):
    """The body carrying one sealed SOAP message under `protocol`, laid out
    exactly: `header` (a signature or a token header) after its length, then
    the sealed bytes; OriginalContent gives `length`, by default theirs."""
    return (b"--Encrypted Boundary\r\n"
            b"\tContent-Type: " + protocol + b"\r\n"
            b"\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=%d\r\n"
            % (len(sealed) if length is None else length)
            + b"--Encrypted Boundary\r\n"
            b"\tContent-Type: application/octet-stream\r\n"
            + struct.pack("<I", len(header)) + header + sealed
            + b"--Encrypted Boundary--\r\n")


def boundary_kind(line):
    """None, "open" or "close" for a line."""
    line = line.strip()
    if not line.startswith(b"--"):
        return None
    line = line[2:].strip()
    if not line.startswith(BOUNDARY):
        return None
    return {b"": "open", b"--": "close"}.get(line[len(BOUNDARY):].strip())


def data_part(body, error):
    """(OriginalContent length, offset of the data part's first byte); raises
    `error` when the parts before the data are broken."""
    at = 0

    def next_line():
        nonlocal at
        end = body.find(b"\n", at)
        if end < 0:
            return None
        line, at = body[at:end].rstrip(b"\r"), end + 1
        return line

    line = next_line()
    while line is not None and not line.strip():
        line = next_line()
    if line is None or boundary_kind(line) != "open":
        raise error("no opening boundary")
    length = None
    while True:
        line = next_line()
        if line is None or boundary_kind(line) == "close":
            raise error("no application/octet-stream part")
        if boundary_kind(line) == "open":
            break
        name, _, value = line.strip().partition(b":")
        if name.strip().lower() == b"originalcontent":
            for item in value.split(b";"):
                key, _, text = item.strip().partition(b"=")
                if key.strip().lower() == b"length":
                    if not text.strip().isdigit() or int(text) > len(body):
                        raise error("a bad OriginalContent length")
                    length = int(text)
    if length is None:
        raise error("no OriginalContent length")
    while True:
        line = next_line()
        if line is None or boundary_kind(line):
            raise error("no application/octet-stream part")
        name, _, value = line.strip().partition(b":")
        if (name.strip().lower() == b"content-type"
                and value.split(b";")[0].strip().lower() == b"application/octet-stream"):
            break
    return length, at


def check_closed(body, end, error):
    """Raises `error` unless the closing boundary follows the data, which
    ends at `end` (line ends between them are skipped)."""
    rest = body[end:].lstrip(b"\r\n")
    if boundary_kind(rest.split(b"\n", 1)[0]) != "close":
        raise error("the closing boundary is missing")
