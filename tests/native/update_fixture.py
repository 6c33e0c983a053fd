#!/usr/bin/env python3
"""Helpers for the updater tests.

  update_fixture.py serve <root> <cert.pem> <key.pem>
      HTTPS on 127.0.0.1 (a free port, printed as the first line). GET /p answers the file
      <root>/p; <root>/p.status holds a status to answer instead (empty body) and
      <root>/p.location a redirect target (302).
  update_fixture.py archive <out.tar.gz> <entry>...
      entry: name=text (a file), name/ (a folder) or name@target (a symbolic link).
"""
import http.server
import io
import os
import ssl
import sys
import tarfile


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.normpath(os.path.join(self.root, self.path.split("?")[0].lstrip("/")))
        if not path.startswith(os.path.abspath(self.root)):
            self.send_error(403)
            return
        if os.path.exists(path + ".status"):
            status = int(open(path + ".status").read().strip())
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if os.path.exists(path + ".location"):
            self.send_response(302)
            self.send_header("Location", open(path + ".location").read().strip())
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(path):
            self.send_error(404)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(root, cert, key):
    Handler.root = os.path.abspath(root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def archive(out, entries):
    with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as tar:
        for entry in entries:
            if "=" in entry:
                name, text = entry.split("=", 1)
                data = text.encode()
                info = tarfile.TarInfo(name)
                info.size = len(data)
                info.mode = 0o755 if name.endswith(".sh") or "/" not in name else 0o644
                tar.addfile(info, io.BytesIO(data))
            elif "@" in entry:
                name, target = entry.split("@", 1)
                info = tarfile.TarInfo(name)
                info.type = tarfile.SYMTYPE
                info.linkname = target
                tar.addfile(info)
            else:
                info = tarfile.TarInfo(entry.rstrip("/"))
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(*sys.argv[2:5])
    elif sys.argv[1] == "archive":
        archive(sys.argv[2], sys.argv[3:])
    else:
        sys.exit("unknown command")
