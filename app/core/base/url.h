#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

namespace orvik {

using QueryItems = QList<std::pair<QString, QString>>;

// An address (URI reference) parsed leniently and held in its normalised form.
//
// The normalised text is an identity: the stable key of a playlist item without a
// tvg-id hashes its address text, so any change here changes keys and loses
// favourites and resume points on the next import. The rules, pinned by tests:
// scheme and host lower-cased; the default port of http (80) and https (443)
// dropped; percent escapes upper-cased, escapes of unreserved characters decoded,
// and characters a component may not hold (space, non-ASCII as UTF-8, '|', '"',
// '<', '>', '\', '^', '`', '{', '}', a stray '%') percent-encoded; dot segments
// removed from the path of an address with a scheme; nothing else changes (an empty
// path stays empty, query and fragment keep their order and their '+').
class Url {
public:
    // None when the text cannot be an address: a port that is not a number up to
    // 65535, an unclosed or malformed IPv6 literal, a scheme-like prefix with invalid
    // characters is read as a relative path instead.
    static std::optional<Url> parse(QStringView text);
    // parse(text)->toString(), with a fast path for text already in normal form
    // (the common case on large playlists).
    static std::optional<QString> normalizedText(QStringView text);

    bool hasScheme() const { return !m_scheme.isEmpty(); }
    const QString& scheme() const { return m_scheme; }
    bool isHttp() const { return m_scheme == u"http" || m_scheme == u"https"; }
    bool hasAuthority() const { return m_hasAuthority; }
    const QString& userInfo() const { return m_userInfo; } // encoded
    const QString& host() const { return m_host; }         // lower-case; IPv6 in brackets
    std::optional<int> port() const { return m_port; }     // explicit, non-default
    int portOr(int fallback) const { return m_port.value_or(fallback); }
    // The explicit port, else 80 for http and 443 for https, else -1.
    int effectivePort() const;
    const QString& path() const { return m_path; } // encoded
    bool hasQuery() const { return m_query.has_value(); }
    QString query() const { return m_query.value_or(QString()); } // encoded, without '?'
    bool hasFragment() const { return m_fragment.has_value(); }
    QString fragment() const { return m_fragment.value_or(QString()); }

    // The path percent-decoded.
    QString decodedPath() const;
    // Query parameters, decoded as a form ('+' is a space), in order.
    QueryItems queryItems() const;
    std::optional<QString> queryValue(QStringView name) const;
    // The scheme, host and port ("https://host:8080").
    QString origin() const;
    // Lower-cased last path segment's extension without the dot, or empty.
    QString pathExtension() const;

    // Resolves a reference against this address (RFC 3986, section 5.2).
    Url resolved(const Url& reference) const;
    std::optional<Url> resolved(QStringView reference) const;

    // Copies with one component replaced; the new component is normalised.
    Url withScheme(QStringView scheme) const;
    Url withHost(QStringView host) const;
    Url withPort(std::optional<int> port) const;
    Url withUserInfo(QStringView encodedUserInfo) const;
    Url withPath(QStringView encodedPath) const;
    Url withQuery(std::optional<QString> encodedQuery) const;
    Url withQueryItems(const QueryItems& items) const; // form-encoded
    Url withFragment(std::optional<QString> encodedFragment) const;

    QString toString() const;

    friend bool operator==(const Url& a, const Url& b) { return a.toString() == b.toString(); }

private:
    void normalise();

    QString m_scheme;
    bool m_hasAuthority = false;
    QString m_userInfo;
    QString m_host;
    std::optional<int> m_port;
    QString m_path;
    std::optional<QString> m_query;
    std::optional<QString> m_fragment;
};

namespace url {

// Form encoding of one query name or value: letters, digits and "-._~" stay, a space
// becomes '+', every other byte of the UTF-8 text becomes %XX (upper case). Unlike
// QUrlQuery this encodes '+', '&', '#', '/' and '=' so a password reaches the server
// exactly as typed.
QString formEncode(QStringView text);
// name=value pairs joined by '&', each side form-encoded.
QString formEncode(const QueryItems& items);
// Percent-encoding of one component (a path segment): letters, digits and
// "-_.!~*'()" stay, every other UTF-8 byte becomes %XX.
QString encodeComponent(QStringView text);
// Decodes %XX escapes (and '+' as a space when asked); malformed escapes stay as
// they are and malformed UTF-8 becomes U+FFFD.
QString decodeComponent(QStringView text, bool plusAsSpace = false);

} // namespace url

} // namespace orvik
