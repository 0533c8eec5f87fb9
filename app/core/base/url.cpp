/*
 * Splits address text into components, brings them to one spelling and joins them again, so that
 * equal addresses compare equal as text. parse() cuts up the raw text and ends in normalise(),
 * which applies the encoding, default-port and dot-segment rules; toString() then only joins what
 * is stored. resolved() and the copying setters also pass through normalise(), since changing one
 * component can alter the normal form of another. normalizedText() bypasses all this for text that
 * isNormalHttp() accepts. The free functions at the end encode and decode single values with the
 * same character table.
 */
#include "core/base/url.h"

#include <array>

namespace orvik {

namespace {

// One bit per class, and a character gets at most one of them, so a component's allowed set is an
// OR of bits and an equality test with kUnreserved is exact. Class 0, which includes '%', '#', '['
// and space, is allowed in no component.
enum CharClass : unsigned {
    kUnreserved = 1,
    kSubDelim = 2,
    kColon = 4,   // ':'
    kAt = 8,      // '@'
    kSlash = 16,  // '/'
    kQuestion = 32,
};

constexpr unsigned classOfAscii(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return kUnreserved;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': return kUnreserved;
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=': return kSubDelim;
    case u':': return kColon;
    case u'@': return kAt;
    case u'/': return kSlash;
    case u'?': return kQuestion;
    default: return 0;
    }
}

// Looked up for every character of every address a playlist holds.
constexpr auto kAsciiClasses = [] {
    std::array<unsigned char, 128> classes{};
    for (char16_t c = 0; c < 128; ++c)
        classes[c] = static_cast<unsigned char>(classOfAscii(c));
    return classes;
}();

// Characters past ASCII have class 0, which sends them to percent-encoding; the bound also keeps
// the table index in range.
unsigned classOf(char16_t c)
{
    return c < 128 ? kAsciiClasses[c] : 0;
}

// '@' is left out, so one inside the user info is written as %40 and cannot be taken for the end
// of it.
constexpr unsigned kUserInfoChars = kUnreserved | kSubDelim | kColon;
// Without ':', a colon in a host name is escaped and cannot be read back as the start of a port.
constexpr unsigned kHostChars = kUnreserved | kSubDelim;
constexpr unsigned kPathChars = kUnreserved | kSubDelim | kColon | kAt | kSlash;
constexpr unsigned kQueryChars = kPathChars | kQuestion;

// Returns -1 for a non-digit, the same value callers use for a position past the end, so one test
// covers both bad and cut-off escapes.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The byte is unsigned so that both halves index the digits from 0 to 15: 0xC3 gives 12 and 3,
// written "%C3".
void appendEscaped(QString& out, unsigned char byte)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    out += u'%';
    out += QChar(hex[byte >> 4]);
    out += QChar(hex[byte & 0xF]);
}

// Normalises the percent-encoding of one component: allowed characters stay,
// valid escapes are upper-cased (decoded when they stand for an unreserved
// character, unless `decodeUnreserved` is false), everything else is encoded as
// UTF-8 bytes.
QString normaliseComponent(QStringView text, unsigned allowed, bool lowerCase = false, bool decodeUnreserved = true)
{
    // Fast path: nothing to encode, decode or lower-case.
    bool clean = true;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80 || c == u'%' || !(classOf(c) & allowed) || (lowerCase && c >= u'A' && c <= u'Z')) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            // A missing digit at the end of the text counts as invalid, so "%4" is handled like
            // "%zz".
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1].unicode()) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2].unicode()) : -1;
            if (hi >= 0 && lo >= 0) {
                const char16_t decoded = static_cast<char16_t>(hi * 16 + lo);
                // Only unreserved characters are decoded, as they mean the same either way: "%41"
                // becomes "A". "%2f" becomes "%2F" and stays an escape, since a bare '/' would
                // split the path. "%25" stays too, so normalising twice gives the same text as
                // normalising once.
                if (decodeUnreserved && classOf(decoded) == kUnreserved)
                    out += lowerCase ? QChar(decoded).toLower() : QChar(decoded);
                else
                    appendEscaped(out, static_cast<unsigned char>(decoded));
                i += 3;
                continue;
            }
            // A '%' that opens no valid escape is a literal one: "%zz" becomes "%25zz", and the
            // characters after it are then handled on their own.
            appendEscaped(out, '%');
            ++i;
            continue;
        }
        if (c < 0x80 && (classOf(c) & allowed)) {
            out += lowerCase ? QChar(c).toLower() : QChar(c);
            ++i;
            continue;
        }
        // Encode one code point (a surrogate pair together) as UTF-8.
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            length = 2;
        // A surrogate pair has to be converted whole to give its four UTF-8 bytes; "é", a single
        // unit, gives "%C3%A9".
        const QByteArray utf8 = text.sliced(i, length).toUtf8();
        for (char byte : utf8)
            appendEscaped(out, static_cast<unsigned char>(byte));
        i += length;
    }
    return out;
}

