#pragma once

// Lets GoogleTest print Qt strings as text in failure messages.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& Bytes, std::ostream* Out) {
  *Out << '"' << Bytes.toPercentEncoding(" !#$&'()*+,/:;=?@[]{}<>|^~\"\\").toStdString() << '"';
}
