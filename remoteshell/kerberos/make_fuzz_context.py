#!/usr/bin/python3
"""Writes the fixed context the unsealing fuzzer imports (fuzz_context.inc)
and its seeds (fuzz/kerberos_unseal_fuzz/): a throwaway realm with a KDC on
loopback, a ticket valid for ten years, a complete context under each
scheme, the client's side exported, and answers the service's side sealed
as a host seals them.

Run from the top of the tree with Debian's python3 (python3-gssapi):
    remoteshell/kerberos/make_fuzz_context.py
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "standin"))

REALM = "FUZZ.TEST"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    work = tempfile.mkdtemp(prefix="tarvik-fuzz-realm-")
    port = free_port()
    with open(os.path.join(work, "krb5.conf"), "w") as f:
        f.write("[libdefaults]\n default_realm = %s\n dns_lookup_kdc = false\n"
                " dns_canonicalize_hostname = false\n rdns = false\n udp_preference_limit = 1\n"
                " ticket_lifetime = 3650d\n[realms]\n %s = {\n  kdc = 127.0.0.1:%d\n }\n"
                % (REALM, REALM, port))
    with open(os.path.join(work, "kdc.conf"), "w") as f:
        f.write("[kdcdefaults]\n kdc_listen = 127.0.0.1:%d\n kdc_tcp_listen = 127.0.0.1:%d\n"
                "[realms]\n %s = {\n  database_name = %s/db\n  key_stash_file = %s/stash\n"
                "  max_life = 3650d 0h 0m 0s\n }\n" % (port, port, REALM, work, work))
    # An exported context names the configuration files it was made with and
    # is imported only where one of them exists: /dev/null always does.
    os.environ.update(KRB5_CONFIG="/dev/null:" + work + "/krb5.conf",
                      KRB5_KDC_PROFILE=work + "/kdc.conf",
                      KRB5CCNAME="FILE:" + work + "/cc", KRB5RCACHEDIR=work,
                      KRB5_KTNAME=work + "/service.keytab")
    subprocess.run(["/usr/sbin/kdb5_util", "-r", REALM, "create", "-s", "-P", "fuzz"],
                   check=True, capture_output=True)
    subprocess.run(["/usr/sbin/kadmin.local", "-r", REALM], check=True, capture_output=True,
                   input=b"addprinc -maxlife 3650d -pw pw fuzz\n"
                         b"addprinc -maxlife 3650d -randkey HTTP/localhost\n"
                         b"ktadd -k " + work.encode() + b"/service.keytab HTTP/localhost\n"
                         b"modprinc -maxlife 3650d krbtgt/" + REALM.encode() + b"\n")
    kdc = subprocess.Popen(["/usr/sbin/krb5kdc", "-n"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.3)
        subprocess.run(["/usr/bin/kinit", "-l", "3650d", "fuzz"], input=b"pw\n", check=True,
                       capture_output=True)
        import gssapi
        import kerberos_signin
        out = []
        seeds = os.path.join(HERE, "fuzz", "kerberos_unseal_fuzz")
        os.makedirs(seeds, exist_ok=True)
        for scheme, oid in (("Negotiate", "1.3.6.1.5.5.2"), ("Kerberos", "1.2.840.113554.1.2.2")):
            name = gssapi.Name("HTTP@localhost", gssapi.NameType.hostbased_service)
            flags = (gssapi.RequirementFlag.mutual_authentication
                     | gssapi.RequirementFlag.confidentiality | gssapi.RequirementFlag.integrity
                     | gssapi.RequirementFlag.out_of_sequence_detection
                     | gssapi.RequirementFlag.replay_detection)
            client = gssapi.SecurityContext(name=name, mech=gssapi.OID.from_int_seq(oid),
                                            usage="initiate", flags=flags)
            service = gssapi.SecurityContext(usage="accept")
            client.step(service.step(client.step()))
            session = kerberos_signin.KerberosSession(service, scheme)
            for i, message in enumerate([b"<s:Envelope/>", b"x" * 3000, b""]):
                with open(os.path.join(seeds, "%s-%d" % (scheme.lower(), i)), "wb") as f:
                    f.write(session.seal_framed(message) if message else
                            kerberos_signin.frame(session.protocol, b"", b""))
            out.append((scheme, client.export()))
        with open(os.path.join(HERE, "fuzz_context.inc"), "w") as f:
            f.write("// Made by make_fuzz_context.py: the client's side of a complete context\n"
                    "// under each scheme (gss_export_sec_context), valid for ten years.\n")
            for scheme, data in out:
                f.write("constexpr unsigned char k%sContext[] = {\n" % scheme)
                for i in range(0, len(data), 16):
                    f.write("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",\n")
                f.write("};\n")
    finally:
        kdc.terminate()
        kdc.wait()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
