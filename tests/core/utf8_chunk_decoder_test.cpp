#include "core/base/utf8_chunk_decoder.h"

#include <QList>
#include <gtest/gtest.h>

#include <functional>

using namespace orvik;

namespace {

QString inPieces(const QByteArray& bytes, const QList<qsizetype>& cuts)
{
    Utf8ChunkDecoder decoder;
    QString text;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        text += decoder.decode(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    text += decoder.decode(QByteArrayView(bytes).sliced(from));
    return text + decoder.finish();
}

} // namespace

// Every text of up to five bytes from ASCII, continuation bytes, lead bytes of each
// length (and their edge cases: overlongs, surrogates, beyond U+10FFFF, the mark) and
// bytes that never start a sequence, cut anywhere and byte by byte, decodes as the
// whole does at once.
TEST(Utf8ChunkDecoder, CutsChangeNothing)
{
    const QByteArray alphabet("a\x80\xBF\xBB\xC3\xE0\xED\xE3\xEF\xF0\xF4\xFF", 12);
    int checked = 0;
    std::function<void(QByteArray)> each = [&](QByteArray bytes) {
        const QString whole = QString::fromUtf8(bytes);
        QList<qsizetype> single;
        for (qsizetype i = 1; i < bytes.size(); ++i)
            single.append(i);
        ASSERT_EQ(inPieces(bytes, single), whole) << bytes.toHex().toStdString() << " byte by byte";
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            ASSERT_EQ(inPieces(bytes, {cut}), whole) << bytes.toHex().toStdString() << " cut at " << cut;
        ++checked;
        if (bytes.size() < 5) {
            for (char c : alphabet)
                ASSERT_NO_FATAL_FAILURE(each(bytes + c));
        }
    };
    each(QByteArray());
    EXPECT_GT(checked, 250000);
}

// What Qt's own stateful decoder gets wrong: a character after an unfinished sequence
// in the next piece, and an unfinished sequence at the end.
TEST(Utf8ChunkDecoder, KeepsWhatFollowsAnUnfinishedSequence)
{
    EXPECT_EQ(inPieces("Not\xED" "cias<b>", {4}), QStringLiteral("Not\uFFFDcias<b>"));
    EXPECT_EQ(inPieces("a\xC3<b", {2}), QStringLiteral("a\uFFFD<b"));
    EXPECT_EQ(inPieces("fim\xE3\x81", {4}), QString::fromUtf8("fim\xE3\x81"));
    EXPECT_TRUE(inPieces("fim\xE3\x81", {4}).endsWith(QChar(0xFFFD)));
    // Only the text's first byte-order mark goes, wherever the pieces begin.
    EXPECT_EQ(inPieces("\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b", {1, 4, 5}), QStringLiteral("a\uFEFFb"));
}
