#pragma once

#include <QByteArray>

// The modes that need more than Qt Core (GIO, the Secret Service, later Qt Widgets) live in
// libraries of their own beside the program, loaded only when their mode is chosen, so that the
// other modes start as a bare Qt Core program does.

// The function Symbol of the library FileName in the program's directory, loaded now and kept for
// the process's life; null, with Error set, when the library or the function is missing.
void* LoadProgramPart(const char* FileName, const char* Symbol, QByteArray& Error);
