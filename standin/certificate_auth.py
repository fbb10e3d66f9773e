"""Certificate sign-in for the stand-in WinRM service (--auth certificate).

Over HTTPS the service asks for a client certificate, optional at the TLS
level so that a request without one reaches HTTP and is answered there. A
presented certificate must chain to one of the issuers given with --trust
(the TLS library checks that; a self-signed certificate is trusted by
giving itself). Every request must then carry exactly

    Authorization: http://schemas.dmtf.org/wbem/wsman/1/wsman/secprofile/https/mutual

and the certificate is mapped to an account as a host maps it: it must
allow client authentication (extended key usage) and carry a user principal
name (UPN) in its subject alternative name; the mapping entries (--cert-map)
whose issuer is the SHA-1 thumbprint of the certificate that signed the
client's (itself when self-signed), whose subject pattern matches the UPN
and whose URI pattern matches the request's resource URI are taken; of them
the one with the longest subject, then the longest URI, wins, and a tie
fails. A pattern may start or end with one "*" (the URI only end), which
matches any text.

A request refused for any reason (no or another Authorization header, a
Basic one, no certificate, no mapping) gets 401 without a body, or with
--cert-refusal fault the access-denied fault a host sends (HTTP 500,
w:AccessDenied). What the service saw of each request is recorded under
"certificate": the UPN, the certificate's and its issuer's thumbprints, the
client-authentication usage, the account it mapped to, or why it refused.

Needs Debian's python3-cryptography.
"""

import hashlib
import re
import ssl

MUTUAL_PROFILE = "http://schemas.dmtf.org/wbem/wsman/1/wsman/secprofile/https/mutual"
UPN_OID = "1.3.6.1.4.1.311.20.2.3"
WSMAN = "http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd"
SOAP = "http://www.w3.org/2003/05/soap-envelope"


def add_arguments(parser):
    parser.add_argument("--trust", action="append", default=[],
                        help="PEM file of issuers trusted for client certificates (repeatable)")
    parser.add_argument("--cert-map", action="append", default=[],
                        help="ISSUER,SUBJECT[,URI[,ACCOUNT]]: a certificate mapping entry; ISSUER "
                             "is a SHA-1 thumbprint in hex (colons allowed), URI defaults to *")
    parser.add_argument("--cert-refusal", choices=["401", "fault"], default="401",
                        help="how a refused certificate is answered")


def thumbprint(der):
    return hashlib.sha1(der).hexdigest().upper()


def normal_thumbprint(text):
    return text.replace(":", "").replace(" ", "").upper()


def pattern_matches(pattern, text):
    if pattern == "*":
        return True
    if pattern.startswith("*"):
        return text.endswith(pattern[1:])
    if pattern.endswith("*"):
        return text.startswith(pattern[:-1])
    return text == pattern


def der_utf8_string(data):
    """The text of a DER UTF8String, or None."""
    if len(data) < 2 or data[0] != 0x0C:
        return None
    length, offset = data[1], 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or len(data) < 2 + count:
            return None
        length = int.from_bytes(data[2:2 + count], "big")
        offset = 2 + count
    if len(data) != offset + length:
        return None
    try:
        return data[offset:].decode("utf-8")
    except UnicodeDecodeError:
        return None


class Mapping:
    def __init__(self, text, default_account):
        parts = text.split(",", 3)
        if len(parts) < 2 or not parts[1]:
            raise SystemExit("--cert-map needs ISSUER,SUBJECT[,URI[,ACCOUNT]]: %r" % text)
        self.issuer = normal_thumbprint(parts[0])
        self.subject = parts[1]
        self.uri = parts[2] if len(parts) > 2 and parts[2] else "*"
        self.account = parts[3] if len(parts) > 3 and parts[3] else default_account


