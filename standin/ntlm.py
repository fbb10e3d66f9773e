"""NTLM acceptor for the stand-in WinRM service.

The server side of one NTLMSSP handshake with NTLMv2 responses: it answers a
NEGOTIATE with a CHALLENGE (random server challenge, target info with names
and a timestamp) and checks the AUTHENTICATE that follows: the NTProofStr
against the user's password, and the MIC when the client announces one.

Everything is written out here on purpose, apart from MD5 and HMAC-MD5 from
the standard library: MD4 is unavailable in hashlib under many OpenSSL 3
builds, and an independent implementation is what makes this a real check of
the client's own one. Only the bulk of sealed messages may take its RC4 key
stream from the system's libcrypto (through ctypes), for speed; the tests
check that it agrees with the one written here.

After a logon with SIGN or SEAL, `session` seals and unseals the
connection's messages (MS-NLMP 3.4: extended session security, a key stream
per direction for the life of the connection). With expected channel
bindings, a logon without exactly those is refused.

One NtlmAcceptor serves one connection; it is not thread-safe.
"""

import hashlib
import hmac
import os
import struct
import time

import encrypted_body  # beside this file

SIGNATURE = b"NTLMSSP\0"

NEGOTIATE_UNICODE = 0x00000001
NEGOTIATE_OEM = 0x00000002
REQUEST_TARGET = 0x00000004
NEGOTIATE_SIGN = 0x00000010
NEGOTIATE_SEAL = 0x00000020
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
GRANTABLE = (NEGOTIATE_UNICODE | REQUEST_TARGET | NEGOTIATE_SIGN |
             NEGOTIATE_SEAL | NEGOTIATE_NTLM |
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
AV_TARGET_NAME = 9
AV_CHANNEL_BINDINGS = 10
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

class Rc4:
    """An RC4 key stream that goes on from message to message."""

    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self._s, self._i, self._j = s, 0, 0

    def process(self, data):
        s, i, j = self._s, self._i, self._j
        out = bytearray(len(data))
        for n, byte in enumerate(data):
            i = (i + 1) & 0xFF
            j = (j + s[i]) & 0xFF
            s[i], s[j] = s[j], s[i]
            out[n] = byte ^ s[(s[i] + s[j]) & 0xFF]
        self._i, self._j = i, j
        return bytes(out)

    def process_into(self, buffer, start, end):
        buffer[start:end] = self.process(bytes(buffer[start:end]))


def rc4(key, data):
    return Rc4(key).process(data)


class _LibcryptoRc4:
    """The same key stream from the system's libcrypto, for the bulk of a
    sealed message (the Python one manages a few megabytes a second). Loaded
    through ctypes when the library and its legacy provider are there."""

    _lib = None
    _cipher = None

    @classmethod
    def available(cls):
        if cls._lib is None:
            cls._lib = False
            try:
                import ctypes
                import ctypes.util
                lib = ctypes.CDLL(ctypes.util.find_library("crypto") or "libcrypto.so.3")
                lib.OSSL_LIB_CTX_new.restype = ctypes.c_void_p
                lib.OSSL_PROVIDER_load.restype = ctypes.c_void_p
                lib.OSSL_PROVIDER_load.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
                lib.EVP_CIPHER_fetch.restype = ctypes.c_void_p
                lib.EVP_CIPHER_fetch.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
                lib.EVP_CIPHER_CTX_new.restype = ctypes.c_void_p
                lib.EVP_EncryptInit_ex2.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                    ctypes.c_char_p, ctypes.c_void_p,
                                                    ctypes.c_void_p]
                lib.EVP_EncryptUpdate.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                  ctypes.POINTER(ctypes.c_int),
                                                  ctypes.c_char_p, ctypes.c_int]
                context = lib.OSSL_LIB_CTX_new()
                if (context and lib.OSSL_PROVIDER_load(context, b"legacy")
                        and lib.OSSL_PROVIDER_load(context, b"default")):
                    cipher = lib.EVP_CIPHER_fetch(context, b"RC4", None)
                    if cipher:
                        cls._lib, cls._cipher, cls._ctypes = lib, cipher, ctypes
            except (OSError, AttributeError):
                pass
        return cls._lib is not False

    def __init__(self, key):
        lib = self._lib
        self._context = lib.EVP_CIPHER_CTX_new()
        if not self._context or lib.EVP_EncryptInit_ex2(self._context, self._cipher,
                                                        bytes(key), None, None) != 1:
            raise OSError("libcrypto RC4 set-up failed")

    def __del__(self):
        if getattr(self, "_context", None):
            self._lib.EVP_CIPHER_CTX_free(self._ctypes.c_void_p(self._context))
            self._context = None

    def process_into(self, buffer, start, end):
        """Applies the key stream to buffer[start:end] (a bytearray) in place."""
        if end <= start:
            return
        ctypes = self._ctypes
        view = (ctypes.c_char * (end - start)).from_buffer(buffer, start)
        length = ctypes.c_int()
        if self._lib.EVP_EncryptUpdate(self._context, view, ctypes.byref(length),
                                       ctypes.cast(view, ctypes.c_char_p), end - start) != 1:
            raise OSError("libcrypto RC4 failed")

    def process(self, data):
        ctypes = self._ctypes
        out = ctypes.create_string_buffer(len(data))
        length = ctypes.c_int()
        if data and self._lib.EVP_EncryptUpdate(self._context, out, ctypes.byref(length),
                                                bytes(data), len(data)) != 1:
            raise OSError("libcrypto RC4 failed")
        return out.raw


