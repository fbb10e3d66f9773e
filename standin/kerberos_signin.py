"""Kerberos sign-in for the stand-in WinRM service (python3-gssapi).

The service offers "Negotiate" and/or "Kerberos" in its 401, accepts the
client's token with its own keytab, answers with the mutual token in the 200,
and from then on the connection is signed in. Over plain HTTP its messages are
sealed with the context as a host seals them: the token header (gss_wrap_iov
with header, data and padding, the trailer rotated into the header), then the
encrypted data, framed as multipart/encrypted under the scheme's protocol.
Over HTTPS the context is bound to the service's certificate
(tls-server-end-point); strict mode also wants the client to have bound it.

Needs Debian's python3 with python3-gssapi.
"""

import base64
import hashlib
import struct

import gssapi
from gssapi.raw import IOV, IOVBufferType, wrap_iov

import encrypted_body  # beside this file
import ntlm  # beside this file: its sealing errors and certificate hashes

PROTOCOLS = {
    "Negotiate": b"application/HTTP-SPNEGO-session-encrypted",
    "Kerberos": b"application/HTTP-Kerberos-session-encrypted",
}


class SealError(ntlm.SealError):
    pass


def tls_server_end_point(der):
    """The channel bindings' application data for a certificate (DER)."""
    return b"tls-server-end-point:" + hashlib.new(ntlm.certificate_hash_name(der), der).digest()


def unframe(body):
    """(header, sealed data); SealError when the framing is broken. The
    header has the length its field gives."""
    length, at = encrypted_body.data_part(body, SealError)
    if len(body) - at < 4:
        raise SealError("the header length is cut off")
    size = struct.unpack_from("<I", body, at)[0]
    at += 4
    if len(body) - at < size + length:
        raise SealError("a header of %d bytes and %d sealed bytes do not fit" % (size, length))
    header, sealed = body[at:at + size], body[at + size:at + size + length]
    encrypted_body.check_closed(body, at + size + length, SealError)
    return header, sealed


class KerberosSession:
    """Seals and unseals the messages of one connection's context."""

    def __init__(self, context, scheme, unrotated=False):
        self.context = context
        self.protocol = PROTOCOLS[scheme]
        self.content_type = ('multipart/encrypted;protocol="%s";boundary="Encrypted Boundary"'
                             % self.protocol.decode())
        self.unrotated = unrotated

    def seal(self, message):
        """(token header, sealed data)."""
        if self.unrotated:
            # A standard token (its trailer not rotated into the header): the
            # header is all but the last len(message) bytes.
            token = self.context.wrap(bytes(message), True).message
            return token[:len(token) - len(message)], token[len(token) - len(message):]
        iov = IOV(IOVBufferType.header, bytes(message), IOVBufferType.padding, std_layout=False)
        wrap_iov(self.context, iov, confidential=True)
        if iov[2].value:
            raise SealError("the cipher pads")
        return bytes(iov[0].value), bytes(iov[1].value)

    def seal_framed(self, message):
        return encrypted_body.frame(self.protocol, *self.seal(message))

    def frame(self, header, sealed, length=None):
        return encrypted_body.frame(self.protocol, header, sealed, length)

    def unframe(self, body):
        return unframe(body)

    def unseal(self, header, sealed):
        try:
            result = self.context.unwrap(header + sealed)
        except gssapi.exceptions.GSSError as error:
            raise SealError("does not verify: %s" % error)
        if not result.encrypted:
            raise SealError("not encrypted")
        if len(result.message) != len(sealed):
            raise SealError("%d bytes unsealed from %d" % (len(result.message), len(sealed)))
        return result.message


class Acceptor:
    """The service's side of the sign-in, shared by the connections."""

    def __init__(self, args, certificate_der=None):
        self.schemes = [s.strip() for s in args.kerberos_schemes.split(",") if s.strip()]
        self.faults = set(args.kerberos_fault)
        self.strict = args.cbt == "strict"
        store = {"keytab": args.kerberos_keytab} if args.kerberos_keytab else None
        self.credentials = gssapi.Credentials(usage="accept", store=store)
        self.bindings = None
        if certificate_der is not None:
            self.bindings = gssapi.raw.ChannelBindings(
                application_data=tls_server_end_point(certificate_der))

    def offered(self):
        return ["WWW-Authenticate: " + scheme for scheme in self.schemes]

    def authenticate(self, handler):
        """True when the request may go on; otherwise its answer has gone
        (401 asking for a token, or 200 with the mutual token)."""
        if handler.authenticated:
            return True
        header = handler.headers.get("Authorization", "")
        word, _, token = header.partition(" ")
        if word not in self.schemes or not token.strip():
            handler.answer(401, b"", None, self.offered())
            return False
        try:
            data = base64.b64decode(token.strip(), validate=True)
        except ValueError:
            handler.auth_record = {"refused": "not base64"}
            handler.answer(401, b"", None, self.offered())
            return False
        context = gssapi.SecurityContext(creds=self.credentials, usage="accept",
                                         channel_bindings=self.bindings)
        # Failures raise at once (by default the library hands out an error
        # token first and raises later).
        setattr(context, "__DEFER_STEP_ERRORS__", False)
        try:
            answer = context.step(data)
        except gssapi.exceptions.GSSError as error:
            handler.auth_record = {"refused": str(error).replace("\n", " ")}
            handler.answer(401, b"", None, self.offered())
            return False
        bound = bool(context.actual_flags & gssapi.RequirementFlag.channel_bound)
        if not context.complete or (self.strict and self.bindings is not None and not bound):
            handler.auth_record = {"refused": "not complete" if not context.complete
                                   else "no channel binding"}
            handler.answer(401, b"", None, self.offered())
            return False
        handler.auth_record = {
            "scheme": word,
            "client": str(context.initiator_name),
            "service": str(context.target_name) if context.target_name else "",
            "delegated": context.delegated_creds is not None,
            "bound": bound,
        }
        handler.authenticated = True
        handler.auth_scheme = word
        if handler.server.tls_context is None:
            handler.session = KerberosSession(context, word, "unrotated" in self.faults)
        answer = bytes(answer or b"")
        if "badmutual" in self.faults:
            answer = answer[:-8] + b"\x00" * 8
        elif "truncated" in self.faults:
            answer = answer[:len(answer) // 2]
        elif "wrongmech" in self.faults:
            # An initial token of another mechanism (NTLMSSP's OID).
            answer = bytes.fromhex("600e060a2b0601040182370202 0a") + b"NTLMSSP\0"
            answer = bytes([0x60, len(answer) - 2]) + answer[2:]
        text = base64.b64encode(answer).decode()
        if "garbage" in self.faults:
            text = "%%%not base64%%%"
        elif "huge" in self.faults:
            text = "A" * (70 * 1024)
        headers = [] if "nomutual" in self.faults else ["WWW-Authenticate: %s %s" % (word, text)]
        handler.answer(200, b"", None, headers)
        return False
