#pragma once

// Keeps the warnings of the libraries HUZ runs on off standard error: Qt's own and those that
// come through it, and GLib's and GIO's (proxy errors without a session bus). A service's log
// then holds HUZ's own lines. Fatal messages still go out, since the process ends with them. Once
// per process.
void SilenceLibraryLogs();
