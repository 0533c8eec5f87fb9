#include "core/base/url.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {
QString normalised(const char16_t* text)
{
    const auto url = Url::parse(QString::fromUtf16(text));
    return url ? url->toString() : QStringLiteral("<none>");
}

struct PinnedCase {
    const char16_t* input;
    const char16_t* expected;
};
const PinnedCase kPinnedCases[] = {
    {u"http://example.com/live/1.ts", u"http://example.com/live/1.ts"},
    {u"HTTP://Example.COM:80/Live/1.ts", u"http://example.com/Live/1.ts"},
    {u"https://host:443/a", u"https://host/a"},
    {u"https://host:8443/a", u"https://host:8443/a"},
    {u"http://host:443/a", u"http://host:443/a"},
    {u"http://host", u"http://host"},
    {u"http://host/a b/ç.mp4", u"http://host/a%20b/%C3%A7.mp4"},
    {u"http://host/%7euser/%2fx%zz", u"http://host/~user/%2Fx%25zz"},
    {u"http://host/a/./b/../c", u"http://host/a/c"},
    {u"http://host/a.m3u8|User-Agent=VLC", u"http://host/a.m3u8%7CUser-Agent=VLC"},
    {u"http://host/p?a=1+2&b=%20c&d=x y#frag ment", u"http://host/p?a=1+2&b=%20c&d=x%20y#frag%20ment"},
    {u"http://user:p%40ss@host:8080/x", u"http://user:p%40ss@host:8080/x"},
    {u"http://[::1]:8080/x", u"http://[::1]:8080/x"},
    {u"rtmp://Host/live", u"rtmp://host/live"},
    {u"live/1.ts", u"live/1.ts"},
    {u"http://host:abc/x", u"<none>"},
    {u"http://host:70000/x", u"<none>"},
    {u"http://[::1/x", u"<none>"},
};

} // namespace

// These texts are identities: the stable keys of playlist items hash them. A change
// in any row changes keys and loses favourites and resume points on re-import.
TEST(Url, NormalisedTextFormIsPinned)
{
    for (const PinnedCase& c : kPinnedCases)
        EXPECT_EQ(normalised(c.input), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.input).toStdString();
}

// The normal text reads back as the very same address: same scheme, same host, same
// text. Otherwise an entry could be stored under an address naming another host.
TEST(Url, NormalTextIsAFixedPoint)
{
    struct Case {
        const char16_t* input;
        const char16_t* expected;
    };
    const Case hostile[] = {
        {u"http:/a/..//B/", u"http:/.//B/"},
        {u"http:/x/..//Evil.Example:81/a.ts", u"http:/.//Evil.Example:81/a.ts"},
        {u"http:/./..//x", u"http:/.//x"},
        {u"X%61:y", u"X%61:y"},
        {u"%61:b/c", u"%61:b/c"},
        {u"a%2Db:c", u"a%2Db:c"},
        {u"x/%61:y", u"x/a:y"},
        {u"X%61y", u"Xay"},
        {u"http://h/%7E/../a", u"http://h/a"},
    };
    QList<const char16_t*> inputs;
    for (const PinnedCase& c : kPinnedCases)
        inputs.append(c.input);
    for (const Case& c : hostile) {
        EXPECT_EQ(normalised(c.input), QString::fromUtf16(c.expected)) << QString::fromUtf16(c.input).toStdString();
        inputs.append(c.input);
    }
    for (const char16_t* input : inputs) {
        const auto once = Url::parse(QString::fromUtf16(input));
        if (!once)
            continue;
        const auto twice = Url::parse(once->toString());
        ASSERT_TRUE(twice) << QString::fromUtf16(input).toStdString();
        EXPECT_EQ(twice->toString(), once->toString()) << QString::fromUtf16(input).toStdString();
        EXPECT_EQ(twice->host(), once->host()) << QString::fromUtf16(input).toStdString();
        EXPECT_EQ(twice->scheme(), once->scheme()) << QString::fromUtf16(input).toStdString();
        EXPECT_EQ(twice->hasAuthority(), once->hasAuthority()) << QString::fromUtf16(input).toStdString();
    }
    // A path set on an address with a host stays a path.
    EXPECT_EQ(Url::parse(u"http://h")->withPath(u"x").toString(), u"http://h/x");
    EXPECT_EQ(Url::parse(u"http:")->withPath(u"//evil/x").toString(), u"http:/.//evil/x");
}

