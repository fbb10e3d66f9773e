"""Tests of the stand-in's certificate mapping: what it reads from a
certificate, how it picks a mapping entry, and when it refuses."""

import datetime
import os
import ssl
import sys
import tempfile
import types
import unittest

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import certificate_auth  # noqa: E402

SHELL_URI = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd"
MUTUAL = certificate_auth.MUTUAL_PROFILE


def make_certificate(name, issuer=None, upn="winrm client cert", client_auth=True):
    """(DER, certificate, key): self-signed, or signed by issuer (cert, key)."""
    key = ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime.utcnow()
    builder = (x509.CertificateBuilder().subject_name(subject)
               .issuer_name(issuer[0].subject if issuer else subject)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=1)))
    if client_auth:
        builder = builder.add_extension(
            x509.ExtendedKeyUsage([ExtendedKeyUsageOID.CLIENT_AUTH]), critical=False)
    if upn is not None:
        value = upn.encode()
        builder = builder.add_extension(x509.SubjectAlternativeName([x509.OtherName(
            x509.ObjectIdentifier(certificate_auth.UPN_OID),
            bytes([0x0C, len(value)]) + value)]), critical=False)
    certificate = builder.sign(issuer[1] if issuer else key, hashes.SHA256())
    return certificate.public_bytes(Encoding.DER), certificate, key


def thumbprint(certificate):
    return certificate_auth.thumbprint(certificate.public_bytes(Encoding.DER))


class CertificateAuthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca_der, cls.ca, cls.ca_key = make_certificate("Test CA", upn=None, client_auth=False)
        cls.self_der, cls.self_signed, _ = make_certificate("winrm client cert")
        cls.issued_der, _, _ = make_certificate("collector", issuer=(cls.ca, cls.ca_key),
                                                upn="collector@example")
        cls.trust = tempfile.NamedTemporaryFile(suffix=".pem")
        cls.trust.write(cls.ca.public_bytes(Encoding.PEM))
        cls.trust.flush()

    @classmethod
    def tearDownClass(cls):
        cls.trust.close()

    def auth(self, *mappings):
        args = types.SimpleNamespace(trust=[self.trust.name], cert_map=list(mappings),
                                     user="user", cert_refusal="401")
        return certificate_auth.CertificateAuth(
            args, ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER), None)

    def test_reads_the_certificate(self):
        seen = self.auth().describe(self.issued_der)
        self.assertEqual(seen["upn"], "collector@example")
        self.assertTrue(seen["client_auth"])
        self.assertEqual(seen["thumbprint"], certificate_auth.thumbprint(self.issued_der))
        self.assertEqual(seen["issuer_thumbprint"], thumbprint(self.ca))
        own = self.auth().describe(self.self_der)
        self.assertEqual(own["issuer_thumbprint"], own["thumbprint"])

    def test_picks_one_mapping_entry(self):
        own = thumbprint(self.self_signed)
        ca = thumbprint(self.ca)
        # Colons and lower case as openssl prints a fingerprint.
        own_colons = ":".join(own[i:i + 2] for i in range(0, len(own), 2)).lower()
        cases = [
            # (certificate, mapping entries, resource URI, account or refusal)
            (self.self_der, [own_colons + ",winrm client cert"], SHELL_URI, "user"),
            (self.issued_der, [ca + ",*@example,,collector"], SHELL_URI, "collector"),
            # The issuer is the CA, not the certificate itself.
            (self.issued_der, [certificate_auth.thumbprint(self.issued_der) + ",*"], SHELL_URI,
             "no mapping"),
            (self.self_der, [own + ",winrm*,,short", own + ",*,,any"], SHELL_URI, "short"),
            (self.self_der, [own + ",*,,any", own + ",*," + SHELL_URI[:-3] + "*,shell"],
             SHELL_URI, "shell"),
            (self.self_der, [own + ",*,http://elsewhere/*"], SHELL_URI, "no mapping"),
            (self.self_der, [own + ",client*"], SHELL_URI, "no mapping"),
            (self.self_der, [own + ",*,,one", own + ",*,,two"], SHELL_URI,
             "more than one mapping"),
        ]
        for der, mappings, uri, expected in cases:
            with self.subTest(mappings=mappings):
                seen = self.auth(*mappings).decide(MUTUAL, der, uri)
                self.assertEqual(seen.get("account", seen.get("refused")), expected)

    def test_refuses_what_a_host_refuses(self):
        own = thumbprint(self.self_signed)
        no_usage, _, _ = make_certificate("winrm client cert", client_auth=False)
        no_upn, _, _ = make_certificate("winrm client cert", upn=None)
        auth = self.auth(own + ",*", certificate_auth.thumbprint(no_usage) + ",*",
                         certificate_auth.thumbprint(no_upn) + ",*")
        cases = [
            (None, self.self_der, "no Authorization header"),
            ("Basic dXNlcjpwYXNz", self.self_der, "a Basic header"),
            ("Negotiate abc", self.self_der, "another Authorization header"),
            (MUTUAL, None, "no certificate"),
            (MUTUAL, no_usage, "not for client authentication"),
            (MUTUAL, no_upn, "no UPN"),
        ]
        for header, der, refusal in cases:
            with self.subTest(refusal=refusal):
                self.assertEqual(auth.decide(header, der, SHELL_URI).get("refused"), refusal)


if __name__ == "__main__":
    unittest.main()