bool isSchemeChar(char16_t c, bool first)
{
    const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first)
        return alpha;
    return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// Checks the text between the brackets by its characters: hex digits, ':' and '.', with at least
// one ':'. "::1" passes; an empty literal or one with a '%' zone does not.
bool isValidIpv6(QStringView literal)
{
    if (literal.isEmpty())
        return false;
    for (QChar ch : literal) {
        const char16_t c = ch.unicode();
        if (!(hexValue(c) >= 0 || c == u':' || c == u'.'))
            return false;
    }
    return literal.contains(u':');
}

// RFC 3986, section 5.2.4.
bool hasDotSegment(QStringView path)
{
    // Whole segments are compared, so "..." and "a..b" are ordinary names.
    for (QStringView segment : path.tokenize(u'/'))
        if (segment == u"." || segment == u"..")
            return true;
    return false;
}

// Keeps the surviving segments as a stack, from which ".." takes the last: "/a/b/../c" leaves a
// and c and gives "/a/c". An empty segment counts as one, so "/a//../b" gives "/a/b".
QString removeDotSegments(QStringView path)
{
    if (!hasDotSegment(path))
        return path.toString();
    QStringList output;
    QStringView input = path;
    const bool absolute = input.startsWith(u'/');
    // An absolute path splits into an empty first piece, which is dropped here and put back as the
    // leading '/' at the end; otherwise ".." could remove the root.
    QList<QStringView> segments = input.split(u'/');
    if (absolute)
        segments.removeFirst();
    bool trailingSlash = false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QStringView segment = segments[i];
        const bool last = i == segments.size() - 1;
        if (segment == u".") {
            trailingSlash = last;
        } else if (segment == u"..") {
            // A ".." with nothing left to remove is dropped: "/../a" gives "/a".
            if (!output.isEmpty())
                output.removeLast();
            trailingSlash = last;
        } else {
            output.append(segment.toString());
            trailingSlash = false;
        }
    }
    QString result = output.join(u'/');
    if (trailingSlash)
        result += u'/';
    if (absolute)
        result.prepend(u'/');
    return result;
}

// Whether a path at the start of a text without scheme and authority would be read
// back as a scheme ("xa:y").
bool readsAsScheme(QStringView path)
{
    const qsizetype colon = path.indexOf(u':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeChar(path[i].unicode(), i == 0))
            return false;
    }
    return true;
}

// Puts a relative path in place of everything after the base's last '/': "/a/b" with "c" gives
// "/a/c". The result may still hold dot segments, which the caller removes.
QString mergePaths(const Url& base, QStringView referencePath)
{
    if (base.hasAuthority() && base.path().isEmpty())
        return u'/' + referencePath.toString();
    const qsizetype slash = base.path().lastIndexOf(u'/');
    if (slash < 0)
        return referencePath.toString();
    return base.path().left(slash + 1) + referencePath.toString();
}

} // namespace

