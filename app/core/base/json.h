#pragma once

#include "core/base/value.h"

#include <QByteArray>
#include <QString>

// JSON text in and out of `Value`. The writer keeps key order and escapes exactly as
// stored identity keys expect: only the quote, the backslash and control characters
// are escaped (\b \t \n \f \r, else \u00xx in lower-case hex), everything else is
// written as it is; the output is compact. The reader tells integers from doubles.
// A number too large for a double reads as null, so that everything read can be
// written again.
namespace orvik::json {

QString encode(const Value& value);
QByteArray encodeUtf8(const Value& value);

// Throws FormatError("JSON inválido.") for anything but one well-formed JSON value
// (white space around it allowed). Nesting deeper than `maxDepth` fails the same way,
// so hostile documents cannot exhaust the stack.
Value decode(QStringView text, int maxDepth = 256);
// Decodes UTF-8 bytes first, replacing malformed sequences.
Value decodeUtf8(const QByteArray& bytes, int maxDepth = 256);

} // namespace orvik::json
