"""Test FTP server on 127.0.0.1 for the Orlune tests.

Prints "PORT <n>" on stdout once it listens, then serves until killed. Every command a client sends is
appended to the command log (arguments of PASS are never written).

  ftp_server.py --root DIR --user U --password P --log FILE
  ftp_server.py ... --tls   explicit TLS required on control and data (self-signed certificate)
  ftp_server.py --mute      listens and never answers (a server that hangs)

Faults a real server shows:
  --cert PEM          TLS with this key and certificate chain instead of a self-signed one
  --no-rename         RNFR/RNTO refused (550), as on servers without the rename right
  --no-rename-over    RNTO onto an existing file refused (553), as on Windows servers
  --busy-rename       RNTO answered with a passing 450
  --die-after N       the server process dies (as if killed) once a STOR received N bytes
  --hang-on-stor N    from the Nth STOR on, the command is never answered (a transfer that hangs)
"""
import os
import argparse
import socket
import sys
import time


def serve_mute():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:  # connections wait in the backlog; nobody greets them
        time.sleep(3600)


def make_certificate(path):
    from OpenSSL import crypto

    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = "127.0.0.1"
    cert.set_serial_number(1)
    cert.gmtime_adj_notBefore(-60)
    cert.gmtime_adj_notAfter(24 * 3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.sign(key, "sha256")
    with open(path, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    return path


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.basicConfig(level=logging.WARNING)
    log = open(args.log, "a", buffering=1, encoding="utf-8") if args.log else None

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        stores = 0

        def pre_process_command(self, line, cmd, arg):
            if log is not None:
                log.write(cmd + ("" if cmd == "PASS" or not arg else " " + arg) + "\n")
            if cmd == "STOR" and args.hang_on_stor is not None:
                Handler.stores += 1
                if Handler.stores >= args.hang_on_stor:
                    return  # never answers: the client sits in its upload until it is killed
            if cmd == "RNFR" and args.no_rename:
                return self.respond("550 Renaming not permitted.")
            if cmd == "RNTO" and args.busy_rename:
                return self.respond("450 Try again later.")
            if cmd == "RNTO" and args.no_rename_over and arg and os.path.exists(self.fs.ftp2fs(arg)):
                return self.respond("553 Target exists.")
            return super().pre_process_command(line, cmd, arg)

    if args.die_after is not None:
        from pyftpdlib.handlers import DTPHandler

        class DyingData(DTPHandler):
            received = 0

            def use_sendfile(self):
                return False

            def handle_read(self):
                before = self.tot_bytes_received
                super().handle_read()
                DyingData.received += self.tot_bytes_received - before
                if DyingData.received >= args.die_after:
                    if self.file_obj is not None:
                        self.file_obj.flush()
                    os._exit(9)

            handle_read_event = handle_read  # the loop calls this name

        Handler.dtp_handler = DyingData

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.timeout = 60
    Handler.auth_failed_timeout = 0.1  # refused logins answer at once, so tests do not wait
    if args.tls:
        Handler.certfile = args.cert or make_certificate(args.root + "/../server.pem")
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        # pyftpdlib's data channel fails with TLS 1.3 clients (session tickets); 1.2 is what it handles.
        from OpenSSL import SSL
        Handler.ssl_protocol = SSL.TLSv1_2_METHOD
        # Clients resume the control channel's TLS session on the data channel (vsftpd even requires it);
        # OpenSSL refuses a resumption on a context without a session id context and resets the connection.
        ctx = SSL.Context(SSL.TLSv1_2_METHOD)
        ctx.use_certificate_chain_file(Handler.certfile)
        ctx.use_privatekey_file(Handler.keyfile or Handler.certfile)
        ctx.set_session_id(b"orlune-test")
        Handler.ssl_context = ctx

        # pyftpdlib closes a data connection that is readable before its transfer command arrives, which is
        # exactly what a client's TLS hello on the data channel looks like: keep it open while TLS is set up.
        from pyftpdlib.handlers import TLS_DTPHandler

        class DataHandler(TLS_DTPHandler):
            def readable(self):
                if getattr(self, "_ssl_accepting", False):
                    return True
                return super().readable()

        Handler.dtp_handler = DataHandler
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root")
    p.add_argument("--user", default="orlune")
    p.add_argument("--password", default="secret")
    p.add_argument("--log")
    p.add_argument("--mute", action="store_true")
    p.add_argument("--tls", action="store_true")
    p.add_argument("--cert")
    p.add_argument("--no-rename", action="store_true")
    p.add_argument("--no-rename-over", action="store_true")
    p.add_argument("--busy-rename", action="store_true")
    p.add_argument("--die-after", type=int)
    p.add_argument("--hang-on-stor", type=int)
    args = p.parse_args()
    if args.mute:
        serve_mute()
    else:
        serve_ftp(args)


if __name__ == "__main__":
    sys.exit(main())
