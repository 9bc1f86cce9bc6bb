#!/usr/bin/env python3
"""Replays abusive clients against the local services and prints what they cost.

Starts bench_local_services_server (the create-party and GIF search services on 127.0.0.1), then
runs, one after another: three 50 MB request bodies, a sender of one byte per second, 500 half-sent
requests held open, a 1 MiB header, a negative length and a 2^64-1 chunk size. During each attack a
good client sends a create-party request. Prints the service's resident memory before (once as many good
requests as the attacks will see have been served), at the peak and after, how each attack ended, and whether the good requests were served.

Loopback only; every loop is bounded in count and time, and the whole run ends by itself.

    python3 bench/local_services/load.py [path/to/bench_local_services_server]
"""

import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SERVER = os.path.join(HERE, "..", "..", "build", "dev", "bench", "local_services",
                              "bench_local_services_server")
CREATE_PATH = "/api/thirdparty/validateExtTokenAndProvisionRoom"
ROUNDS = 2  # the same attacks twice: memory after the second shows whether anything is kept


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Sampler(threading.Thread):
    """Samples the service's resident memory every 50 ms and keeps the peak."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.running = pid, 0.0, True

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_mib(self.pid))
            time.sleep(0.05)


def connect(port, context, timeout=10):
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    return context.wrap_socket(raw, server_hostname="127.0.0.1")


def read_status(sock, limit_s=15):
    """The status of the next response, or None when the connection ends first."""
    sock.settimeout(limit_s)
    data = b""
    try:
        while b"\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return None
            data += chunk
    except (OSError, ssl.SSLError):
        return None
    return int(data.split(b" ", 2)[1])


def good_request(info, context):
    """A valid create-party request on a fresh connection: (status or error, seconds)."""
    body = b'{"name":"Ada","lname":"L","uniqueId":"U"}'
    start = time.monotonic()
    try:
        sock = connect(info["party_port"], context, timeout=5)
        sock.sendall(b"POST " + CREATE_PATH.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"authorization: " + info["token"].encode() + b"\r\nContent-Type: application/json\r\n"
                     b"Content-Length: " + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
        status = read_status(sock, 5)
        sock.close()
        return (status if status is not None else "closed"), time.monotonic() - start
    except (OSError, ssl.SSLError) as error:
        return type(error).__name__, time.monotonic() - start


def probe_during(info, context, seconds, results):
    """Good requests every 250 ms for `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        results.append(good_request(info, context))
        time.sleep(0.25)


def big_bodies(info, context):
    outcomes = []
    for _ in range(3):
        sock = connect(info["party_port"], context)
        sock.sendall(b"POST " + CREATE_PATH.encode() + b" HTTP/1.1\r\nContent-Length: 52428800\r\n\r\n")
        sent = 0
        chunk = b"x" * 65536
        try:
            while sent < 52428800:
                sock.sendall(chunk)
                sent += len(chunk)
        except (OSError, ssl.SSLError):
            pass
        outcomes.append(f"{read_status(sock)} after {sent // 1024} KiB sent")
        sock.close()
    return "; ".join(outcomes)


def slow_sender(info, context):
    sock = connect(info["party_port"], context)
    start = time.monotonic()
    request = b"POST " + CREATE_PATH.encode() + b" HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
    status = None
    for byte in request[:60]:
        try:
            sock.sendall(bytes([byte]))
        except (OSError, ssl.SSLError):
            break
        sock.settimeout(1.0)
        try:
            data = sock.recv(4096)
            status = int(data.split(b" ", 2)[1]) if data else "closed"
            break
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            status = "closed"
            break
    sock.close()
    return f"{status} after {time.monotonic() - start:.1f} s"


def half_sent(info, context, count=500, hold_s=12):
    held, refused = [], 0
    for _ in range(count):
        try:
            sock = connect(info["party_port"], context, timeout=5)
            sock.sendall(b"POST " + CREATE_PATH.encode() + b" HTTP/1.1\r\nContent-Le")
            held.append(sock)
        except (OSError, ssl.SSLError):
            refused += 1
    closed_early = count_closed(held)  # made room for newer connections
    time.sleep(hold_s)
    still_open = len(held) - count_closed(held)
    for sock in held:
        sock.close()
    return (f"{len(held)} accepted, {refused} refused; {closed_early} closed to make room for newer ones; "
            f"{still_open} still open after {hold_s} s")


def count_closed(socks):
    closed = 0
    for sock in socks:
        sock.setblocking(False)
        try:
            sock.recv(1)  # an answer (408) or the end of the connection
            closed += 1
        except ssl.SSLWantReadError:
            pass  # nothing yet: still held open
        except (OSError, ssl.SSLError):
            closed += 1
    return closed


def one_request(info, context, raw):
    sock = connect(info["party_port"], context)
    try:
        sock.sendall(raw)
    except (OSError, ssl.SSLError):
        pass
    status = read_status(sock)
    sock.close()
    return str(status)


def main():
    server_path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SERVER
    server = subprocess.Popen([server_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        while line and not line.startswith("{"):
            line = server.stdout.readline()  # the services' own log lines
        info = json.loads(line)
        # Keep reading its log, so that a full pipe never holds the service up.
        threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
        context = ssl.create_default_context(cafile=info["party_cert"])
        time.sleep(0.5)
        # As many good requests as the attacks will see, first: their rooms, log entries and the TLS
        # library's first-use state are the service's working level, not something an attack left.
        for _ in range(6 * 6 * ROUNDS):
            good_request(info, context)
        time.sleep(1)
        before = rss_mib(server.pid)
        sampler = Sampler(server.pid)
        sampler.start()

        attacks = [
            ("three 50 MB bodies", lambda: big_bodies(info, context), 0),
            ("one byte per second", lambda: slow_sender(info, context), 0),
            ("500 half-sent requests", lambda: half_sent(info, context), 6),
            ("1 MiB header", lambda: one_request(info, context, b"GET / HTTP/1.1\r\nX: " + b"x" * 1048576 + b"\r\n\r\n"), 0),
            ("negative length", lambda: one_request(info, context, b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"), 0),
            ("chunk size 2^64-1", lambda: one_request(
                info, context, b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"), 0),
        ]
        print(f"memory before: {before:.1f} MiB")
        for round_number in range(1, ROUNDS + 1):
            run_round(info, context, attacks)
            time.sleep(3)
            print(f"memory after round {round_number} (3 s later): {rss_mib(server.pid):.1f} MiB")
        good = good_request(info, context)
        sampler.running = False
        print(f"memory peak: {sampler.peak:.1f} MiB")
        print(f"good request after the attacks: {good[0]} in {good[1]:.2f} s")
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()


def run_round(info, context, attacks):
    for name, attack, probe_delay in attacks:
        results = []
        outcome = [None]
        worker = threading.Thread(target=lambda: outcome.__setitem__(0, attack()))
        worker.start()
        time.sleep(0.2 + probe_delay)
        probe_during(info, context, 1.5, results)
        worker.join(timeout=120)
        served = sum(1 for status, _ in results if status == 200)
        slowest = max((seconds for _, seconds in results), default=0)
        print(f"{name}: {outcome[0]}; good requests served {served}/{len(results)}, slowest {slowest:.2f} s")


if __name__ == "__main__":
    main()
