/*
 * Turns a typed or stored panel account into one canonical form and derives the panel's addresses
 * from it. Typed input and stored maps both pass through `normalized`, which either throws
 * FormatError or returns a complete value. The address builders rely on that form: `baseUrl` puts
 * back the one slash that normalising removed, and `xmltvUri` resolves against the result.
 */
#include "services/xtream/xtream_credentials.h"

#include "core/base/errors.h"
#include "core/base/regex.h"
#include "core/base/text.h"

namespace orvik {

namespace {

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

XtreamDirectCredentials XtreamDirectCredentials::normalized(QStringView serverUrl, QStringView username,
                                                            QStringView password, QStringView output)
{
    const QString trimmedServer = text::trim(serverUrl);
    const QString trimmedUser = text::trim(username);
    const auto parsed = Url::parse(trimmedServer);
    const bool validServer = parsed && (parsed->scheme() == u"http" || parsed->scheme() == u"https")
        && parsed->hasAuthority() && !parsed->host().isEmpty();
    // The password is tested untrimmed, so one made only of spaces is accepted, while such a
    // username is refused.
    if (!validServer || trimmedUser.isEmpty() || password.isEmpty())
        throw FormatError(QStringLiteral("Informe servidor, usuário e senha válidos para o Xtream Codes."));
    if (!parsed->userInfo().isEmpty())
        throw FormatError(QStringLiteral("Informe usuário e senha nos campos próprios do Xtream Codes."));

    // People paste the API address they were given; keep the panel's base only.
    static const Regex scriptName(u"/(?:player_api|panel_api)\\.php/?$", true);
    QString path = parsed->path();
    const auto match = scriptName.firstMatch(path);
    // For example, "/panel/player_api.php" becomes "/panel/" here and "/panel" after the trim
    // below; a path without a script name only loses its trailing slashes.
    if (match.hasMatch())
        path.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("/"));
    path = withoutTrailingSlashes(path);

    // Url already holds the scheme lower-cased and drops a default port.
    const Url base = parsed->withQuery(std::nullopt).withFragment(std::nullopt).withPath(path);

    XtreamDirectCredentials credentials;
    credentials.serverUrl = withoutTrailingSlashes(base.toString());
    credentials.username = trimmedUser;
    credentials.password = password.toString();
    // The comparison is exact and nothing is refused: "M3U8", an empty text or any other word
    // gives "ts".
    credentials.output = output == u"m3u8" ? QStringLiteral("m3u8") : QStringLiteral("ts");
    return credentials;
}

XtreamDirectCredentials XtreamDirectCredentials::fromJson(const ValueMap& map)
{
    const Value output = map.value(u"output");
    return normalized(map.value(u"serverUrl").toString(), map.value(u"username").toString(),
                      map.value(u"password").toString(), output.isNull() ? QStringLiteral("ts") : output.toString());
}

ValueMap XtreamDirectCredentials::toJson() const
{
    // The keys must stay those `fromJson` reads, or accounts already stored would no longer load.
    return ValueMap{{QStringLiteral("serverUrl"), serverUrl},
                    {QStringLiteral("username"), username},
                    {QStringLiteral("password"), password},
                    {QStringLiteral("output"), output}};
}

Url XtreamDirectCredentials::baseUrl() const
{
    // serverUrl was produced by Url, so it always parses again.
    return Url::parse(withoutTrailingSlashes(serverUrl) + u'/').value_or(Url());
}

QString XtreamDirectCredentials::xmltvUri() const
{
    // The base's closing slash matters: "xmltv.php" resolved against "/panel/" gives
    // "/panel/xmltv.php", whereas against "/panel" it would replace the last segment.
    const Url guide = baseUrl().resolved(*Url::parse(u"xmltv.php"));
    return guide.withQueryItems({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}})
        .toString();
}

} // namespace orvik