def key_stream(key, fast=True):
    """A running RC4 state: from libcrypto when `fast` and loadable."""
    if fast and _LibcryptoRc4.available():
        return _LibcryptoRc4(key)
    return Rc4(key)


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


# --- session security (sealing and signing) -------------------------------

def _magic(text):
    return text.encode("ascii") + b"\0"


CLIENT_SIGNING = _magic("session key to client-to-server signing key magic constant")
SERVER_SIGNING = _magic("session key to server-to-client signing key magic constant")
CLIENT_SEALING = _magic("session key to client-to-server sealing key magic constant")
SERVER_SEALING = _magic("session key to server-to-client sealing key magic constant")
SIGNATURE_SIZE = 16


def sign_key(exported_key, magic):
    return hashlib.md5(exported_key + magic).digest()


def seal_key(flags, exported_key, magic):
    if flags & NEGOTIATE_128:
        key = exported_key
    elif flags & NEGOTIATE_56:
        key = exported_key[:7]
    else:
        key = exported_key[:5]
    return hashlib.md5(key + magic).digest()


class SealError(Exception):
    pass


class SessionSecurity:
    """The sealing of one authenticated context, with extended session
    security: a signing key, a sealing key stream and a sequence number per
    direction, kept for the life of the connection. `side` is "server" (the
    stand-in) or "client" (the tests' own client)."""

    def __init__(self, exported_key, flags, side="server", fast=True):
        keys = {
            "client": (sign_key(exported_key, CLIENT_SIGNING),
                       seal_key(flags, exported_key, CLIENT_SEALING)),
            "server": (sign_key(exported_key, SERVER_SIGNING),
                       seal_key(flags, exported_key, SERVER_SEALING)),
        }
        other = "client" if side == "server" else "server"
        self._send_sign, send_seal = keys[side]
        self._receive_sign, receive_seal = keys[other]
        self._send = key_stream(send_seal, fast)
        self._receive = key_stream(receive_seal, fast)
        self._key_exchange = bool(flags & NEGOTIATE_KEY_EXCH)
        self.send_sequence = 0
        self.receive_sequence = 0

    def _checksum(self, key, sequence, message, stream):
        checksum = hmac.new(key, struct.pack("<I", sequence) + message, hashlib.md5).digest()[:8]
        return stream.process(checksum) if self._key_exchange else checksum

    def seal(self, message):
        """(signature, sealed message)."""
        sealed = self._send.process(message)
        checksum = self._checksum(self._send_sign, self.send_sequence, message, self._send)
        signature = struct.pack("<I", 1) + checksum + struct.pack("<I", self.send_sequence)
        self.send_sequence += 1
        return signature, sealed

    def seal_framed(self, message):
        """The multipart/encrypted body carrying `message` sealed: as
        frame(*seal(message)), with fewer copies (sealed in place)."""
        head = (b"--Encrypted Boundary\r\n"
                b"\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n"
                b"\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=%d\r\n"
                b"--Encrypted Boundary\r\n"
                b"\tContent-Type: application/octet-stream\r\n" % len(message)
                + struct.pack("<I", SIGNATURE_SIZE))
        start = len(head) + SIGNATURE_SIZE
        body = bytearray(head)
        body += bytes(SIGNATURE_SIZE)
        body += message
        body += b"--Encrypted Boundary--\r\n"
        sequence = struct.pack("<I", self.send_sequence)

        mac = hmac.new(self._send_sign, sequence, hashlib.md5)
        mac.update(message)
        checksum = mac.digest()[:8]
        self._send.process_into(body, start, start + len(message))
        if self._key_exchange:
            checksum = self._send.process(checksum)
        body[len(head):start] = struct.pack("<I", 1) + checksum + sequence
        self.send_sequence += 1
        return bytes(body)

    def unseal(self, signature, sealed):
        """The message; SealError when signature or sequence do not verify."""
        if len(signature) != SIGNATURE_SIZE:
            raise SealError("signature of %d bytes" % len(signature))
        message = self._receive.process(sealed)
        checksum = self._checksum(self._receive_sign, self.receive_sequence, message,
                                  self._receive)
        version, sequence = struct.unpack_from("<I", signature)[0], \
            struct.unpack_from("<I", signature, 12)[0]
        if version != 1 or sequence != self.receive_sequence:
            raise SealError("sequence number %d, expected %d" % (sequence, self.receive_sequence))
        if not hmac.compare_digest(checksum, signature[4:12]):
            raise SealError("the signature does not verify")
        self.receive_sequence += 1
        return message


