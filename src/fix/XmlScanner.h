#pragma once
// A small streaming XML reader for the hunt files: elements, their text,
// nothing more. It reads in chunks (the memory taken does not grow with
// the file), checks that the document is well formed, and is several
// times faster than QXmlStreamReader on a hunt of thousands of plots.
// Entities beyond the five predefined ones and character references are
// refused, as is a DOCTYPE: a hunt file holds neither.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <vector>

namespace lumora {

class XmlScanner {
public:
    enum Token { StartElement, EndElement, Text, EndOfDocument, Invalid };

    explicit XmlScanner(QIODevice& in, qint64 byteLimit);

    // The next token. An empty element (<a/>) gives StartElement, then
    // EndElement. After EndOfDocument or Invalid it stays there.
    Token next();

    // The element's local name (no prefix), for StartElement and
    // EndElement; valid until the next call.
    QByteArrayView name() const { return name_; }
    // The text of Text, entities resolved.
    const QByteArray& text() const { return text_; }
    int depth() const { return static_cast<int>(openEnds_.size()); }
    // Why the document is not well formed (Invalid), with its line.
    QString error() const;
    bool tooLarge() const { return tooLarge_; }

    // Skips to the end of the element just started; false when the
    // document ends or breaks first.
    bool skipElement();
    // The text of the element just started, up to its end; child elements
    // are skipped. Null on a broken document.
    QByteArray elementText();

private:
    bool ensure(qsizetype count);        // at least count bytes from pos_
    qsizetype find(char c, qsizetype from); // -1: not found before the end
    qsizetype findSequence(const char* s, qsizetype from);
    Token fail(const char* why);
    bool decode(const char* begin, const char* end, QByteArray& out);
    void countLines(qsizetype upTo);
    void push(const char* name, qsizetype size);
    QByteArrayView top() const;
    void pop();

    QIODevice& in_;
    qint64 limit_;
    qint64 consumed_ = 0; // bytes before buf_[0]
    QByteArray buf_;
    qsizetype pos_ = 0;
    bool eof_ = false;
    bool tooLarge_ = false;
    bool pendingEnd_ = false;
    bool rootSeen_ = false;
    Token state_ = Text;
    // The open elements' qualified names, end to end.
    QByteArray openNames_;
    std::vector<qsizetype> openEnds_;
    QByteArray lastClosed_;
    QByteArrayView name_;
    QByteArray text_;
    QString error_;
    qint64 line_ = 1;
    qsizetype linesCountedTo_ = 0;
};

} // namespace lumora
