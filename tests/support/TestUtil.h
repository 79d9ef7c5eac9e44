#pragma once
// Small helpers shared by the test programs.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace lumora::test {

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "$" + body + "*hh", the checksum being the XOR of the body's bytes.
inline QByteArray nmea(const QByteArray& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

} // namespace lumora::test
