"""NTLM acceptor for the stand-in WinRM service.

The server side of one NTLMSSP handshake with NTLMv2 responses: it answers a
NEGOTIATE with a CHALLENGE (random server challenge, target info with names
and a timestamp) and checks the AUTHENTICATE that follows: the NTProofStr
against the user's password, and the MIC when the client announces one.

Everything is written out here on purpose, apart from HMAC-MD5 from the
standard library: MD4 is unavailable in hashlib under many OpenSSL 3 builds,
and an independent implementation is what makes this a real check of the
client's own one.

One NtlmAcceptor serves one connection; it is not thread-safe.
"""

import hashlib
import hmac
import os
import struct
import time

SIGNATURE = b"NTLMSSP\0"

NEGOTIATE_UNICODE = 0x00000001
NEGOTIATE_OEM = 0x00000002
REQUEST_TARGET = 0x00000004
NEGOTIATE_NTLM = 0x00000200
NEGOTIATE_ALWAYS_SIGN = 0x00008000
TARGET_TYPE_DOMAIN = 0x00010000
NEGOTIATE_EXTENDED_SESSIONSECURITY = 0x00080000
NEGOTIATE_TARGET_INFO = 0x00800000
NEGOTIATE_VERSION = 0x02000000
NEGOTIATE_128 = 0x20000000
NEGOTIATE_KEY_EXCH = 0x40000000
NEGOTIATE_56 = 0x80000000

# Flags granted when the client asks for them.
GRANTABLE = (NEGOTIATE_UNICODE | REQUEST_TARGET | NEGOTIATE_NTLM |
             NEGOTIATE_ALWAYS_SIGN | NEGOTIATE_EXTENDED_SESSIONSECURITY |
             NEGOTIATE_VERSION | NEGOTIATE_128 | NEGOTIATE_KEY_EXCH |
             NEGOTIATE_56)

AV_EOL = 0
AV_NB_COMPUTER = 1
AV_NB_DOMAIN = 2
AV_DNS_COMPUTER = 3
AV_DNS_DOMAIN = 4
AV_FLAGS = 6
AV_TIMESTAMP = 7
AV_FLAG_MIC = 0x2

MIC_OFFSET = 72
VERSION = bytes([10, 0, 0x63, 0x45, 0, 0, 0, 15])
EPOCH_DIFFERENCE = 11644473600


# --- MD4 (RFC 1320) ---------------------------------------------------------

def _rotl(x, n):
    x &= 0xFFFFFFFF
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def _f(x, y, z):
    return (x & y) | (~x & z)


def _g(x, y, z):
    return (x & y) | (x & z) | (y & z)


def _h(x, y, z):
    return x ^ y ^ z