std::optional<Url> Url::parse(QStringView text)
{
    Url url;
    qsizetype pos = 0;

    // Scheme: letters first, then letters, digits, '+', '-', '.' up to ':'.
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u':') {
            colon = i;
            break;
        }
        if (!isSchemeChar(c, i == 0))
            break;
    }
    if (colon > 0) {
        url.m_scheme = text.first(colon).toString().toLower();
        pos = colon + 1;
    }

    const QStringView rest = text.sliced(pos);
    if (rest.startsWith(u"//")) {
        url.m_hasAuthority = true;
        qsizetype end = 2;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        QStringView authority = rest.sliced(2, end - 2);
        pos += end;
        // The last '@' ends the user info, so a password may hold a bare one: "u:p@q@h" gives
        // "u:p@q" and the host "h", and normalise() then writes "u:p%40q".
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            url.m_userInfo = authority.first(at).toString();
            authority = authority.sliced(at + 1);
        }
        QStringView hostPart = authority;
        QStringView portPart;
        bool hasPort = false;
        // The brackets are handled first because the colons inside them are not port separators;
        // after ']' only a port may follow.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0 || !isValidIpv6(authority.sliced(1, close - 1)))
                return std::nullopt;
            hostPart = authority.first(close + 1);
            const QStringView after = authority.sliced(close + 1);
            if (!after.isEmpty()) {
                if (!after.startsWith(u':'))
                    return std::nullopt;
                hasPort = true;
                portPart = after.sliced(1);
            }
        } else {
            const qsizetype portColon = authority.lastIndexOf(u':');
            if (portColon >= 0) {
                hostPart = authority.first(portColon);
                portPart = authority.sliced(portColon + 1);
                hasPort = true;
            }
        }
        if (hasPort && !portPart.isEmpty()) {
            int port = 0;
            for (QChar c : portPart) {
                if (c < u'0' || c > u'9')
                    return std::nullopt;
                port = port * 10 + (c.unicode() - u'0');
                // Testing after each digit keeps the number small however long the text is: the
                // largest value reached is 655359.
                if (port > 65535)
                    return std::nullopt;
            }
            url.m_port = port;
        }
        url.m_host = hostPart.toString();
    }

    const QStringView tail = text.sliced(pos);
    qsizetype pathEnd = 0;
    while (pathEnd < tail.size() && tail[pathEnd] != u'?' && tail[pathEnd] != u'#')
        ++pathEnd;
    url.m_path = tail.first(pathEnd).toString();
    qsizetype next = pathEnd;
    if (next < tail.size() && tail[next] == u'?') {
        qsizetype queryEnd = next + 1;
        while (queryEnd < tail.size() && tail[queryEnd] != u'#')
            ++queryEnd;
        url.m_query = tail.sliced(next + 1, queryEnd - next - 1).toString();
        next = queryEnd;
    }
    if (next < tail.size() && tail[next] == u'#')
        url.m_fragment = tail.sliced(next + 1).toString();

    url.normalise();
    return url;
}

namespace {
// True when parse + toString would give the text back unchanged: a lower-case http
// or https scheme, a plain lower-case host, a non-default port without leading zero,
// and a path, query and fragment that hold only allowed characters, no escapes and
// no dot segments.
bool isNormalHttp(QStringView text)
{
    qsizetype pos;
    bool https;
    if (text.startsWith(u"http://")) {
        pos = 7;
        https = false;
    } else if (text.startsWith(u"https://")) {
        pos = 8;
        https = true;
    } else {
        return false;
    }
    const qsizetype hostStart = pos;
    while (pos < text.size()) {
        const char16_t c = text[pos].unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-')
            ++pos;
        else
            break;
    }
    if (pos == hostStart)
        return false;
    if (pos < text.size() && text[pos] == u':') {
        const qsizetype portStart = ++pos;
        int port = 0;
        // Six digits are enough to exceed 65535, as a leading zero is refused below, and they
        // cannot overflow an int.
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && pos - portStart < 6)
            port = port * 10 + (text[pos++].unicode() - u'0');
        // Each of these would be written differently after parsing: no digits, a leading zero
        // ("08080" becomes 8080), or the scheme's own default. Port 80 under https is not a
        // default and stays.
        if (pos == portStart || text[portStart] == u'0' || port > 65535 || (port == 80 && !https) || (port == 443 && https))
            return false;
    }
    if (pos < text.size() && text[pos] != u'/' && text[pos] != u'?' && text[pos] != u'#')
        return false;
    // Path: allowed characters and no "." or ".." segment; then the query and the
    // fragment, each with its own characters ('#' only once, to open the fragment).
    enum { path, query, fragment } part = path;
    qsizetype segmentStart = pos;
    // A segment is measured from its leading '/', so "/.." is compared with the slash included.
    auto isDotSegment = [&](qsizetype end) {
        const QStringView segment = text.sliced(segmentStart, end - segmentStart);
        return segment == u"/." || segment == u"/..";
    };
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        // Even a well-formed escape goes to the full parser, which decides whether it is decoded
        // or upper-cased.
        if (c >= 0x80 || c == u'%')
            return false;
        if (part == path && (c == u'/' || c == u'?' || c == u'#')) {
            if (isDotSegment(pos))
                return false;
            segmentStart = pos;
            part = c == u'?' ? query : c == u'#' ? fragment : path;
            continue;
        }
        if (part == query && c == u'#') {
            part = fragment;
            continue;
        }
        if (!(classOf(c) & (part == path ? kPathChars : kQueryChars)))
            return false;
    }
    return !(part == path && isDotSegment(pos));
}
} // namespace