class CertificateAuth:
    def __init__(self, args, context, fault):
        from cryptography import x509  # Debian's python3-cryptography
        self.x509 = x509
        if context is None:
            raise SystemExit("--auth certificate needs --tls-cert and --tls-key")
        context.verify_mode = ssl.CERT_OPTIONAL
        self.issuers = []
        for path in args.trust:
            context.load_verify_locations(path)
            with open(path, "rb") as pem:
                for block in re.findall(rb"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                                        pem.read(), re.S):
                    self.issuers.append(x509.load_pem_x509_certificate(block))
        self.mappings = [Mapping(text, args.user) for text in args.cert_map]
        self.refusal = args.cert_refusal
        self.fault = fault  # (relates_to, subcode, code, text) -> envelope

    def signed_by(self, certificate, issuer):
        from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
        if certificate.issuer != issuer.subject:
            return False
        key = issuer.public_key()
        try:
            if isinstance(key, rsa.RSAPublicKey):
                key.verify(certificate.signature, certificate.tbs_certificate_bytes,
                           padding.PKCS1v15(), certificate.signature_hash_algorithm)
            elif isinstance(key, ec.EllipticCurvePublicKey):
                key.verify(certificate.signature, certificate.tbs_certificate_bytes,
                           ec.ECDSA(certificate.signature_hash_algorithm))
            else:
                return False
        except Exception:  # InvalidSignature, or a key and digest that do not go together
            return False
        return True

    def describe(self, der):
        """What the certificate says: UPN, thumbprints, client-auth usage."""
        x509 = self.x509
        certificate = x509.load_der_x509_certificate(der)
        seen = {"thumbprint": thumbprint(der), "upn": "", "client_auth": False,
                "issuer_thumbprint": ""}
        try:
            usage = certificate.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
            seen["client_auth"] = x509.oid.ExtendedKeyUsageOID.CLIENT_AUTH in usage
        except x509.ExtensionNotFound:
            pass
        try:
            names = certificate.extensions.get_extension_for_class(
                x509.SubjectAlternativeName).value
            for name in names.get_values_for_type(x509.OtherName):
                if name.type_id.dotted_string == UPN_OID:
                    seen["upn"] = der_utf8_string(name.value) or ""
                    break
        except x509.ExtensionNotFound:
            pass
        if self.signed_by(certificate, certificate):
            seen["issuer_thumbprint"] = seen["thumbprint"]
        else:
            from cryptography.hazmat.primitives.serialization import Encoding
            for issuer in self.issuers:
                if self.signed_by(certificate, issuer):
                    seen["issuer_thumbprint"] = thumbprint(issuer.public_bytes(Encoding.DER))
                    break
        return seen

    def verdict(self, handler, root):
        """The record of what was seen of a request, with "account" or "refused"."""
        der = handler.connection.getpeercert(binary_form=True) if isinstance(
            handler.connection, ssl.SSLSocket) else None
        uri = ""
        if root is not None:
            node = root.find("{%s}Header/{%s}ResourceURI" % (SOAP, WSMAN))
            uri = (node.text or "").strip() if node is not None else ""
        return self.decide(handler.headers.get("Authorization"), der, uri)

    def decide(self, header, der, uri):
        """The same from the Authorization header (None: absent), the
        certificate's DER (None: none) and the resource URI."""
        seen = self.describe(der) if der else {}
        seen["authorization"] = header if header is not None else ""
        if header is None:
            seen["refused"] = "no Authorization header"
        elif header.split(" ", 1)[0].lower() == "basic":
            seen["refused"] = "a Basic header"
        elif header != MUTUAL_PROFILE:
            seen["refused"] = "another Authorization header"
        elif not der:
            seen["refused"] = "no certificate"
        elif not seen["client_auth"]:
            seen["refused"] = "not for client authentication"
        elif not seen["upn"]:
            seen["refused"] = "no UPN"
        else:
            chosen = [m for m in self.mappings
                      if m.issuer == seen["issuer_thumbprint"]
                      and pattern_matches(m.subject, seen["upn"]) and pattern_matches(m.uri, uri)]
            if chosen:
                longest = max(len(m.subject) for m in chosen)
                chosen = [m for m in chosen if len(m.subject) == longest]
                longest = max(len(m.uri) for m in chosen)
                chosen = [m for m in chosen if len(m.uri) == longest]
            if not chosen:
                seen["refused"] = "no mapping"
            elif len(chosen) > 1:
                seen["refused"] = "more than one mapping"
            else:
                seen["account"] = chosen[0].account
        return seen

    def authenticate(self, handler, seen):
        """True when the request may go on; otherwise the refusal has been sent."""
        if "account" in seen:
            return True
        if self.refusal == "fault":
            message_id = ""
            root = getattr(handler, "request_root", None)
            if root is not None:
                node = root.find("{%s}Header/{http://schemas.xmlsoap.org/ws/2004/08/addressing}"
                                 "MessageID" % SOAP)
                message_id = (node.text or "") if node is not None else ""
            handler.answer(500, self.fault(message_id, "w:AccessDenied", "5", "Access is denied."))
        else:
            handler.answer(401, b"", None)
        return False
