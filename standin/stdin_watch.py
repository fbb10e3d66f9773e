"""Ends the process when its standard input closes, so that a service a test
started dies with the test (--exit-on-stdin-eof of the stand-in and the
relay). Standard library only."""

import os
import sys
import threading


def exit_on_stdin_eof():
    """Reads standard input to its end on a daemon thread of its own, then
    exits the process at once, whatever its other threads are doing."""
    def watch():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)
    threading.Thread(target=watch, daemon=True).start()
