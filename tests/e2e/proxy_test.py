"""zemtar serve behind a real nginx, configured with the block of docs/serving.md word for word but
for its ports, folders and certificate (made here by openssl), over TLS: nginx and the
server on free ports of 127.0.0.1, both stopped by their PIDs. What passes through is
what the server answers: tiles byte for byte with their entity tags and caching, kept in
nginx's cache (a second request is a hit), the API never cached, 304 on revalidation,
numbers checked against primesieve, only GET and HEAD, no answer cut to ranges; slow
clients held by nginx take none of the server's connections; nginx's connections to the
server are kept and used again (counted by the server's /api/stats); the most headers a
client may send pass; and a flood from one address is answered 429 by nginx."""

import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import cluster  # noqa: E402

ZEMTAR = os.environ["ZEMTAR"]
SERVING = os.path.join(os.environ["ZEMTAR_SOURCE_DIR"], "docs", "serving.md")


def serving_block():
    """The nginx configuration of docs/serving.md's "Serving on the internet"."""
    text = open(SERVING).read()
    section = text[text.index("## Serving on the internet"):]
    lines = []
    for line in section.splitlines()[1:]:
        if line.startswith("    "):
            lines.append(line[4:])
        elif lines and line.strip() == "":
            if lines[-1] == "}":
                break
            lines.append("")
    return "\n".join(lines)


def start_nginx(folder, listen, upstream, daemons):
    temp = os.path.join(folder, "nginx")
    os.makedirs(temp)
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    cluster.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=atlas.example.org",
                 "-addext", "subjectAltName=DNS:atlas.example.org", "-keyout", key, "-out", cert])
    block = serving_block()
    for old, new in (("listen 443 ssl http2;", "listen 127.0.0.1:%d ssl http2;" % listen),
                     ("/etc/letsencrypt/live/atlas.example.org/fullchain.pem", cert),
                     ("/etc/letsencrypt/live/atlas.example.org/privkey.pem", key),
                     ("/var/cache/nginx/zemtar", os.path.join(temp, "cache")),
                     ("server 127.0.0.1:8080;", "server 127.0.0.1:%d;" % upstream)):
        assert old in block, "the nginx block of docs/serving.md no longer has " + old
        block = block.replace(old, new)
    user = "user root;\n" if os.geteuid() == 0 else ""
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write(user + "daemon off;\nworker_processes 1;\npid %(t)s/nginx.pid;\nerror_log %(t)s/error.log;\n"
                "events { worker_connections 1024; }\n"
                "http {\n  access_log off;\n  client_body_temp_path %(t)s/body;\n  proxy_temp_path %(t)s/proxy;\n"
                "  fastcgi_temp_path %(t)s/fastcgi;\n  uwsgi_temp_path %(t)s/uwsgi;\n  scgi_temp_path %(t)s/scgi;\n"
                "%(block)s\n}\n" % {"t": temp, "block": block})
    return daemons.start(["nginx", "-p", temp, "-c", conf], os.path.join(folder, "nginx.out")), cert


class Client:
    def __init__(self, port, cert=None):
        self.port, self.cert = port, cert

    def request(self, method, path, headers=None):
        if self.cert:
            context = ssl.create_default_context(cafile=self.cert)
            context.check_hostname = False  # the certificate names atlas.example.org; we reach 127.0.0.1
            c = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=60, context=context)
        else:
            c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            c.request(method, path, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()


def answers(client, proc, log):
    def check():
        if proc.poll() is not None:
            raise AssertionError("ended: " + open(log).read())
        try:
            return client.request("GET", "/api/stats")[0] == 200
        except (OSError, ssl.SSLError):
            return False
    return check


def accepted(direct):
    """The connections the server has accepted, this request's own among them."""
    return int(json.loads(direct.request("GET", "/api/stats")[2])["connections_accepted"])


def raw_tls(port, cert, data):
    """The status of nginx's answer to the bytes `data` sent over TLS."""
    context = ssl.create_default_context(cafile=cert)
    context.check_hostname = False
    with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30)) as conn:
        conn.sendall(data)
        got = b""
        while b"\r\n" not in got:
            chunk = conn.recv(4096)
            if not chunk:
                break
            got += chunk
    return int(got.split(b" ", 2)[1])


def check_kept_connections(direct, proxied):
    # Twenty requests, each from a client of its own, reach the server over the few
    # connections nginx keeps to it.
    before = accepted(direct)
    for i in range(20):
        s, _, body = proxied.request("GET", "/api/where?n=%d" % (10**12 + 100 + i))
        assert s == 200, body
    opened = accepted(direct) - before - 1  # less the second count's own connection
    assert 0 <= opened <= 2, "nginx opened %d connections to the server for 20 requests" % opened


def check_most_headers(direct_port, proxied_port, cert):
    # 100 headers pass directly and through nginx, which adds its own beside them; 150 do not.
    def head(n):
        return (b"GET /api/stats HTTP/1.1\r\nHost: atlas.example.org\r\n" +
                b"".join(b"X-%d: a\r\n" % i for i in range(n - 2)) + b"Connection: close\r\n\r\n")
    with socket.create_connection(("127.0.0.1", direct_port), timeout=30) as s:
        s.sendall(head(100))
        assert s.recv(64).startswith(b"HTTP/1.1 200 ")
    assert raw_tls(proxied_port, cert, head(100)) == 200
    assert raw_tls(proxied_port, cert, head(150)) == 413


