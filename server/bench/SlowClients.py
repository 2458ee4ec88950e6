#!/usr/bin/env python3
"""A player's page answers while zorvex-scored is under a slow-client attack.

Usage: SlowClients.py PORT PAGE_PATH DOWNLOAD_PATH [SECONDS]
Three attacks in turn, each bounded in count and time, all on 127.0.0.1:
  trickle+idle: 300 clients sending one header byte every 3 s and 5,000
                connections that never send anything, at once;
  slow readers: 70 clients reading DOWNLOAD_PATH at 16 KiB/s each.
During each, a player from 127.0.0.2 asks for PAGE_PATH on a fresh
connection every 50 ms; prints the median and worst answer time and the
number of failures. The server must allow the connections
(--max-connections-per-address).
"""
import selectors
import socket
import statistics
import sys
import threading
import time

port = int(sys.argv[1])
page = sys.argv[2]
download = sys.argv[3]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 15.0


def connect(source="127.0.0.1", blocking=True, rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    s.setblocking(blocking)
    return s


def player(stop, times, failures):
    request = f"GET {page} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode()
    while not stop.is_set():
        start = time.monotonic()
        try:
            s = connect("127.0.0.2")
            s.settimeout(10)
            s.sendall(request)
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            s.close()
            if not data.startswith(b"HTTP/1.1 200"):
                failures.append(data[:40])
            else:
                times.append((time.monotonic() - start) * 1000)
        except OSError as e:
            failures.append(str(e))
        time.sleep(0.05)


def measure(title, attack):
    stop = threading.Event()
    times, failures = [], []
    attacker = threading.Thread(target=attack, args=(stop,))
    attacker.start()
    time.sleep(2)  # the attack in place first
    p = threading.Thread(target=player, args=(stop, times, failures))
    p.start()
    time.sleep(seconds)
    stop.set()
    p.join()
    attacker.join()
    med = statistics.median(times) if times else float("nan")
    print(f"== {title}: {len(times)} answers, median {med:.1f} ms, worst {max(times or [0]):.1f} ms, "
          f"failures {len(failures)}")


def trickle_and_idle(stop):
    idle = []
    for _ in range(5000):
        try:
            idle.append(connect(blocking=False))
        except OSError:
            break
    trickle = []
    for _ in range(300):
        s = connect(blocking=False)
        s.send(b"G")
        trickle.append(s)
    header = b"ET / HTTP/1.1\r\nX: " + b"y" * 100000
    at = 1
    while not stop.wait(3):
        for i, s in enumerate(trickle):
            try:
                s.send(header[at:at + 1])
            except OSError:  # dropped at its deadline: comes back
                try:
                    trickle[i] = connect(blocking=False)
                    trickle[i].send(b"G")
                except OSError:
                    pass
        at += 1
    for s in idle + trickle:
        s.close()


def slow_readers(stop):
    readers = []
    for _ in range(70):
        s = connect(rcvbuf=16384)
        s.sendall(f"GET {download} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        s.setblocking(False)
        readers.append(s)
    while not stop.wait(0.25):
        for s in readers:
            try:
                s.recv(4096)
            except OSError:
                pass
    for s in readers:
        s.close()


measure("no attack", lambda stop: stop.wait())
measure("300 trickling heads + 5,000 idle connections", trickle_and_idle)
measure("70 slow readers of a 64 MB download", slow_readers)
