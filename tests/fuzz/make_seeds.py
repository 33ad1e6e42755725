#!/usr/bin/env python3
"""Writes the seed corpus of dns_decode_fuzz: a few honest multicast DNS packets."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "dns_seeds")
os.makedirs(out, exist_ok=True)


class Packet:
    def __init__(self, ident=0, flags=0):
        self.body = bytearray()
        self.names = {}
        self.counts = [0, 0, 0, 0]
        self.ident, self.flags = ident, flags

    def name(self, text):
        labels = text.split(".") if text else []
        for i in range(len(labels)):
            key = ".".join(labels[i:]).lower()
            if key in self.names:
                self.body += struct.pack(">H", 0xC000 | self.names[key])
                return
            self.names[key] = 12 + len(self.body)
            raw = labels[i].encode()
            self.body += bytes([len(raw)]) + raw
        self.body += b"\0"

    def question(self, name, qtype, qu=False):
        self.name(name)
        self.body += struct.pack(">HH", qtype, 1 | (0x8000 if qu else 0))
        self.counts[0] += 1

    def record(self, section, name, rtype, ttl, rdata_fn, flush=False):
        self.name(name)
        self.body += struct.pack(">HHI", rtype, 1 | (0x8000 if flush else 0), ttl)
        at = len(self.body)
        self.body += b"\0\0"
        rdata_fn()
        struct.pack_into(">H", self.body, at, len(self.body) - at - 2)
        self.counts[section] += 1

    def txt(self, strings):
        def f():
            for s in strings or [""]:
                raw = s.encode()
                self.body += bytes([len(raw)]) + raw
        return f

    def bytes(self):
        return struct.pack(">6H", self.ident, self.flags, *self.counts) + bytes(self.body)


service = "_http._tcp.local"
instance = "Norvessa Server (0123abcd)." + service
host = "norvessa-0123abcd.local"

seeds = {}
p = Packet()
p.question(service, 12)
seeds["query_ptr"] = p.bytes()

p = Packet(ident=0x4242)
p.question(instance, 33, qu=True)
p.question(instance, 16)
p.question(host, 1)
seeds["query_srv_txt_a"] = p.bytes()

p = Packet(flags=0x8400)
p.record(1, service, 12, 4500, lambda: p.name(instance))
p.record(3, instance, 33, 120, lambda: (p.body.extend(struct.pack(">HHH", 0, 0, 14678)), p.name(host)), flush=True)
p.record(3, instance, 16, 4500, p.txt(["server_id=0123abcd0123abcd0123abcd0123abcd", "version=1.0.17"]), flush=True)
p.record(3, host, 1, 120, lambda: p.body.extend(bytes([10, 231, 0, 1])), flush=True)
p.record(3, host, 28, 120, lambda: p.body.extend(bytes(16)))
seeds["answer_announcement"] = p.bytes()

p = Packet(flags=0x8400)
p.record(1, service, 12, 0, lambda: p.name(instance))
p.record(1, instance, 16, 0, p.txt([]), flush=True)
seeds["answer_goodbye"] = p.bytes()

p = Packet()
p.question(service, 12)
p.record(1, service, 12, 4500, lambda: p.name("Other._http._tcp.local"))
seeds["query_known_answer"] = p.bytes()

for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"wrote {len(seeds)} seeds to {out}")
