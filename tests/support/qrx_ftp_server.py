"""A loopback FTP server for the tests and benchmarks.

Serves one root folder on 127.0.0.1 (or, with --host, another loopback address such as ::1) at a free
port, which it prints on standard output as the first line once it accepts connections; after it, a
line "session" for every connection it accepts. Users are given as NAME:PASSWORD:PERMISSIONS (pyftpdlib's
permission letters, for example "elradfmw" for full access and "elr" for read-only access).
Refused logins are answered at once. With --read-limit the server receives file data at that many
bytes per second, so an upload can be caught while it runs. With --ignore-quit it never answers QUIT,
so a client that waits for the goodbye waits for ever.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--read-limit", type=int, default=0)
    parser.add_argument("--ignore-quit", action="store_true")
    # A server that names another address in its passive-mode replies (and refuses the extended
    # passive mode, whose reply names none): clients must connect to the control connection's own.
    parser.add_argument("--passive-address")
    parser.add_argument("--passive-port", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    for user in args.user:
        name, password, permissions = user.split(":", 2)
        authorizer.add_user(name, password, args.root, perm=permissions)

    class Handler(FTPHandler):
        def on_connect(self):
            print("session", flush=True)

        def ftp_QUIT(self, line):
            if not args.ignore_quit:
                FTPHandler.ftp_QUIT(self, line)

        def ftp_EPSV(self, line):
            if args.passive_address:
                self.respond("502 Command not implemented.")
            else:
                FTPHandler.ftp_EPSV(self, line)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.banner = "test server ready"
    # Names are stored with the bytes they came with, as Unix FTP servers store them (pyftpdlib
    # would otherwise replace what is not UTF-8).
    Handler.unicode_errors = "surrogateescape"
    if args.passive_address:
        Handler.masquerade_address = args.passive_address
    if args.passive_port:
        Handler.passive_ports = [args.passive_port]
    if args.read_limit > 0:
        class Throttled(ThrottledDTPHandler):
            pass

        Throttled.read_limit = args.read_limit
        Handler.dtp_handler = Throttled

    server = FTPServer((args.host, 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
