#!/usr/bin/env python3
"""Writes jwt_seeds/: employee and station tokens in the shapes the program issues, signed
with the fuzz target's key (HS256, HS384, HS512) and valid at its fixed time, plus one
signed with another key and one expired."""
import base64, hashlib, hmac, json, os

KEY = b"fuzz-signing-key-0123456789abcdef"
here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "jwt_seeds")
os.makedirs(out, exist_ok=True)


def b64(b):
    return base64.urlsafe_b64encode(b).rstrip(b"=").decode()


def sign(claims, alg="HS256", key=KEY):
    digest = {"HS256": hashlib.sha256, "HS384": hashlib.sha384, "HS512": hashlib.sha512}[alg]
    head = b64(json.dumps({"alg": alg, "typ": "JWT"}, separators=(",", ":")).encode())
    body = b64(json.dumps(claims, separators=(",", ":")).encode())
    mac = hmac.new(key, f"{head}.{body}".encode(), digest).digest()
    return f"{head}.{body}.{b64(mac)}"


employee = {"user_id": 7, "uuid": "0190ad3e-0000-7000-8000-00000000abcd", "username": "amina",
            "role": "doctor", "exp": 1900000000, "nbf": 1700000000, "iat": 1700000000}
station = {"account_id": "acc-1", "installation_id": "inst-1", "exp": 1900000000,
           "iat": 1700000000}
seeds = {
    "employee_hs256": sign(employee),
    "employee_hs512": sign(employee, "HS512"),
    "station_hs256": sign(station),
    "station_hs384": sign(station, "HS384"),
    "other_key": sign(employee, key=b"not the key"),
    "expired": sign(dict(employee, exp=1600000000)),
}
for name, token in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(token)