def check_flood(proxied):
    # 500 requests at once from one address, over one kept connection: nginx lets the
    # rate and its burst through and answers the rest 429 without asking the server.
    statuses = []
    context = ssl.create_default_context(cafile=proxied.cert)
    context.check_hostname = False
    c = http.client.HTTPSConnection("127.0.0.1", proxied.port, timeout=60, context=context)
    try:
        for _ in range(500):
            c.request("GET", "/api/stats")
            r = c.getresponse()
            r.read()
            statuses.append(r.status)
    finally:
        c.close()
    assert set(statuses) <= {200, 429}, set(statuses)
    # The burst, less what the test asked for before, comes first.
    assert statuses[:100] == [200] * 100 and statuses.count(429) > 0, (statuses.count(200), statuses.count(429))


def prime(n):
    out = subprocess.run(["primesieve", str(n), str(n), "-c1", "-q"], check=True, capture_output=True, text=True)
    return out.stdout.strip() == "1"


def main():
    cluster.skip_unless("nginx", "openssl", "primesieve")
    folder = tempfile.mkdtemp(prefix="zemtar-proxy-")
    direct_port, proxied_port = cluster.free_port(), cluster.free_port()
    with cluster.Daemons() as daemons:
        # A server with few connections: slow clients that reached it would fill them.
        serve = daemons.start([ZEMTAR, "serve", "-d", folder, "--port", str(direct_port), "--max-connections", "8"],
                              os.path.join(folder, "serve.log"))
        direct = Client(direct_port)
        cluster.wait_for("zemtar serve to answer", answers(direct, serve, os.path.join(folder, "serve.log")), 30)
        nginx, cert = start_nginx(folder, proxied_port, direct_port, daemons)
        proxied = Client(proxied_port, cert)
        cluster.wait_for("nginx to answer", answers(proxied, nginx, os.path.join(folder, "nginx.out")), 30)

        # A tile: the same bytes, entity tag and caching through the proxy; kept by nginx,
        # so the second request is a hit; 304 when revalidated.
        tile = "/tiles/222222/2/1/1.png"
        s0, h0, b0 = direct.request("GET", tile)
        s1, h1, b1 = proxied.request("GET", tile)
        assert (s0, s1) == (200, 200) and b0 == b1 and b1.startswith(b"\x89PNG"), (s0, s1)
        for header in ("etag", "cache-control", "content-type"):
            assert h1.get(header) == h0.get(header), (header, h0.get(header), h1.get(header))
        assert h1.get("x-cache-status") == "MISS", h1
        s, h, body = proxied.request("GET", tile)
        assert s == 200 and body == b1 and h.get("x-cache-status") == "HIT", h
        s, _, body = proxied.request("GET", tile, {"If-None-Match": h1["etag"]})
        assert s == 304 and body == b"", s
        s, h, body = proxied.request("HEAD", "/tiles/222222/2/1/2.png")
        assert s == 200 and body == b"", (s, h)

        # Numbers through the proxy, against primesieve; the API is never cached.
        drawn = json.loads(direct.request("GET", "/api/stats")[2])["requests"]
        for n in (1_000_000_000_039, 1_000_000_000_041, 2**64 - 59):
            s, h, body = proxied.request("GET", "/api/where?n=%d" % n)
            assert s == 200 and "x-cache-status" not in h, (n, s, body)
            assert json.loads(body)["prime"] is prime(n), (n, body)
        assert int(json.loads(direct.request("GET", "/api/stats")[2])["requests"]) >= int(drawn) + 3
        s, _, body = proxied.request("GET", "/api/find?pattern=quadruplet&from=1000000000000&count=2")
        assert s == 200, body
        hits = [int(h["first"]) for h in json.loads(body)["hits"]]
        assert len(hits) == 2 and all(prime(p) and prime(p + 8) for p in hits), hits

        # No answer is cut to ranges, one range or many.
        for ranges in ("bytes=0-99", ",".join("%d-%d" % (i, i) for i in range(0, 400, 2))):
            s, h, body = proxied.request("GET", "/tiles/222222/2/0/1.png", {"Range": ranges})
            assert s in (200, 416) and "multipart" not in h.get("content-type", ""), (ranges, s, h)
            if s == 200:
                assert "content-range" not in h and body.startswith(b"\x89PNG") and len(body) > 100, ranges
        # Only GET and HEAD.
        s, _, _ = proxied.request("POST", "/api/stats")
        assert s in (403, 405), s

        # 50 clients trickling their heads into nginx: the server, which takes 8
        # connections, still answers through nginx, since none of them reaches it.
        slow = []
        context = ssl.create_default_context(cafile=cert)
        context.check_hostname = False
        try:
            for _ in range(50):
                raw = socket.create_connection(("127.0.0.1", proxied_port), timeout=10)
                conn = context.wrap_socket(raw)
                conn.sendall(b"GET /tiles/222222/0/0/0.png HTTP/1.1\r\nHost: atlas.example.org\r\nX-Slow: ")
                slow.append(conn)
            for i in range(3):
                started = time.monotonic()
                s, _, _ = proxied.request("GET", "/api/where?n=%d" % (10**12 + i))
                assert s == 200 and time.monotonic() - started < 5, (s, i)
        finally:
            for conn in slow:
                conn.close()
        assert serve.poll() is None and nginx.poll() is None

        check_kept_connections(direct, proxied)
        check_most_headers(direct_port, proxied_port, cert)
        check_flood(proxied)
        assert serve.poll() is None and nginx.poll() is None
    print("ok: tiles cached, numbers, searches, refusals, slow clients, kept connections, headers and a flood "
          "through nginx over TLS")


if __name__ == "__main__":
    main()
