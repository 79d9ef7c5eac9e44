/*
 * Reads a hunt file from a device in 64 KiB chunks into buf_, where pos_ marks the next unread
 * byte, and hands out one token per call to next(). ensure() refills the buffer and drops bytes
 * already read, counting their newlines first so that errors can name a line; every search stops
 * at kMaxToken, so memory stays near one chunk plus one token. Open element names sit end to end
 * in openNames_, with their end offsets in openEnds_ acting as a stack. skipElement and
 * elementText drive next() until the element just started closes.
 */
#include "fix/XmlScanner.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

// Each read asks for this many bytes, and bytes already read are dropped only once pos_ passes it.
constexpr qsizetype kChunk = 64 * 1024;
// No tag or text of a hunt file comes near this; a longer one is refused
// rather than held.
constexpr qsizetype kMaxToken = 1024 * 1024;

// Only XML's four whitespace characters count as space.
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool isNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are accepted undecoded, so UTF-8 names pass as raw bytes.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

// "kml:Placemark" gives "Placemark"; a name without a colon is returned whole.
QByteArrayView localName(QByteArrayView qualified)
{
    const qsizetype colon = qualified.lastIndexOf(':');
    return colon < 0 ? qualified : qualified.sliced(colon + 1);
}

} // namespace

XmlScanner::XmlScanner(QIODevice& in, qint64 byteLimit) : in_(in), limit_(byteLimit) {}

// After opening "kml" and then "Document", openNames_ holds "kmlDocument" and openEnds_ holds {3,
// 11}.
void XmlScanner::push(const char* name, qsizetype size)
{
    openNames_.append(name, size);
    openEnds_.push_back(openNames_.size());
}

// Needs an open element; with ends {3, 11} it gives bytes 3 to 11, "Document".
QByteArrayView XmlScanner::top() const
{
    const qsizetype end = openEnds_.back();
    const qsizetype begin = openEnds_.size() > 1 ? openEnds_[openEnds_.size() - 2] : 0;
    return QByteArrayView(openNames_.constData() + begin, end - begin);
}

// The closed element's name stays readable until the next call.
void XmlScanner::pop()
{
    // The name is copied into lastClosed_ before the truncation because name_ must still point at
    // live bytes after the open names shrink.
    const QByteArrayView closed = top();
    lastClosed_.resize(0);
    lastClosed_.append(closed.data(), closed.size());
    openNames_.truncate(openNames_.size() - closed.size());
    openEnds_.pop_back();
    name_ = localName(lastClosed_);
}

// Each byte is counted once, from linesCountedTo_ on, so repeated calls never count a newline
// twice.
void XmlScanner::countLines(qsizetype upTo)
{
    upTo = std::min(upTo, buf_.size());
    for (qsizetype i = linesCountedTo_; i < upTo; ++i)
        line_ += buf_.constData()[i] == '\n' ? 1 : 0;
    linesCountedTo_ = std::max(linesCountedTo_, upTo);
}

bool XmlScanner::ensure(qsizetype count)
{
    while (buf_.size() - pos_ < count) {
        if (eof_)
            return false;
        // What was read already goes, so the buffer holds about one chunk
        // and the token being read.
        if (pos_ >= kChunk) {
            countLines(pos_);
            buf_.remove(0, pos_);
            // Counters hold buffer offsets, so they shift with the removal; an offset relative to
            // pos_ stays valid, but a pointer into buf_ does not.
            linesCountedTo_ -= pos_;
            consumed_ += pos_;
            pos_ = 0;
        }
        const qsizetype old = buf_.size();
        buf_.resize(old + kChunk);
        const qint64 n = in_.read(buf_.data() + old, kChunk);
        // A read error (negative n) is treated like the end of input.
        buf_.resize(old + std::max<qint64>(n, 0));
        if (n <= 0)
            eof_ = true;
        // The limit is checked against every byte read, dropped ones included; setting eof_ makes
        // each later ensure fail at once.
        if (consumed_ + buf_.size() > limit_) {
            tooLarge_ = true;
            eof_ = true;
            return false;
        }
    }
    return true;
}

// Offsets are relative to pos_. When the byte is not buffered, one more chunk is read and the
// search resumes where it stopped, until the offset passes kMaxToken or input ends.
qsizetype XmlScanner::find(char c, qsizetype from)
{
    for (;;) {
        const qsizetype have = buf_.size() - pos_;
        if (from < have) {
            const void* hit = std::memchr(buf_.constData() + pos_ + from, c, static_cast<size_t>(have - from));
            if (hit)
                return static_cast<const char*>(hit) - (buf_.constData() + pos_);
            from = have;
        }
        if (from > kMaxToken || !ensure(from + 1))
            return -1;
    }
}

