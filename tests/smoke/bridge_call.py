#!/usr/bin/env python3
"""Makes one bridge call over the browser transport's WebSocket, as the page does.

Usage: bridge_call.py <url printed by the program> <method> [JSON array of arguments]
Prints the reply frame.
"""
import base64
import json
import os
import socket
import struct
import sys
import urllib.parse


def main():
    url = urllib.parse.urlsplit(sys.argv[1])
    secret = urllib.parse.parse_qs(url.query)["secret"][0]
    host, port = url.hostname, url.port
    sock = socket.create_connection((host, port), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(
        (
            f"GET /bridge?secret={secret} HTTP/1.1\r\n"
            f"Host: {host}:{port}\r\n"
            f"Origin: http://{host}:{port}\r\n"
            "Upgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
        ).encode()
    )
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(4096)
        if not chunk:
            sys.exit("connection closed during the handshake")
        head += chunk
    status = head.split(b"\r\n", 1)[0]
    if b" 101 " not in status:
        sys.exit(f"handshake refused: {status.decode(errors='replace')}")
    rest = head.split(b"\r\n\r\n", 1)[1]

    args = json.loads(sys.argv[3]) if len(sys.argv) > 3 else []
    payload = json.dumps({"id": 1, "method": sys.argv[2], "args": args}).encode()
    mask = os.urandom(4)
    if len(payload) < 126:
        frame = bytes([0x81, 0x80 | len(payload)]) + mask
    else:
        frame = bytes([0x81, 0x80 | 126]) + struct.pack(">H", len(payload)) + mask
    frame += bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(frame)
    # A call may run for a while (an update's download and checks).
    sock.settimeout(180)

    def read(n):
        nonlocal rest
        while len(rest) < n:
            chunk = sock.recv(4096)
            if not chunk:
                sys.exit("connection closed before the reply")
            rest += chunk
        out, rest = rest[:n], rest[n:]
        return out

    # Events the program emits meanwhile ("update:progress", ...) come first: the reply is
    # the frame that carries the call's id.
    while True:
        first, second = read(2)
        length = second & 0x7F
        if length == 126:
            (length,) = struct.unpack(">H", read(2))
        elif length == 127:
            (length,) = struct.unpack(">Q", read(8))
        if first & 0x0F != 1:
            sys.exit("reply is not a text frame")
        text = read(length).decode()
        if json.loads(text).get("id") == 1:
            print(text)
            return


if __name__ == "__main__":
    main()
