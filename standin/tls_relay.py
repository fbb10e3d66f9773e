#!/usr/bin/env python3
"""A TLS-terminating relay for tests: it accepts TLS connections on loopback
with a certificate of its own, opens a TLS connection to the target for each
one (without checking the target's certificate), and copies the bytes both
ways. To the client it looks like the service, but the TLS connection the
client sees ends here, which is what a channel binding detects.

    python3 tls_relay.py --port 0 --cert F --key F --target-port N

It prints `PORT <n>` once it listens, and exits when standard input closes
(with --exit-on-stdin-eof). Standard library only.
"""

import argparse
import select
import socket
import ssl
import threading

import stdin_watch  # beside this file


def relay(client, target):
    """Copies both ways on one thread: an SSL object must not be read and
    written by two threads at once."""
    peers = {client: target, target: client}
    # Readable can mean a TLS record that carries no data (a session
    # ticket): reads must not block, or the other direction would wait.
    for s in peers:
        s.setblocking(False)
    try:
        while True:
            ready = [s for s in peers if s.pending()]
            if not ready:
                ready = select.select(list(peers), [], [], 120)[0]
                if not ready:
                    return
            for source in ready:
                try:
                    data = source.recv(65536)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                    continue
                if not data:
                    return
                sink = peers[source]
                sink.setblocking(True)
                sink.sendall(data)
                sink.setblocking(False)
    except (OSError, ssl.SSLError):
        pass
    finally:
        for s in peers:
            try:
                s.close()
            except OSError:
                pass


def serve(client, server_context, target_port):
    try:
        client = server_context.wrap_socket(client, server_side=True)
        target_context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        target_context.check_hostname = False
        target_context.verify_mode = ssl.CERT_NONE
        target = target_context.wrap_socket(socket.create_connection(("127.0.0.1", target_port)))
    except (OSError, ssl.SSLError):
        client.close()
        return
    relay(client, target)


def main():
    parser = argparse.ArgumentParser(description="TLS-terminating relay")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.create_server(("127.0.0.1", args.port))
    if args.exit_on_stdin_eof:
        stdin_watch.exit_on_stdin_eof()
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, context, args.target_port),
                         daemon=True).start()


if __name__ == "__main__":
    main()
