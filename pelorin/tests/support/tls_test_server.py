#!/usr/bin/env python3
"""A loopback HTTPS server for the tests of the Windows agent, which run under wine and start it.

Usage: tls_test_server.py FOLDER

Makes a test CA and three server certificates in FOLDER (ca.der is the CA for the test to trust),
listens on three ephemeral ports of 127.0.0.1 and writes them to FOLDER/ports once they listen:
  good        a certificate of the test CA for 127.0.0.1
  other_name  a certificate of the test CA for DNS:other.example
  untrusted   a self-signed certificate for IP:127.0.0.1
Every port answers by path: /file (70000 bytes), /moved (302), /empty (204), /slow (after 3 s),
/head (the request's head as the body), /cookie (sets a cookie), /stall (nothing for 30 s),
/stall-body (the head and 100 of 70000 bytes, then nothing for 30 s), anything else 404. Ends when
FOLDER/stop appears, or after five minutes.
"""
import os
import socket
import ssl
import subprocess
import sys
import threading
import time


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    j = lambda name: os.path.join(folder, name)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=pelorin-test-ca",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-keyout", j("ca.key"), "-out", j("ca.pem"))
    run("openssl", "x509", "-in", j("ca.pem"), "-outform", "DER", "-out", j("ca.der"))
    # wine's check of the server's name compares DNS names only, so the loopback address is one too.
    for name, alt in (("good", "IP:127.0.0.1,DNS:127.0.0.1"), ("other_name", "DNS:other.example")):
        with open(j(name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" % alt)
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=pelorin-test", "-keyout", j(name + ".key"),
            "-out", j(name + ".csr"))
        run("openssl", "x509", "-req", "-in", j(name + ".csr"), "-CA", j("ca.pem"), "-CAkey", j("ca.key"),
            "-CAcreateserial", "-days", "2", "-extfile", j(name + ".ext"), "-out", j(name + ".pem"))
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=pelorin-test",
        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", j("untrusted.key"), "-out", j("untrusted.pem"))


def answer(status, body, extra=""):
    head = "HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n" % (status, len(body), extra)
    return head.encode() + body


def respond(head):
    target = head.split(b" ")[1] if head.count(b" ") >= 2 else b""
    if target == b"/file":
        return answer(200, b"f" * 70000)
    if target == b"/moved":
        return answer(302, b"", "Location: /file\r\n")
    if target == b"/empty":
        return answer(204, b"")
    if target == b"/slow":
        time.sleep(3)
        return answer(200, b"late")
    if target == b"/head":
        return answer(200, head)
    if target == b"/cookie":
        return answer(200, b"cookie", "Set-Cookie: pelorin_test=1; Path=/\r\n")
    return answer(404, b"no such file")


def serve_one(context, conn):
    try:
        conn.settimeout(10)
        with context.wrap_socket(conn, server_side=True) as tls:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = tls.recv(4096)
                if not chunk:
                    return
                data += chunk
            head = data.split(b"\r\n\r\n")[0]
            target = head.split(b" ")[1] if head.count(b" ") >= 2 else b""
            if target == b"/stall":
                time.sleep(30)
                return
            if target == b"/stall-body":
                whole = answer(200, b"s" * 70000)
                tls.sendall(whole[:whole.index(b"\r\n\r\n") + 4 + 100])
                time.sleep(30)
                return
            tls.sendall(respond(head))
    except (OSError, ssl.SSLError):
        pass  # a refused certificate or a client that gave up
    finally:
        conn.close()


def listen(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)

    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=serve_one, args=(context, conn), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_certificates(folder)
    ports = {name: listen(folder, name) for name in ("good", "other_name", "untrusted")}
    with open(os.path.join(folder, "ports.tmp"), "w") as f:
        for name, port in ports.items():
            f.write("%s %d\n" % (name, port))
    os.rename(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports"))
    end = time.monotonic() + 300
    while time.monotonic() < end and not os.path.exists(os.path.join(folder, "stop")):
        time.sleep(0.1)


if __name__ == "__main__":
    main()