// On a partial match the search resumes one byte later: for "-->" in "a--b-->", the '-' at 1
// fails, then the '-' at 4 matches.
qsizetype XmlScanner::findSequence(const char* s, qsizetype from)
{
    const qsizetype n = static_cast<qsizetype>(std::strlen(s));
    for (;;) {
        const qsizetype at = find(s[0], from);
        if (at < 0 || !ensure(at + n))
            return -1;
        if (std::memcmp(buf_.constData() + pos_ + at, s, static_cast<size_t>(n)) == 0)
            return at;
        from = at + 1;
    }
}

// Only the first failure is recorded. Hitting the size limit overrides the reason, and limit_ >>
// 20 gives whole MB (16777216 bytes shows 16). The line is counted up to where parsing stopped.
XmlScanner::Token XmlScanner::fail(const char* why)
{
    if (state_ != Invalid) {
        error_ = tooLarge_ ? QStringLiteral("more than %1 MB").arg(limit_ >> 20) : QString::fromLatin1(why);
        countLines(pos_);
    }
    return state_ = Invalid;
}

QString XmlScanner::error() const
{
    return QStringLiteral("%1 (line %2)").arg(error_).arg(line_);
}

// Text without '&' is copied in one step.
bool XmlScanner::decode(const char* begin, const char* end, QByteArray& out)
{
    out.clear();
    const char* amp = static_cast<const char*>(std::memchr(begin, '&', static_cast<size_t>(end - begin)));
    if (!amp) {
        out.append(begin, end - begin);
        return true;
    }
    out.reserve(end - begin);
    for (const char* p = begin; p < end;) {
        if (*p != '&') {
            out += *p++;
            continue;
        }
        const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        // A '&' with no ';' within 12 bytes is refused.
        if (!semi || semi - p > 12)
            return false;
        const QByteArray entity(p + 1, semi - p - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.startsWith('#')) {
            bool ok = false;
            // "#x41" is read as hex and "#65" as decimal. Zero, values above 0x10FFFF and
            // surrogates are refused; the rest go out as UTF-8.
            const uint code = entity.startsWith("#x") ? entity.mid(2).toUInt(&ok, 16) : entity.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            const char32_t ucs = code;
            out += QString::fromUcs4(&ucs, 1).toUtf8();
        } else {
            return false;
        }
        // Decoding resumes after the ';', so "&amp;lt;" yields "&lt;" and is not decoded again.
        p = semi + 1;
    }
    return true;
}

