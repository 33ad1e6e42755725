#!/usr/bin/env python3
"""Memory of the clinic server under connections any LAN client can open: 500 idle TLS
connections without a token, then 40 requests each sending a 16 MiB body without one.
Prints the server's resident memory before and during each. For memory.sh, inside the
network namespace it creates."""
import socket
import ssl
import sys
import time

pid, port, cert = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
idle_count = int(sys.argv[4]) if len(sys.argv) > 4 else 500


def rss_mb():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


ctx = ssl.create_default_context(cafile=cert)
ctx.check_hostname = False


def connect(i):
    # Spread over eight source addresses: the server admits 64 connections per address.
    s = socket.socket()
    s.bind((f"127.0.0.{2 + i % 8}", 0))
    s.connect(("127.0.0.1", port))
    return ctx.wrap_socket(s, server_hostname="127.0.0.1")


def ping():
    c = connect(0)
    c.sendall(b"GET /ping HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")
    answer = c.recv(4096)
    c.close()
    return answer.split(b" ")[1].decode() if answer else "none"


for _ in range(20):
    ping()
time.sleep(1)
idle = rss_mb()

held = [connect(i) for i in range(idle_count)]
time.sleep(3)
with_idle = rss_mb()
still = ping()
for c in held:
    c.close()
time.sleep(2)

bodies = []
chunk = b"x" * (1 << 20)
for i in range(40):
    c = connect(i)
    c.sendall(b"POST /api/v1/patients/upsert HTTP/1.1\r\nHost: a\r\n"
              b"Content-Type: application/json\r\nContent-Length: 16777216\r\n\r\n")
    bodies.append(c)
peak = rss_mb()
for c in bodies:
    try:
        for _ in range(16):
            c.sendall(chunk)
    except OSError:
        pass  # refused: the server closed after answering
    peak = max(peak, rss_mb())
answers = set()
for c in bodies:
    try:
        a = c.recv(4096)
        answers.add(a.split(b" ")[1].decode() if a else "closed")
    except OSError:
        answers.add("closed")
    c.close()

print(f"idle: {idle:.0f} MB resident")
print(f"{idle_count} idle unauthenticated connections: {with_idle:.0f} MB, "
      f"+{with_idle - idle:.0f} MB (target < 100 MB); /ping meanwhile: {still}")
print(f"40 x 16 MiB bodies without a token: peak {peak:.0f} MB, +{peak - idle:.0f} MB; "
      f"answers {sorted(answers)}")
