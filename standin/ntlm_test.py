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
                        mic=True, key_exch=True, random_key=None, pairs_extra=(),
                        keys=None):
    """An AUTHENTICATE for `challenge`, laid out like the C++ client's.

    A random session key travels when `key_exch` is set and the challenge
    grants SIGN or SEAL (`random_key` True or False overrides that rule).
    `keys`, a list, receives the exported session key and the flags."""
    server_challenge = challenge[24:32]
    info = ntlm._field(challenge, 40)
    pairs = ntlm.decode_av_pairs(info)
    if mic:
        pairs.append((ntlm.AV_FLAGS, struct.pack("<I", ntlm.AV_FLAG_MIC)))
    pairs.extend(pairs_extra)
    key = ntlm.ntowfv2(password, user, domain)
    b = blob(ntlm.filetime_now(), os.urandom(8), ntlm.encode_av_pairs(pairs))
    proof = ntlm.nt_proof_str(key, server_challenge, b)
    base_key = ntlm.hmac_md5(key, proof)
    flags = struct.unpack_from("<I", challenge, 20)[0]
    exported, encrypted = base_key, b""
    if random_key is None:
        random_key = bool(flags & (ntlm.NEGOTIATE_SIGN | ntlm.NEGOTIATE_SEAL))
    if not key_exch:
        flags &= ~ntlm.NEGOTIATE_KEY_EXCH
    if key_exch and random_key:
        exported = os.urandom(16)
        encrypted = ntlm.rc4(base_key, exported)
    if keys is not None:
        keys.extend([exported, flags])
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


NEGOTIATE = ntlm.SIGNATURE + struct.pack("<II", 1, 0xE2088237) + b"\0" * 16
# The same without SIGN and SEAL.
NEGOTIATE_UNSIGNED = ntlm.SIGNATURE + struct.pack("<II", 1, 0xE2088207) + b"\0" * 16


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

    def test_sealing_example(self):
        # MS-NLMP 4.2.4.4: the client seals "Plaintext" (UTF-16LE) first.
        exported = b"\x55" * 16
        flags = 0xE28A8233
        self.assertEqual(ntlm.seal_key(flags, exported, ntlm.CLIENT_SEALING).hex(),
                         "59f600973cc4960a25480a7c196e4c58")
        self.assertEqual(ntlm.sign_key(exported, ntlm.CLIENT_SIGNING).hex(),
                         "4788dc861b4782f35d43fd98fe1a2d39")
        for fast in (False, True):
            with self.subTest(libcrypto=fast):
                if fast and not ntlm._LibcryptoRc4.available():
                    self.skipTest("no libcrypto with RC4 here")
                client = ntlm.SessionSecurity(exported, flags, "client", fast=fast)
                signature, sealed = client.seal("Plaintext".encode("utf-16-le"))
                self.assertEqual(sealed.hex(), "54e50165bf1936dc996020c1811b0f06fb5f")
                self.assertEqual(signature.hex(), "010000007fb38ec5c55d497600000000")
                server = ntlm.SessionSecurity(exported, flags, "server", fast=fast)
                self.assertEqual(server.unseal(signature, sealed),
                                 "Plaintext".encode("utf-16-le"))

    def test_key_streams_agree(self):
        if not ntlm._LibcryptoRc4.available():
            self.skipTest("no libcrypto with RC4 here")
        slow, fast = ntlm.Rc4(b"k" * 16), ntlm._LibcryptoRc4(b"k" * 16)
        for size in (0, 1, 7, 1000, 4097):
            data = os.urandom(size)
            self.assertEqual(slow.process(data), fast.process(data))


class FramingTest(unittest.TestCase):
    def test_round_trip_and_loose_reading(self):
        data = bytes(range(256)) * 3 + b"\r\n--Encrypted Boundary--\r\n"
        body = ntlm.frame(b"S" * 16, data)
        self.assertTrue(body.startswith(b"--Encrypted Boundary\r\n\tContent-Type: "))
        self.assertEqual(ntlm.unframe(body), (b"S" * 16, data))
        loose = (b"-- Encrypted Boundary\ncontent-type: application/http-spnego-session-encrypted\n"
                 b"originalcontent: type=application/soap+xml; length=3\n-- Encrypted Boundary\n"
                 b"content-type: application/octet-stream\r\n\r\n"
                 + struct.pack("<I", 16) + b"S" * 16 + b"abc\r\n--Encrypted Boundary--")
        self.assertEqual(ntlm.unframe(loose), (b"S" * 16, b"abc"))

    def test_broken_framing(self):
        good = ntlm.frame(b"S" * 16, b"abc")
        cases = {
            b"": "no opening boundary",
            b"<s:Envelope/>": "no opening boundary",
            good.replace(b"Length=3", b"Length=-3"): "a bad OriginalContent length",
            good.replace(b"Length=3", b"Length=99999999999"): "a bad OriginalContent length",
            good.replace(b"Length=3", b"Length=30"): "the sealed message is cut off",
            good.replace(b"\x10\0\0\0", b"\x08\0\0\0"): "a signature of 8 bytes",
            good[:-len(b"--Encrypted Boundary--\r\n")]: "the closing boundary is missing",
            good.replace(b"octet-stream", b"text-plain"): "no application/octet-stream part",
        }
        for body, error in cases.items():
            with self.subTest(error):
                with self.assertRaisesRegex(ntlm.SealError, error):
                    ntlm.unframe(body)