// Both routes have to give the same text. A new rule in normalise() therefore needs a matching
// refusal in isNormalHttp(), or text that breaks the rule would be returned unchanged.
std::optional<QString> Url::normalizedText(QStringView text)
{
    if (isNormalHttp(text))
        return text.toString();
    const auto parsed = parse(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toString();
}

// Works on the stored components in place and can be run again on its own result. The scheme must
// already be lower-case, since the port rule compares it exactly.
void Url::normalise()
{
    m_userInfo = normaliseComponent(m_userInfo, kUserInfoChars);
    // A bracketed literal only needs lower-casing; component encoding would escape its brackets
    // and colons.
    if (m_host.startsWith(u'['))
        m_host = m_host.toLower();
    else
        m_host = normaliseComponent(m_host, kHostChars, true);
    if (m_port && ((*m_port == 80 && m_scheme == u"http") || (*m_port == 443 && m_scheme == u"https")))
        m_port.reset();
    const QString rawPath = m_path;
    // Decoding comes before dot removal, so that "%2E%2E" is seen as "..".
    m_path = normaliseComponent(rawPath, kPathChars);
    // A reference without a scheme keeps its dots: "../x" has no meaning until resolved() joins it
    // to a base path.
    if (hasScheme())
        m_path = removeDotSegments(m_path);
    // The normal text must read back as the same address. Decoding "X%61:y" would
    // give "Xa:y", whose "xa" reads as a scheme: the escapes before the colon stay.
    if (!hasScheme() && !m_hasAuthority && readsAsScheme(m_path)) {
        const qsizetype colon = rawPath.indexOf(u':');
        // With "%61" left alone, the '%' stops the scheme scan in parse(). The first colon of the
        // raw path is the right place to cut, because an escaped colon is not decoded. Escapes
        // after it are treated as usual.
        m_path = normaliseComponent(QStringView(rawPath).first(colon), kPathChars, false, false)
            + normaliseComponent(QStringView(rawPath).sliced(colon), kPathChars);
    }
    // Without an authority a path may not begin with "//", which would read as one
    // ("http:/a/..//B/" is not "http://b/"); "/." keeps the path the same.
    if (!m_hasAuthority && m_path.startsWith(u"//"))
        m_path.prepend(u"/.");
    // With an authority the path begins with "/" or the host would run into it.
    if (m_hasAuthority && !m_path.isEmpty() && !m_path.startsWith(u'/'))
        m_path.prepend(u'/');
    if (m_query)
        m_query = normaliseComponent(*m_query, kQueryChars);
    if (m_fragment)
        m_fragment = normaliseComponent(*m_fragment, kQueryChars);
}

// Returns -1 for a scheme other than http and https when no port is given.
int Url::effectivePort() const
{
    if (m_port)
        return *m_port;
    if (m_scheme == u"http")
        return 80;
    if (m_scheme == u"https")
        return 443;
    return -1;
}

// Escaped slashes become plain ones here, so the result can no longer be split reliably into the
// original segments.
QString Url::decodedPath() const
{
    return url::decodeComponent(m_path);
}

// Splits before decoding, so "%26" and "%3D" inside a value do not act as separators. The first
// '=' divides a pair: "a=b=c" has the value "b=c". Empty pairs are skipped, and a name without '='
// gets an empty value.
QueryItems Url::queryItems() const
{
    QueryItems items;
    if (!m_query || m_query->isEmpty())
        return items;
    for (QStringView pair : QStringView(*m_query).split(u'&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0)
            items.append({url::decodeComponent(pair, true), QString()});
        else
            items.append({url::decodeComponent(pair.first(eq), true), url::decodeComponent(pair.sliced(eq + 1), true)});
    }
    return items;
}

// The first match wins, and the name is compared in decoded form and with case. A parameter that
// is there without a value gives an empty string, not nullopt. The query is decoded anew on each
// call.
std::optional<QString> Url::queryValue(QStringView name) const
{
    for (const auto& [key, value] : queryItems())
        if (key == name)
            return value;
    return std::nullopt;
}

// User info is left out, and the port appears only when one is stored, so a default http or https
// port does not show.
QString Url::origin() const
{
    QString out = m_scheme + QStringLiteral("://") + m_host;
    if (m_port)
        out += u':' + QString::number(*m_port);
    return out;
}

// Looks at the last segment alone, so the dot in "/v1.2/live" gives no extension; "/live/1.TS"
// gives "ts". Without a slash the index is -1, and the slice starts at 0.
QString Url::pathExtension() const
{
    const qsizetype slash = m_path.lastIndexOf(u'/');
    const QStringView segment = QStringView(m_path).sliced(slash + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    return segment.sliced(dot + 1).toString().toLower();
}

Url Url::resolved(const Url& reference) const
{
    Url target;
    if (reference.hasScheme()) {
        // Normalised again, not only stripped of dot segments: "http:/a/..//B/" would
        // otherwise come out as "http://B/", whose "B" reads back as a host.
        target = reference;
        target.normalise();
        return target;
    }
    target.m_scheme = m_scheme;
    if (reference.m_hasAuthority) {
        target.m_hasAuthority = true;
        target.m_userInfo = reference.m_userInfo;
        target.m_host = reference.m_host;
        target.m_port = reference.m_port;
        // When this address has no scheme, normalise() leaves dot segments alone, so they are
        // removed here.
        target.m_path = removeDotSegments(reference.m_path);
        target.m_query = reference.m_query;
    } else {
        target.m_hasAuthority = m_hasAuthority;
        target.m_userInfo = m_userInfo;
        target.m_host = m_host;
        target.m_port = m_port;
        if (reference.m_path.isEmpty()) {
            target.m_path = m_path;
            // Presence decides, not content: a bare "?" replaces the base query with an empty one.
            target.m_query = reference.m_query ? reference.m_query : m_query;
        } else {
            if (reference.m_path.startsWith(u'/'))
                target.m_path = removeDotSegments(reference.m_path);
            else
                target.m_path = removeDotSegments(mergePaths(*this, reference.m_path));
            target.m_query = reference.m_query;
        }
    }
    target.m_fragment = reference.m_fragment;
    // The reference was normalised without a scheme, and now it has one: "//h:80/x" kept its port,
    // which has to go under http.
    target.normalise();
    return target;
}

std::optional<Url> Url::resolved(QStringView reference) const
{
    const auto parsed = parse(reference);
    if (!parsed)
        return std::nullopt;
    return resolved(*parsed);
}

Url Url::withScheme(QStringView scheme) const
{
    Url copy = *this;
    copy.m_scheme = scheme.toString().toLower();
    copy.normalise();
    return copy;
}

// Takes a host alone, with IPv6 in brackets; the colon of "h:8080" would be escaped. An address
// without an authority gains one, and its relative path gets a leading '/'.
Url Url::withHost(QStringView host) const
{
    Url copy = *this;
    copy.m_hasAuthority = true;
    copy.m_host = host.toString();
    copy.normalise();
    return copy;
}

// Passing nullopt removes the port. toString() writes a port only for an address with an
// authority.
Url Url::withPort(std::optional<int> port) const
{
    Url copy = *this;
    copy.m_port = port;
    copy.normalise();
    return copy;
}

// The text is taken as already encoded, so a literal '%' has to arrive as "%25" and a ':' within
// the user name as "%3A".
Url Url::withUserInfo(QStringView encodedUserInfo) const
{
    Url copy = *this;
    copy.m_userInfo = encodedUserInfo.toString();
    copy.normalise();
    return copy;
}

// A '?' or '#' in the argument is escaped and stays in the path: it cannot start a query or
// fragment.
Url Url::withPath(QStringView encodedPath) const
{
    Url copy = *this;
    copy.m_path = encodedPath.toString();
    copy.normalise();
    return copy;
}

// nullopt removes the query together with its '?', while an empty string leaves a bare '?'.
Url Url::withQuery(std::optional<QString> encodedQuery) const
{
    Url copy = *this;
    copy.m_query = std::move(encodedQuery);
    copy.normalise();
    return copy;
}

// An empty list gives an empty query, not an absent one, so the address then ends its path with
// '?'. Normalising leaves form-encoded text as it is.
Url Url::withQueryItems(const QueryItems& items) const
{
    return withQuery(url::formEncode(items));
}

Url Url::withFragment(std::optional<QString> encodedFragment) const
{
    Url copy = *this;
    copy.m_fragment = std::move(encodedFragment);
    copy.normalise();
    return copy;
}

QString Url::toString() const
{
    QString out;
    out.reserve(m_scheme.size() + m_host.size() + m_path.size() + 16 + (m_query ? m_query->size() : 0));
    if (!m_scheme.isEmpty()) {
        out += m_scheme;
        out += u':';
    }
    if (m_hasAuthority) {
        out += u"//";
        if (!m_userInfo.isEmpty()) {
            out += m_userInfo;
            out += u'@';
        }
        out += m_host;
        if (m_port) {
            out += u':';
            out += QString::number(*m_port);
        }
    }
    out += m_path;
    // Tests presence, so an empty query still writes its '?'.
    if (m_query) {
        out += u'?';
        out += *m_query;
    }
    if (m_fragment) {
        out += u'#';
        out += *m_fragment;
    }
    return out;
}

namespace url {

// "a b+c" becomes "a+b%2Bc": the typed plus is escaped because a bare one now stands for a space.
QString formEncode(QStringView text)
{
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80 && classOf(byte) == kUnreserved)
            out += QChar(byte);
        else if (byte == ' ')
            out += u'+';
        else
            appendEscaped(out, byte);
    }
    return out;
}

QString formEncode(const QueryItems& items)
{
    QString out;
    for (const auto& [name, value] : items) {
        // An empty result can only mean the first pair, since even an empty name and value write
        // "=".
        if (!out.isEmpty())
            out += u'&';
        out += formEncode(name);
        out += u'=';
        out += formEncode(value);
    }
    return out;
}

// A space becomes "%20" here, because '+' in a path is a literal plus, and '/' becomes "%2F" so
// the value stays one segment.
QString encodeComponent(QStringView text)
{
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool keep = byte < 0x80
            && (classOf(byte) == kUnreserved || byte == '!' || byte == '*' || byte == '\'' || byte == '(' || byte == ')');
        if (keep)
            out += QChar(byte);
        else
            appendEscaped(out, byte);
    }
    return out;
}

QString decodeComponent(QStringView text, bool plusAsSpace)
{
    if (!text.contains(u'%') && !(plusAsSpace && text.contains(u'+')))
        return text.toString();
    // Bytes are collected first and decoded together, since one character may span several
    // escapes: "%C3%A9" is "é", but neither byte is valid UTF-8 alone.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            const int hi = i + 1 < text.size() ? hexValue(text[i + 1].unicode()) : -1;
            const int lo = i + 2 < text.size() ? hexValue(text[i + 2].unicode()) : -1;
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                // The loop adds the third step. A plus from "%2B" is stored directly and so is not
                // turned into a space below, while a malformed '%' falls through and is copied.
                i += 2;
                continue;
            }
        }
        if (c == u'+' && plusAsSpace) {
            bytes += ' ';
            continue;
        }
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            length = 2;
        bytes += text.sliced(i, length).toUtf8();
        i += length - 1;
    }
    return QString::fromUtf8(bytes);
}

} // namespace url

} // namespace orvik
