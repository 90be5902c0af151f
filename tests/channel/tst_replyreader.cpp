// The reply reader, fed from buffers: whole, byte by byte, and past its limits.
#include "channel/replyreader.h"

#include <QTest>

using namespace quorrin;

namespace {
// Does what a connection would do: hands over the bytes, then reports the close if there is one.
// The close has to come last, as it settles what the bytes so far amount to. The count returned by
// feed is dropped here; leavesBytesAfterTheReply checks it.
HttpReplyReader readWhole(const QByteArray& bytes, bool closeAtEnd, HttpReplyReader::Limits limits = {})
{
    HttpReplyReader reader(limits);
    reader.feed(bytes);
    if (closeAtEnd)
        reader.finishAtClose();
    return reader;
}
}  // namespace

class ReplyReaderTest final : public QObject {
    Q_OBJECT

private slots:
    // In rows with complete false, the status and body columns are fillers that replies() does not
    // compare. None of those rows closes the connection, so the bytes alone must cause the
    // failure.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closeAtEnd");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcEXTRA") << false << true
                                << 200 << QByteArray("abc");
        QTest::newRow("zero length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false << true
                                     << 200 << QByteArray();
        // A repeated length is accepted when the values agree; "1, 1" counts as 1.
        QTest::newRow("same length twice") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1, 1\r\n\r\nx") << false
                                           << true << 200 << QByteArray("x");
        // Chunk sizes are hexadecimal, so "A" announces the ten digits that follow. The reply ends
        // after the trailer's blank line, not at the zero chunk.
        QTest::newRow("chunked with trailer")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX: y\r\n\r\n")
            << false << true << 200 << QByteArray("0123456789");
        // With neither a length nor chunks, only the close marks the end of the body.
        QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nall of it") << true << true << 200
                                     << QByteArray("all of it");
        QTest::newRow("interim replies passed over")
            << QByteArray(
                   "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\n"
                   "Content-Length: 1\r\n\r\nz")
            << false << true << 200 << QByteArray("z");
        QTest::newRow("404 body read") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno") << false
                                       << true << 404 << QByteArray("no");
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false
                                         << false << 200 << QByteArray();
        // The announced length is refused as soon as the headers end, before a single body byte
        // has come.
        QTest::newRow("huge length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n") << false
                                     << false << 200 << QByteArray();
        // Seventeen F digits make 68 bits, more than a 64-bit size holds. A wrapped value could
        // pass for a small chunk.
        QTest::newRow("chunk size overflows") << QByteArray(
                                                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                     "FFFFFFFFFFFFFFFFF\r\n")
                                              << false << false << 200 << QByteArray();
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << false << false << 200 << QByteArray();
        // 29 is the full count of bytes, 17 for the status line with its line end, 8 for the
        // header and 4 for the two line ends. Without it the array would end at the NUL.
        QTest::newRow("NUL in header") << QByteArray("HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\n", 29) << false << false
                                       << 200 << QByteArray();
        QTest::newRow("header without colon")
            << QByteArray("HTTP/1.1 200 OK\r\nnonsense\r\n\r\n") << false << false << 200 << QByteArray();
        QTest::newRow("status of two digits")
            << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << false << 0 << QByteArray();
    }
    void replies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closeAtEnd);
        QFETCH(bool, complete);
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        // Whole, and one byte at a time: the outcome is the same.
        HttpReplyReader whole = readWhole(bytes, closeAtEnd);
        HttpReplyReader trickled;
        // Stops once the outcome is settled, so the bytes of "EXTRA" are not fed to a finished
        // reader.
        for (qsizetype i = 0; i < bytes.size() && !trickled.isComplete() && !trickled.hasFailed(); ++i)
            trickled.feed(QByteArrayView(bytes).sliced(i, 1));
        if (closeAtEnd)
            trickled.finishAtClose();
        for (const HttpReplyReader* reader : {&whole, &trickled}) {
            QCOMPARE(reader->isComplete(), complete);
            // A bad reply has to be reported as failed. A reader that merely waits for more would
            // be neither complete nor failed, and this line catches that.
            QCOMPARE(reader->hasFailed(), !complete);
            if (complete) {
                QCOMPARE(reader->status(), status);
                QCOMPARE(reader->body(), body);
            }
        }
    }

    void headerLimit()
    {
        // One line of 71680 letters exceeds the default header limit by itself.
        const QByteArray longLine = "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n";
        QVERIFY(readWhole(longLine, false).hasFailed());
        // Here no line is longer than 21 bytes, but together they come to 208890, so a limit on
        // single lines would not be enough.
        QByteArray many = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 10000; ++i)
            many += "Set-Cookie: c" + QByteArray::number(i) + "=v\r\n";
        QVERIFY(readWhole(many + "\r\n", false).hasFailed());
    }

    void bodyLimit()
    {
        // The second number is the body limit, 10 bytes. It holds for all three ways of ending a
        // body: 11 bytes read until close, a declared length of 11, and chunks of 8 and 8, where
        // the second size already brings the sum to 16.
        const HttpReplyReader::Limits small{1024, 10};
        QVERIFY(readWhole("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(11, 'x'), false, small).hasFailed());
        QVERIFY(readWhole("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", false, small).hasFailed());
        QVERIFY(readWhole("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n12345678\r\n8\r\n", false, small)
                    .hasFailed());
        // Exactly 10 bytes are still allowed; the close is needed because nothing else ends this
        // body.
        QVERIFY(readWhole("HTTP/1.1 200 OK\r\n\r\n" + QByteArray(10, 'x'), true, small).isComplete());
    }

    // A close inside the headers still gives a usable reply if the status line was whole. The half
    // line "Set-Cook" is dropped rather than guessed at, and header names are found whatever their
    // case.
    void closeMidHeadersKeepsCompleteLines()
    {
        HttpReplyReader reader = readWhole("HTTP/1.1 302 Found\r\nLocation: /a\r\nSet-Cook", true);
        QVERIFY(reader.isComplete());
        QCOMPARE(reader.status(), 302);
        QCOMPARE(reader.header("location"), QByteArray("/a"));
        QVERIFY(!reader.hasHeader("Set-Cookie"));
        QVERIFY(reader.body().isEmpty());
    }

    // "HTTP/1.1 200" looks like a status, but without its line end it may have been cut, so it
    // does not count.
    void closeBeforeStatusLineFails()
    {
        QVERIFY(readWhole("HTTP/1.1 200", true).hasFailed());
        QVERIFY(readWhole("", true).hasFailed());
    }

    void leavesBytesAfterTheReply()
    {
        HttpReplyReader reader;
        const QByteArray bytes = "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\n";
        // 204 has no body, so the reply ends at the blank line: 25 bytes of status line and 2
        // more. The returned count tells the caller where the next reply starts.
        QCOMPARE(reader.feed(bytes), qsizetype(27));
        QVERIFY(reader.isComplete());
    }
};

QTEST_GUILESS_MAIN(ReplyReaderTest)
#include "tst_replyreader.moc"