TEST(Url, ResolvesRelativeReferences)
{
    const Url base = *Url::parse(u"http://a/b/c/d;p?q");
    struct Case {
        const char16_t* reference;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"g", u"http://a/b/c/g"},       {u"./g", u"http://a/b/c/g"},      {u"g/", u"http://a/b/c/g/"},
        {u"/g", u"http://a/g"},          {u"//g", u"http://g"},            {u"?y", u"http://a/b/c/d;p?y"},
        {u"g?y", u"http://a/b/c/g?y"},   {u"#s", u"http://a/b/c/d;p?q#s"}, {u"", u"http://a/b/c/d;p?q"},
        {u"..", u"http://a/b/"},         {u"../g", u"http://a/b/g"},       {u"../../../g", u"http://a/g"},
        {u"http://x/y", u"http://x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base.resolved(QString::fromUtf16(c.reference))->toString(), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.reference).toStdString();
}

// A resolved address is in normal form too: its text reads back as the same address,
// so a variant that names no host is never mistaken for one on another host.
TEST(Url, ResolvedTextIsAFixedPoint)
{
    struct Case {
        const char16_t* base;
        const char16_t* reference;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"http://a/b/c.m3u8", u"http:/a/..//B/v.m3u8", u"http:/.//B/v.m3u8"},
        {u"http://a/b/c.m3u8", u"HTTP:/./..//Evil:81/v.m3u8", u"http:/.//Evil:81/v.m3u8"},
        {u"http://a/b/c.m3u8", u"http:/a/%2E%2E//B/v.m3u8", u"http:/.//B/v.m3u8"},
        {u"http://a/b/c.m3u8", u"https://H:443/x/../y%7e", u"https://h/y~"},
        {u"http:/p/q.m3u8", u"..//B/v.m3u8", u"http:/.//B/v.m3u8"},
        {u"http:/p/q.m3u8", u"/..//B/v.m3u8", u"http:/.//B/v.m3u8"},
        {u"http://a/b/c.m3u8", u"/..//B/v.m3u8", u"http://a//B/v.m3u8"},
        {u"http://a/b/c.m3u8", u"//G/..//x", u"http://g//x"},
    };
    for (const Case& c : cases) {
        const std::string trace = QString::fromUtf16(c.reference).toStdString();
        const auto resolved = Url::parse(QString::fromUtf16(c.base))->resolved(QString::fromUtf16(c.reference));
        ASSERT_TRUE(resolved) << trace;
        EXPECT_EQ(resolved->toString(), QString::fromUtf16(c.expected)) << trace;
        const auto again = Url::parse(resolved->toString());
        ASSERT_TRUE(again) << trace;
        EXPECT_EQ(again->toString(), resolved->toString()) << trace;
        EXPECT_EQ(again->host(), resolved->host()) << trace;
        EXPECT_EQ(again->hasAuthority(), resolved->hasAuthority()) << trace;
    }
}

TEST(Url, FormEncodingKeepsPasswordsExact)
{
    EXPECT_EQ(url::formEncode(u" a+b&c#d/e=f~ç"), u"+a%2Bb%26c%23d%2Fe%3Df~%C3%A7");
    const QueryItems items{{u"username"_qs, u"joão"_qs}, {u"password"_qs, u"p+ss &x"_qs}};
    const Url url = Url::parse(u"http://h/player_api.php")->withQueryItems(items);
    EXPECT_EQ(url.toString(), u"http://h/player_api.php?username=jo%C3%A3o&password=p%2Bss+%26x");
    EXPECT_EQ(url.queryValue(u"password"), u"p+ss &x");
    EXPECT_EQ(url::encodeComponent(u"a b/c'(x)*!"), u"a%20b%2Fc'(x)*!");
    EXPECT_EQ(url::decodeComponent(u"%C3%A7%zz+x", true), u"ç%zz x");
}

TEST(Url, ExposesComponentsForRequestBuilding)
{
    const Url url = *Url::parse(u"https://Panel.Example:8443/dir/file.MKV?x=1");
    EXPECT_EQ(url.host(), u"panel.example");
    EXPECT_EQ(url.effectivePort(), 8443);
    EXPECT_EQ(url.origin(), u"https://panel.example:8443");
    EXPECT_EQ(url.pathExtension(), u"mkv");
    EXPECT_EQ(Url::parse(u"http://h/x")->effectivePort(), 80);
}
