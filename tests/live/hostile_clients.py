#!/usr/bin/python3
"""The clients kar-bench live's server must bear, held on until this process is ended: 100 idle
connections, 5 stalled in the middle of their headers, heads of a megabyte one after another,
garbage, and requests of /metrics and /state.json back to back. Prints "holding" once the idle
and stalled ones are connected.

  hostile_clients.py PORT"""
import socket
import sys
import threading
import time


class Hostile:
    """The clients, each kind on a thread of its own or held in sockets, for as long as the
    process runs."""

    def __init__(self, port):
        self.sockets = []
        for _ in range(100):
            self.sockets.append(socket.create_connection(("127.0.0.1", port)))
        for _ in range(5):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            self.sockets.append(s)
        self.threads = [threading.Thread(target=self.big_heads, args=(port,), daemon=True),
                        threading.Thread(target=self.garbage, args=(port,), daemon=True),
                        threading.Thread(target=self.storm, args=(port,), daemon=True)]
        for thread in self.threads:
            thread.start()

    def big_heads(self, port):
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                    s.sendall(b"GET / HTTP/1.1\r\nX-Big: " + b"a" * (1 << 20))
            except OSError:
                pass  # refused half-way: as it should be

    def garbage(self, port):
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                    s.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http\r\n\r\n")
                    s.recv(100)
            except OSError:
                pass
            time.sleep(0.01)

    def storm(self, port):
        """A scraper gone wild: /metrics and /state.json back to back."""
        while True:
            for path in (b"/metrics", b"/state.json"):
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                        s.sendall(b"GET " + path + b" HTTP/1.0\r\n\r\n")
                        while s.recv(65536):
                            pass
                except OSError:
                    pass




if __name__ == "__main__":
    Hostile(int(sys.argv[1]))
    print("holding", flush=True)
    while True:
        time.sleep(60)
