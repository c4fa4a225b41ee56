"""A time-stamping service for the signing test: RFC 3161 over HTTP on 127.0.0.1.

Each POSTed query is answered by `openssl ts -reply` with the given authority's certificate
and key. The service's address is written to ADDRESS-FILE once it listens.
Usage: timestamp_server.py CONFIG CERTIFICATE KEY ADDRESS-FILE
"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

# The tools' words read below are the C locale's, whatever the reader's (LANGUAGE too).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

config, certificate, key, address_file = sys.argv[1:5]


class Stamper(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as folder:
            query_file = os.path.join(folder, "query.tsq")
            with open(query_file, "wb") as file:
                file.write(query)
            reply = subprocess.run(
                ["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                 "-signer", certificate, "-inkey", key, "-out", "-"],
                capture_output=True)
        if reply.returncode != 0:
            self.send_error(500, reply.stderr.decode(errors="replace")[:200])
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, format, *args):
        pass


# The service ends once the test that started it has gone, even killed.
parent = os.getppid()


def end_with_the_test():
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


threading.Thread(target=end_with_the_test, daemon=True).start()
server = http.server.HTTPServer(("127.0.0.1", 0), Stamper)
with open(address_file + ".part", "w") as file:
    file.write(f"http://127.0.0.1:{server.server_port}/\n")
os.rename(address_file + ".part", address_file)
server.serve_forever()