class SessionTest(unittest.TestCase):
    def pair(self):
        exported, flags = os.urandom(16), 0xE28A8233
        return (ntlm.SessionSecurity(exported, flags, "client"),
                ntlm.SessionSecurity(exported, flags, "server"))

    def test_framed_sealing_is_frame_of_seal(self):
        for fast in (False, True):
            exported, flags = os.urandom(16), 0xE28A8233
            one = ntlm.SessionSecurity(exported, flags, "server", fast=fast)
            other = ntlm.SessionSecurity(exported, flags, "server", fast=fast)
            for message in (b"", b"short", os.urandom(70000), os.urandom(10)):
                self.assertEqual(one.seal_framed(message), ntlm.frame(*other.seal(message)))

    def test_both_directions_keep_their_streams(self):
        client, server = self.pair()
        for n in range(3):
            request = b"request %d" % n * (n + 1)
            self.assertEqual(server.unseal(*client.seal(request)), request)
            answer = b"answer %d" % n
            self.assertEqual(client.unseal(*server.seal(answer)), answer)
        self.assertEqual((client.send_sequence, server.receive_sequence), (3, 3))

    def test_tampering_and_replays_are_refused(self):
        cases = {
            "sealed byte": lambda sig, data: (sig, bytes([data[0] ^ 1]) + data[1:]),
            "checksum": lambda sig, data: (sig[:4] + bytes([sig[4] ^ 1]) + sig[5:], data),
            "sequence": lambda sig, data: (sig[:12] + struct.pack("<I", 1), data),
            "short signature": lambda sig, data: (sig[:15], data),
        }
        for name, tamper in cases.items():
            with self.subTest(name):
                client, server = self.pair()
                with self.assertRaises(ntlm.SealError):
                    server.unseal(*tamper(*client.seal(b"<s:Envelope/>")))
        client, server = self.pair()
        first = client.seal(b"one")
        server.unseal(*first)
        with self.assertRaises(ntlm.SealError):
            server.unseal(*first)  # replayed


class AcceptorTest(unittest.TestCase):
    def handshake(self, users, user, domain, password, negotiate=NEGOTIATE, **kwargs):
        acceptor = ntlm.NtlmAcceptor(users)
        challenge = acceptor.challenge(negotiate)
        return acceptor.authenticate(
            client_authenticate(negotiate, challenge, user, domain, password, **kwargs))

    def test_session_and_channel_bindings(self):
        bindings = os.urandom(16)
        for name, sent, ok in [("right bindings", bindings, True),
                               ("other bindings", os.urandom(16), False),
                               ("none", None, False)]:
            with self.subTest(name):
                acceptor = ntlm.NtlmAcceptor({"u": "p"}, expected_bindings=bindings)
                challenge = acceptor.challenge(NEGOTIATE)
                extra = [] if sent is None else [(ntlm.AV_CHANNEL_BINDINGS, sent)]
                keys = []
                message = client_authenticate(NEGOTIATE, challenge, "u", "", "p",
                                              pairs_extra=extra, keys=keys)
                self.assertEqual(acceptor.authenticate(message)[0], ok)
                if ok:
                    client = ntlm.SessionSecurity(keys[0], keys[1], "client")
                    self.assertEqual(acceptor.session.unseal(*client.seal(b"x")), b"x")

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
            ("key exchange without SIGN or SEAL keeps the key exchange key",
             ("User", "", "Password"), {"negotiate": NEGOTIATE_UNSIGNED}, (True, "User", "")),
            ("a random key there makes a MIC the service cannot check",
             ("User", "", "Password"), {"negotiate": NEGOTIATE_UNSIGNED, "random_key": True},
             (False, "User", "")),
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
