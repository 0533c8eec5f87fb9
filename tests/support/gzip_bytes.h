/*
 * Packs and unpacks whole buffers in gzip format with zlib. Both functions pass the same window
 * setting, so each reads what the other writes.
 */
#pragma once

#include <QByteArray>

#include <zlib.h>

namespace orvik::testing {

// Whole-buffer gzip for fixtures; the code under test unpacks as a stream.
inline QByteArray gzip(const QByteArray& plain)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for this stream, so the single Z_FINISH call below has
    // room to complete.
    QByteArray out(deflateBound(&stream, plain.size()) + 64, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = plain.size();
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = out.size();
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

inline QByteArray gunzip(const QByteArray& packed)
{
    z_stream stream{};
    inflateInit2(&stream, 16 + MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = packed.size();
    QByteArray out;
    QByteArray piece(1 << 16, Qt::Uninitialized);
    int status = Z_OK;
    // Ends at Z_STREAM_END or at an error; cut-off input yields what was unpacked until then.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = piece.size();
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(piece.constData(), piece.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return out;
}

} // namespace orvik::testing
