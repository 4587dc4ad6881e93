#!/usr/bin/env python3
"""GET one URL on kept-alive connections for a number of seconds, as wrk does, for machines
without wrk. Prints "Requests/sec: N" like wrk, so bench/drop_rate.sh reads either.

    python3 bench/drop_load.py PORT CONNECTIONS SECONDS PATH

Each connection is a thread that sends one request and reads its answer, again and again. The
client is slower than wrk (Python, one lock for all threads): its rates are for comparing two
programs driven by it in the same run, not for comparing with wrk's.
"""
import socket
import sys
import threading
import time


def drive(port, path, stop_at, counts, index):
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = b""
    done = 0
    while time.monotonic() < stop_at:
        sock.sendall(request)
        while True:
            head_end = buffer.find(b"\r\n\r\n")
            if head_end >= 0:
                head = buffer[:head_end].decode("latin-1").lower()
                length = 0
                for line in head.split("\r\n"):
                    if line.startswith("content-length:"):
                        length = int(line.split(":", 1)[1])
                if len(buffer) >= head_end + 4 + length:
                    buffer = buffer[head_end + 4 + length:]
                    break
            chunk = sock.recv(65536)
            if not chunk:
                raise SystemExit("connection closed")
            buffer += chunk
        done += 1
    counts[index] = done
    sock.close()


def main():
    port, connections, seconds, path = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    counts = [0] * connections
    start = time.monotonic()
    stop_at = start + seconds
    threads = [threading.Thread(target=drive, args=(port, path, stop_at, counts, i)) for i in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f"Requests/sec: {sum(counts) / (time.monotonic() - start):.2f}")


main()
