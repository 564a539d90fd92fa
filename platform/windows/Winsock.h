#pragma once

// Starts Winsock for this process once (WSAStartup 2.2), before its first call; later calls do
// nothing. Winsock's calls fail with WSANOTINITIALISED without it.
void StartWinsock();
