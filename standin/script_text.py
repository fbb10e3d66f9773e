"""The texts of the stand-in's command scripts: steps separated by ';' and
the escapes of a step's text. Standard library only."""


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode()
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            n = chr(raw[i + 1])
            if n in "nrt0\\;":
                out += {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", ";": b";"}[n]
                i += 2
                continue
            if n == "x" and i + 3 < len(raw):
                out.append(int(raw[i + 2:i + 4], 16))
                i += 4
                continue
        out.append(c)
        i += 1
    return bytes(out)


def split_steps(text):
    """Splits a script at ';' that is not escaped."""
    steps, cur, i = [], "", 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            cur += text[i:i + 2]
            i += 2
            continue
        if text[i] == ";":
            steps.append(cur)
            cur = ""
        else:
            cur += text[i]
        i += 1
    steps.append(cur)
    return [s.strip() for s in steps if s.strip()]