# --- multipart/encrypted bodies ----------------------------------------------

ENCRYPTED_TYPE = ('multipart/encrypted;protocol="application/HTTP-SPNEGO-session-encrypted";'
                  'boundary="Encrypted Boundary"')


def frame(signature, sealed, length=None):
    """The body carrying one sealed SOAP message, laid out exactly."""
    return encrypted_body.frame(b"application/HTTP-SPNEGO-session-encrypted", signature, sealed,
                                length)


def unframe(body):
    """(signature, sealed) from a body; SealError when the framing is broken.

    Read loosely: parts are found by their boundary and header lines, the
    sealed bytes by the OriginalContent length."""
    length, at = encrypted_body.data_part(body, SealError)
    if body[at:at + 2] == b"\r\n" and body[at + 2:at + 6] == struct.pack("<I", SIGNATURE_SIZE):
        at += 2
    if len(body) - at < 4:
        raise SealError("the signature length is cut off")
    size = struct.unpack_from("<I", body, at)[0]
    if size != SIGNATURE_SIZE:
        raise SealError("a signature of %d bytes" % size)
    at += 4
    if len(body) - at < size + length:
        raise SealError("the sealed message is cut off")
    signature, sealed = body[at:at + size], body[at + size:at + size + length]
    encrypted_body.check_closed(body, at + size + length, SealError)
    return signature, sealed


# --- channel bindings --------------------------------------------------------

# Signature algorithm OIDs (DER contents) -> the hash a tls-server-end-point
# binding uses for a certificate signed with them (MD5 and SHA-1 give SHA-256).
_SIGNATURE_HASHES = {
    "1.2.840.113549.1.1.4": "sha256", "1.2.840.113549.1.1.5": "sha256",
    "1.2.840.113549.1.1.11": "sha256", "1.2.840.113549.1.1.12": "sha384",
    "1.2.840.113549.1.1.13": "sha512", "1.2.840.113549.1.1.14": "sha224",
    "1.2.840.10045.4.1": "sha256", "1.2.840.10045.4.3.1": "sha224",
    "1.2.840.10045.4.3.2": "sha256", "1.2.840.10045.4.3.3": "sha384",
    "1.2.840.10045.4.3.4": "sha512", "1.3.101.112": "sha256",
}


