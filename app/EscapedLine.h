#pragma once

#include <QByteArray>

// Text with backslash, tab, carriage return and line feed written as \\, \t, \r and \n, so that a
// message, whatever names it quotes, stays one line of the output.
QByteArray EscapedLine(const QByteArray& Text);