XmlScanner::Token XmlScanner::next()
{
    if (state_ == EndOfDocument || state_ == Invalid)
        return state_;
    // An empty element was reported as started on the previous call; this call closes it.
    if (pendingEnd_) {
        pendingEnd_ = false;
        pop();
        return state_ = EndElement;
    }
    for (;;) {
        if (!ensure(1)) {
            if (tooLarge_)
                return fail("");
            if (!rootSeen_)
                return fail("no element");
            if (!openEnds_.empty())
                return fail("the document ends before its elements do");
            return state_ = EndOfDocument;
        }
        const char c = buf_.constData()[pos_];
        if (c != '<') {
            // Whitespace between tags is skipped, so a Text token never starts with whitespace and
            // a text of spaces alone is never reported.
            if (isSpace(c)) {
                const char* p = buf_.constData() + pos_;
                const char* const end = buf_.constData() + buf_.size();
                while (p < end && isSpace(*p))
                    ++p;
                pos_ = p - buf_.constData();
                continue;
            }
            if (openEnds_.empty())
                return fail("text outside the document element");
            // Text runs to the next '<', and its length is bounded by find's kMaxToken.
            const qsizetype lt = find('<', 0);
            if (lt < 0)
                return fail("the document ends in text, or a text is too long");
            const char* p = buf_.constData() + pos_;
            if (!decode(p, p + lt, text_))
                return fail("an entity a hunt file never has");
            pos_ += lt;
            return state_ = Text;
        }
        if (!ensure(2))
            return fail("the document ends in a tag");
        const char d = buf_.constData()[pos_ + 1];
        // Processing instructions, the XML declaration among them, are skipped.
        if (d == '?') {
            const qsizetype e = findSequence("?>", 2);
            if (e < 0)
                return fail("an unended processing instruction");
            pos_ += e + 2;
            continue;
        }
        if (d == '!') {
            if (ensure(4) && std::memcmp(buf_.constData() + pos_, "<!--", 4) == 0) {
                const qsizetype e = findSequence("-->", 4);
                if (e < 0)
                    return fail("an unended comment");
                pos_ += e + 3;
                continue;
            }
            if (ensure(9) && std::memcmp(buf_.constData() + pos_, "<![CDATA[", 9) == 0) {
                if (openEnds_.empty())
                    return fail("text outside the document element");
                const qsizetype e = findSequence("]]>", 9);
                if (e < 0)
                    return fail("an unended CDATA section");
                // CDATA is returned raw: no entities are resolved inside it.
                text_ = QByteArray(buf_.constData() + pos_ + 9, e - 9);
                pos_ += e + 3;
                return state_ = Text;
            }
            return fail("a DOCTYPE or declaration, which a hunt file never has");
        }
        // A tag: up to the '>' outside quotes. Most tags have no quotes.
        qsizetype rel = find('>', 1);
        if (rel < 0)
            return fail("the document ends in a tag, or a tag is too long");
        {
            const char* t = buf_.constData() + pos_;
            const bool quoted = std::memchr(t, '"', static_cast<size_t>(rel)) || std::memchr(t, '\'', static_cast<size_t>(rel));
            if (quoted) {
                char quote = 0;
                // Rescans from the tag's start and ends at the first '>' outside quotes;
                // attributes are skipped, never parsed.
                for (rel = 1;; ++rel) {
                    if (rel > kMaxToken || !ensure(rel + 1))
                        return fail("the document ends in a tag, or a tag is too long");
                    const char ch = buf_.constData()[pos_ + rel];
                    if (quote) {
                        if (ch == quote)
                            quote = 0;
                    } else if (ch == '"' || ch == '\'') {
                        quote = ch;
                    } else if (ch == '>') {
                        break;
                    } else if (ch == '<') {
                        return fail("a '<' inside a tag");
                    }
                }
            } else if (std::memchr(t + 1, '<', static_cast<size_t>(rel - 1))) {
                return fail("a '<' inside a tag");
            }
        }
        // Taken again because ensure in the quote scan may have moved buf_'s data.
        const char* t = buf_.constData() + pos_;
        const bool closing = d == '/';
        qsizetype nameEnd = closing ? 2 : 1;
        const qsizetype nameStart = nameEnd;
        // The name ends at whitespace, '/' or '>'.
        while (nameEnd < rel && !isSpace(t[nameEnd]) && t[nameEnd] != '/' && t[nameEnd] != '>')
            ++nameEnd;
        if (nameEnd == nameStart || !isNameStart(t[nameStart]))
            return fail("a tag without a name");
        const QByteArrayView qualified(t + nameStart, nameEnd - nameStart);
        if (closing) {
            for (qsizetype i = nameEnd; i < rel; ++i)
                if (!isSpace(t[i]))
                    return fail("an end tag with more than a name");
            // Compared with the qualified name, so the prefix must match as well.
            if (openEnds_.empty() || top() != qualified)
                return fail("an end tag that closes no open element");
            pop();
            pos_ += rel + 1;
            return state_ = EndElement;
        }
        if (rootSeen_ && openEnds_.empty())
            return fail("a second document element");
        rootSeen_ = true;
        // In "<a/>", rel is 3 and t[2] is '/'.
        const bool empty = t[rel - 1] == '/';
        push(qualified.data(), qualified.size());
        // name_ views openNames_, which the next push or pop may change, hence valid only until
        // the next call.
        name_ = localName(top());
        pendingEnd_ = empty;
        pos_ += rel + 1;
        return state_ = StartElement;
    }
}

bool XmlScanner::skipElement()
{
    // The depth counts the element just started; it ends when an EndElement brings the depth below
    // d.
    const int d = depth();
    for (;;) {
        const Token t = next();
        if (t == Invalid || t == EndOfDocument)
            return false;
        if (t == EndElement && depth() < d)
            return true;
    }
}

QByteArray XmlScanner::elementText()
{
    const int d = depth();
    // Starts as an empty, non-null array, so an element without text returns empty rather than the
    // null that signals a broken document.
    QByteArray out("");
    for (;;) {
        const Token t = next();
        if (t == Invalid || t == EndOfDocument)
            return QByteArray();
        // Only text directly inside the element is kept; text of child elements is passed over.
        if (t == Text && depth() == d)
            out += text_;
        if (t == EndElement && depth() < d)
            return out;
    }
}

} // namespace lumora
