"""A time-stamping service that takes each connection and never answers, on a port of the
loopback interface that it writes to PORT-FILE; with TAKEN-FILE, it makes that file once it
has taken a connection. It ends once the process that started it has gone, even killed.
Usage: silent_service.py PORT-FILE [TAKEN-FILE]"""

import os
import socket
import sys

parent = os.getppid()
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
server.settimeout(0.5)
with open(sys.argv[1], "w", encoding="ascii") as port:
    port.write(str(server.getsockname()[1]))
taken = []
while os.getppid() == parent:
    try:
        taken.append(server.accept())
        if len(sys.argv) > 2:
            open(sys.argv[2], "w", encoding="ascii").close()
    except TimeoutError:
        pass