# Each round: its function, the order it takes the block's words in, the
# four shifts its steps cycle through, and its constant.
_MD4_ROUNDS = (
    (_f, tuple(range(16)), (3, 7, 11, 19), 0),
    (_g, tuple((i % 4) * 4 + i // 4 for i in range(16)), (3, 5, 9, 13), 0x5A827999),
    (_h, (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15), (3, 9, 11, 15), 0x6ED9EBA1),
)


def md4(data):
    data = bytes(data)
    length_bits = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    data += b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", length_bits)
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for block in range(0, len(data), 64):
        x = struct.unpack("<16I", data[block:block + 64])
        saved = list(state)
        for function, order, shifts, constant in _MD4_ROUNDS:
            for i in range(16):
                # The steps update a, d, c, b in turn, each from the three
                # that follow it in the order a, b, c, d.
                j = -i % 4
                mixed = function(state[(j + 1) % 4], state[(j + 2) % 4], state[(j + 3) % 4])
                state[j] = _rotl(state[j] + mixed + x[order[i]] + constant, shifts[i % 4])
        state = [(value + before) & 0xFFFFFFFF for value, before in zip(state, saved)]
    return struct.pack("<4I", *state)


# --- RC4 --------------------------------------------------------------------

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


# --- NTLMv2 -----------------------------------------------------------------

def hmac_md5(key, data):
    return hmac.new(key, data, hashlib.md5).digest()


def ntowfv2(password, user, domain):
    nt_hash = md4(password.encode("utf-16-le"))
    return hmac_md5(nt_hash, (user.upper() + domain).encode("utf-16-le"))


def nt_proof_str(response_key, server_challenge, blob):
    return hmac_md5(response_key, server_challenge + blob)


def encode_av_pairs(pairs):
    out = b"".join(struct.pack("<HH", av_id, len(value)) + value for av_id, value in pairs)
    return out + struct.pack("<HH", AV_EOL, 0)


def decode_av_pairs(data):
    """The (id, value) pairs before MsvAvEOL; None when malformed."""
    pairs = []
    at = 0
    while at + 4 <= len(data):
        av_id, length = struct.unpack_from("<HH", data, at)
        at += 4
        if av_id == AV_EOL:
            return pairs
        if at + length > len(data):
            return None
        pairs.append((av_id, data[at:at + length]))
        at += length
    return None


def filetime_now():
    return (int(time.time()) + EPOCH_DIFFERENCE) * 10_000_000


def _field(message, at):
    """Bytes of the security buffer at `at`, or None when out of bounds."""
    if at + 8 > len(message):
        return None
    length, _, offset = struct.unpack_from("<HHI", message, at)
    if offset + length > len(message):
        return None
    return message[offset:offset + length]


class NtlmAcceptor:
    """Checks NTLMv2 logons against `users`.

    `users` maps a user name (matched case-insensitively) to its password, or
    to a (password, domain) pair; with a domain, the client must name that
    domain (case-insensitively), without one any domain is accepted.
    """

    NB_DOMAIN = "STANDIN"
    NB_COMPUTER = "WINRM"
    DNS_DOMAIN = "standin.test"
    DNS_COMPUTER = "winrm.standin.test"

    def __init__(self, users):
        self._users = {}
        for name, entry in users.items():
            if isinstance(entry, (tuple, list)):
                password, domain = entry[0], (entry[1] if len(entry) > 1 else None)
            else:
                password, domain = entry, None
            self._users[name.lower()] = (password, domain)
        self._pending = None

    def challenge(self, negotiate):
        """The CHALLENGE answering `negotiate` (raw bytes)."""
        client_flags = NEGOTIATE_UNICODE | NEGOTIATE_NTLM
        if (len(negotiate) >= 16 and negotiate[:8] == SIGNATURE
                and struct.unpack_from("<I", negotiate, 8)[0] == 1):
            client_flags = struct.unpack_from("<I", negotiate, 12)[0]
        flags = ((client_flags & GRANTABLE) | NEGOTIATE_TARGET_INFO |
                 TARGET_TYPE_DOMAIN | NEGOTIATE_NTLM | NEGOTIATE_UNICODE)
        server_challenge = os.urandom(8)
        target_name = self.NB_DOMAIN.encode("utf-16-le")
        target_info = encode_av_pairs([
            (AV_NB_DOMAIN, self.NB_DOMAIN.encode("utf-16-le")),
            (AV_NB_COMPUTER, self.NB_COMPUTER.encode("utf-16-le")),
            (AV_DNS_DOMAIN, self.DNS_DOMAIN.encode("utf-16-le")),
            (AV_DNS_COMPUTER, self.DNS_COMPUTER.encode("utf-16-le")),
            (AV_TIMESTAMP, struct.pack("<Q", filetime_now())),
        ])
        header_size = 56
        message = (SIGNATURE + struct.pack("<I", 2) +
                   struct.pack("<HHI", len(target_name), len(target_name), header_size) +
                   struct.pack("<I", flags) + server_challenge + b"\0" * 8 +
                   struct.pack("<HHI", len(target_info), len(target_info),
                               header_size + len(target_name)) +
                   VERSION + target_name + target_info)
        self._pending = (bytes(negotiate), message, server_challenge, flags)
        return message

    def authenticate(self, message):
        """(ok, user, domain) for an AUTHENTICATE (raw bytes)."""
        pending, self._pending = self._pending, None
        if pending is None:
            return (False, "", "")
        negotiate, challenge, server_challenge, granted = pending
        message = bytes(message)
        if (len(message) < 64 or message[:8] != SIGNATURE
                or struct.unpack_from("<I", message, 8)[0] != 3):
            return (False, "", "")
        nt_response = _field(message, 20)
        domain_bytes = _field(message, 28)
        user_bytes = _field(message, 36)
        session_key = _field(message, 52)
        if None in (nt_response, domain_bytes, user_bytes, session_key):
            return (False, "", "")
        flags = struct.unpack_from("<I", message, 60)[0]
        try:
            user = user_bytes.decode("utf-16-le")
            domain = domain_bytes.decode("utf-16-le")
        except UnicodeDecodeError:
            return (False, "", "")
        entry = self._users.get(user.lower())
        if entry is None or len(nt_response) < 16 + 28:
            return (False, user, domain)
        password, required_domain = entry
        if required_domain is not None and required_domain.lower() != domain.lower():
            return (False, user, domain)

        key = ntowfv2(password, user, domain)
        proof, blob = nt_response[:16], nt_response[16:]
        if not hmac.compare_digest(proof, nt_proof_str(key, server_challenge, blob)):
            return (False, user, domain)

        # The MIC, when announced in the blob's target info, must be right.
        pairs = decode_av_pairs(blob[28:])
        if pairs is None:
            return (False, user, domain)
        av_flags = 0
        for av_id, value in pairs:
            if av_id == AV_FLAGS and len(value) == 4:
                av_flags = struct.unpack("<I", value)[0]
        if av_flags & AV_FLAG_MIC:
            session_base_key = hmac_md5(key, proof)
            exported = session_base_key
            if flags & granted & NEGOTIATE_KEY_EXCH and len(session_key) == 16:
                exported = rc4(session_base_key, session_key)
            if len(message) < MIC_OFFSET + 16:
                return (False, user, domain)
            mic = message[MIC_OFFSET:MIC_OFFSET + 16]
            zeroed = message[:MIC_OFFSET] + b"\0" * 16 + message[MIC_OFFSET + 16:]
            if not hmac.compare_digest(mic, hmac_md5(exported, negotiate + challenge + zeroed)):
                return (False, user, domain)
        return (True, user, domain)