def _der_item(data, at):
    """(tag, contents start, end) of the DER item at `at`."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def _oid_text(contents):
    first = contents[0]
    parts = [first // 40, first % 40]
    value = 0
    for byte in contents[1:]:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            parts.append(value)
            value = 0
    return ".".join(str(p) for p in parts)


def certificate_hash_name(der):
    """The hash of a tls-server-end-point binding for this certificate."""
    _, start, _ = _der_item(der, 0)            # Certificate
    _, _, tbs_end = _der_item(der, start)      # tbsCertificate
    _, algorithm, _ = _der_item(der, tbs_end)  # signatureAlgorithm
    tag, oid_start, oid_end = _der_item(der, algorithm)
    if tag != 0x06:
        raise ValueError("no signature algorithm")
    return _SIGNATURE_HASHES.get(_oid_text(der[oid_start:oid_end]), "sha256")


def channel_bindings_hash(der):
    """MD5 of the channel bindings structure (no addresses) whose application
    data is "tls-server-end-point:" and the certificate's hash."""
    name = certificate_hash_name(der)
    application = b"tls-server-end-point:" + hashlib.new(name, der).digest()
    structure = b"\0" * 16 + struct.pack("<I", len(application)) + application
    return hashlib.md5(structure).digest()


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

    def __init__(self, users, expected_bindings=None, key_bits=128):
        """With `expected_bindings` (16 bytes), a logon must carry exactly
        that channel bindings hash, under a MIC. `key_bits` (128, 56 or 40)
        is the strongest sealing key the CHALLENGE grants."""
        self._expected_bindings = expected_bindings
        self._withheld = {128: 0, 56: NEGOTIATE_128, 40: NEGOTIATE_128 | NEGOTIATE_56}[key_bits]
        self.channel_bindings = None  # as the client sent them
        self.target_name = None
        self.flags = 0
        self.session = None  # SessionSecurity once authenticated with SIGN or SEAL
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
        flags = ((client_flags & GRANTABLE & ~self._withheld) | NEGOTIATE_TARGET_INFO |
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
            elif av_id == AV_CHANNEL_BINDINGS:
                self.channel_bindings = value
            elif av_id == AV_TARGET_NAME:
                self.target_name = value.decode("utf-16-le", "replace")
        # A random session key travels only with key exchange and session
        # security; otherwise the key exchange key is the session key.
        negotiated = flags & granted
        session_base_key = hmac_md5(key, proof)
        exported = session_base_key
        if negotiated & NEGOTIATE_KEY_EXCH and negotiated & (NEGOTIATE_SIGN | NEGOTIATE_SEAL):
            if len(session_key) != 16:
                return (False, user, domain)
            exported = rc4(session_base_key, session_key)
        if av_flags & AV_FLAG_MIC:
            if len(message) < MIC_OFFSET + 16:
                return (False, user, domain)
            mic = message[MIC_OFFSET:MIC_OFFSET + 16]
            zeroed = message[:MIC_OFFSET] + b"\0" * 16 + message[MIC_OFFSET + 16:]
            if not hmac.compare_digest(mic, hmac_md5(exported, negotiate + challenge + zeroed)):
                return (False, user, domain)
        if self._expected_bindings is not None:
            if not av_flags & AV_FLAG_MIC or self.channel_bindings != self._expected_bindings:
                return (False, user, domain)
        self.flags = negotiated
        self.exported_key = exported
        if negotiated & NEGOTIATE_EXTENDED_SESSIONSECURITY and \
                negotiated & (NEGOTIATE_SIGN | NEGOTIATE_SEAL):
            self.session = SessionSecurity(exported, negotiated, "server")
        return (True, user, domain)
