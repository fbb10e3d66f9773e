"""Tests of the stand-in's NTLM acceptor: the MS-NLMP 4.2.4 values, and
handshakes made by a small client written here."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ntlm  # noqa: E402

TARGET_INFO = bytes.fromhex(
    "02000c0044006f006d00610069006e0001000c00530065007200760065007200"
    "00000000")


def blob(timestamp, client_challenge, target_info):
    return (b"\x01\x01" + b"\0" * 6 + struct.pack("<Q", timestamp) +
            client_challenge + b"\0" * 4 + target_info + b"\0" * 4)


def field(length, offset):
    return struct.pack("<HHI", length, length, offset)


def client_authenticate(negotiate, challenge, user, domain, password,
                        mic=True, key_exch=True):
    """An AUTHENTICATE for `challenge`, laid out like the C++ client's."""
    server_challenge = challenge[24:32]
    info = ntlm._field(challenge, 40)
    pairs = ntlm.decode_av_pairs(info)
    if mic:
        pairs.append((ntlm.AV_FLAGS, struct.pack("<I", ntlm.AV_FLAG_MIC)))
    key = ntlm.ntowfv2(password, user, domain)
    b = blob(ntlm.filetime_now(), os.urandom(8), ntlm.encode_av_pairs(pairs))
    proof = ntlm.nt_proof_str(key, server_challenge, b)
    base_key = ntlm.hmac_md5(key, proof)
    flags = struct.unpack_from("<I", challenge, 20)[0]
    exported, encrypted = base_key, b""
    if key_exch:
        exported = os.urandom(16)
        encrypted = ntlm.rc4(base_key, exported)
    else:
        flags &= ~ntlm.NEGOTIATE_KEY_EXCH
    payload = [b"\0" * 24, proof + b, domain.encode("utf-16-le"),
               user.encode("utf-16-le"), b"", encrypted]
    header = ntlm.SIGNATURE + struct.pack("<I", 3)
    offset = 88
    for part in payload:
        header += field(len(part), offset)
        offset += len(part)
    message = header + struct.pack("<I", flags) + ntlm.VERSION + b"\0" * 16 + b"".join(payload)
    if mic:
        code = ntlm.hmac_md5(exported, negotiate + challenge + message)
        message = message[:72] + code + message[88:]
    return message


NEGOTIATE = ntlm.SIGNATURE + struct.pack("<II", 1, 0xE2088207) + b"\0" * 16


class VectorTest(unittest.TestCase):
    def test_primitives(self):
        self.assertEqual(ntlm.md4(b"").hex(), "31d6cfe0d16ae931b73c59d7e0c089c0")
        self.assertEqual(ntlm.md4(b"message digest").hex(), "d9130a8164549fe818874806e1c7014b")
        self.assertEqual(
            ntlm.md4(b"1234567890" * 8).hex(), "e33b4ddc9c38f2199c3e7b164fcc0536")
        self.assertEqual(ntlm.rc4(b"Key", b"Plaintext").hex(), "bbf316e8d940af0ad3")

    def test_ntlmv2_example(self):
        key = ntlm.ntowfv2("Password", "User", "Domain")
        self.assertEqual(key.hex(), "0c868a403bfd7a93a3001ef22ef02e3f")
        b = blob(0, b"\xaa" * 8, TARGET_INFO)
        proof = ntlm.nt_proof_str(key, bytes.fromhex("0123456789abcdef"), b)
        self.assertEqual(proof.hex(), "68cd0ab851e51c96aabc927bebef6a1c")
        base_key = ntlm.hmac_md5(key, proof)
        self.assertEqual(base_key.hex(), "8de40ccadbc14a82f15cb0ad0de95ca3")
        self.assertEqual(ntlm.rc4(base_key, b"\x55" * 16).hex(),
                         "c5dad2544fc9799094ce1ce90bc9d03e")


class AcceptorTest(unittest.TestCase):
    def handshake(self, users, user, domain, password, **kwargs):
        acceptor = ntlm.NtlmAcceptor(users)
        challenge = acceptor.challenge(NEGOTIATE)
        return acceptor.authenticate(
            client_authenticate(NEGOTIATE, challenge, user, domain, password, **kwargs))

    def test_challenge_content(self):
        challenge = ntlm.NtlmAcceptor({}).challenge(NEGOTIATE)
        flags = struct.unpack_from("<I", challenge, 20)[0]
        for flag in (ntlm.NEGOTIATE_UNICODE, ntlm.NEGOTIATE_NTLM, ntlm.NEGOTIATE_ALWAYS_SIGN,
                     ntlm.NEGOTIATE_EXTENDED_SESSIONSECURITY, ntlm.NEGOTIATE_TARGET_INFO,
                     ntlm.NEGOTIATE_KEY_EXCH, ntlm.NEGOTIATE_128, ntlm.NEGOTIATE_56):
            self.assertTrue(flags & flag, hex(flag))
        ids = [av_id for av_id, _ in ntlm.decode_av_pairs(ntlm._field(challenge, 40))]
        self.assertEqual(ids, [2, 1, 4, 3, 7])

    def test_outcomes(self):
        users = {"User": "Password", "scoped": ("pw", "CORP")}
        cases = [
            ("right password", ("User", "", "Password"), {}, (True, "User", "")),
            ("name case-insensitive", ("USER", "Any", "Password"), {}, (True, "USER", "Any")),
            ("without MIC or key exchange", ("user", "", "Password"),
             {"mic": False, "key_exch": False}, (True, "user", "")),
            ("wrong password", ("User", "", "password"), {}, (False, "User", "")),
            ("unknown user", ("nobody", "", "Password"), {}, (False, "nobody", "")),
            ("domain required", ("scoped", "corp", "pw"), {}, (True, "scoped", "corp")),
            ("wrong domain", ("scoped", "OTHER", "pw"), {}, (False, "scoped", "OTHER")),
        ]
        for name, (user, domain, password), kwargs, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.handshake(users, user, domain, password, **kwargs),
                                 expected)

    def test_tampering_and_garbage_are_refused(self):
        acceptor = ntlm.NtlmAcceptor({"u": "p"})
        challenge = acceptor.challenge(NEGOTIATE)
        message = bytearray(client_authenticate(NEGOTIATE, challenge, "u", "", "p"))
        message[72] ^= 1  # the MIC
        self.assertFalse(acceptor.authenticate(bytes(message))[0])
        # No challenge pending any more, and nothing malformed raises.
        good = client_authenticate(NEGOTIATE, challenge, "u", "", "p")
        self.assertFalse(acceptor.authenticate(good)[0])
        for garbage in (b"", b"NTLMSSP\0\3\0\0\0", good[:70], good[:100]):
            acceptor.challenge(NEGOTIATE)
            self.assertFalse(acceptor.authenticate(garbage)[0])


if __name__ == "__main__":
    unittest.main()
