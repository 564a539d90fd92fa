#pragma once

#include <QByteArray>

// The modes that need more than Qt Core (GIO, the Secret Service, Qt Widgets) live in libraries of
// their own, loaded only when their mode is chosen, so that the other modes start as a bare Qt
// Core program does.

// The function Symbol of the library FileName, loaded now and kept for the process's life; null,
// with Error set, when the library or the function is missing. The library is looked for beside
// the program (a build, a portable copy), then where an installation puts it: <libdir>/huz, found
// relative to the program's directory, as the build was configured. It is loaded only when no one
// but root and the program's owner may change it or a folder above it.
void* LoadProgramPart(const char* FileName, const char* Symbol, QByteArray& Error);
