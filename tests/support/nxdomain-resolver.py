#!/usr/bin/env python3
"""A DNS resolver for test hosts: answers every query with NXDOMAIN, A queries for names whose
first label starts with "slow" after 0.5 s, so that lookups of unknown names fail at once (or a
little later) and never reach a real DNS server. Other queries for those names (AAAA, which the
probe asks when a name has no IPv4 address) are answered at once, as a caching resolver answers
from the NXDOMAIN it has just given. The one exception: an A query for a name whose first label is
"slowanswer" gets the answer host's address, 198.18.2.2, after 0.5 s."""
import socket
import sys
import threading

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((sys.argv[1], 53))
print("ready", flush=True)


def question_end(query):
    """Offset just past the first question: its name's labels, then type and class."""
    at = 12
    while query[at] != 0:
        at += 1 + query[at]
    return at + 1 + 4


ANSWER_HOST = bytes([198, 18, 2, 2])


def answer(query, peer):
    end = question_end(query)
    address = query[12] == 10 and query[13:23].lower() == b"slowanswer" and \
        query[end - 4:end - 2] == b"\x00\x01"
    # Same id and opcode, QR and RA set, RD copied, RCODE 0 with one record or 3 (NXDOMAIN).
    flags = 0x8080 | ((query[2] & 0x79) << 8) | (0 if address else 3)
    counts = b"\x00\x01" + (b"\x00\x01" if address else b"\x00\x00") + bytes(4)
    reply = query[:2] + flags.to_bytes(2, "big") + counts + query[12:end]
    if address:
        # The question's name by a pointer to offset 12, type A, class IN, TTL 0, 4 bytes.
        reply += b"\xc0\x0c\x00\x01\x00\x01" + bytes(4) + b"\x00\x04" + ANSWER_HOST
    sock.sendto(reply, peer)


while True:
    query, peer = sock.recvfrom(4096)
    try:
        slow = query[13:17].lower() == b"slow" and \
            query[question_end(query) - 4:question_end(query) - 2] == b"\x00\x01"
        if slow:
            threading.Timer(0.5, answer, (query, peer)).start()
        else:
            answer(query, peer)
    except IndexError:
        pass  # not a query we can read: no answer
