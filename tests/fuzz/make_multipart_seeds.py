#!/usr/bin/env python3
"""Writes the seed corpus of multipart_fuzz: bodies as libcurl's form encoder writes them
(the encoder behind the relay's PostFormData), captured on a loopback socket. Each seed is
the request's Content-Type value, a line feed, then the body. Needs the curl program."""
import os
import socket
import subprocess
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "multipart_seeds")
os.makedirs(out, exist_ok=True)

PNG = bytes.fromhex("89504e470d0a1a0a0000000d49484452") + b"\r\n--not-a-boundary\r\n" + bytes(range(256))

# (seed name, curl -F arguments, files to make: name -> bytes)
FORMS = [
    ("image_png", ["image=@{d}/photo.png;type=image/png"], {"photo.png": PNG}),
    ("image_and_fields", ["title=Scan of 2024", "image=@{d}/scan.pdf;type=application/pdf",
                          "patient_uuid=0190a1b2-c3d4-7e5f-8a6b-1c2d3e4f5a6b"],
     {"scan.pdf": b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n%%EOF\n"}),
    ("no_extension", ["image=@{d}/blob;type=image/bmp"], {"blob": b"BM" + bytes(40)}),
    ("quoted_name", ["image=@{d}/a\"b.jpg;type=image/jpeg"], {"a\"b.jpg": b"\xff\xd8\xff\xe0" + bytes(20)}),
    ("empty_file", ["image=@{d}/empty.gif;type=image/gif"], {"empty.gif": b""}),
    ("fields_only", ["a=1", "b=", "c=line one\r\nline two"], {}),
]


def capture(args, files):
    with tempfile.TemporaryDirectory() as d:
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        port = srv.getsockname()[1]
        got = {}

        def serve():
            conn, _ = srv.accept()
            data = b""
            while b"\r\n\r\n" not in data:
                data += conn.recv(65536)
            head, _, body = data.partition(b"\r\n\r\n")
            headers = dict(line.split(b": ", 1) for line in head.split(b"\r\n")[1:])
            length = int(headers[b"Content-Length"])
            while len(body) < length:
                body += conn.recv(65536)
            got["type"], got["body"] = headers[b"Content-Type"], body
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            conn.close()

        t = threading.Thread(target=serve)
        t.start()
        cmd = ["curl", "-s", "--noproxy", "*", "-o", "/dev/null", "-H", "Expect:"]
        for a in args:
            cmd += ["-F", a.format(d=d)]
        subprocess.run(cmd + [f"http://127.0.0.1:{port}/api/v1/images/upload"], check=True)
        t.join()
        srv.close()
        return got["type"] + b"\n" + got["body"]


for name, args, files in FORMS:
    with open(os.path.join(out, name), "wb") as f:
        f.write(capture(args, files))
