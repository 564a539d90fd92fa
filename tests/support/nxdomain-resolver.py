#!/usr/bin/env python3
"""A DNS resolver for test hosts: answers every query with NXDOMAIN, those for names whose first
label starts with "slow" after 0.5 s, so that lookups of unknown names fail at once (or a little
later) and never reach a real DNS server."""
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


def answer(query, peer):
    end = question_end(query)
    # Same id and opcode, QR and RA set, RD copied, RCODE 3; one question, no records.
    flags = 0x8080 | ((query[2] & 0x79) << 8) | 3
    reply = query[:2] + flags.to_bytes(2, "big") + b"\x00\x01" + bytes(6) + query[12:end]
    sock.sendto(reply, peer)


while True:
    query, peer = sock.recvfrom(4096)
    try:
        slow = query[13:17].lower() == b"slow"
        if slow:
            threading.Timer(0.5, answer, (query, peer)).start()
        else:
            answer(query, peer)
    except IndexError:
        pass  # not a query we can read: no answer
