// Addresses: the normal form is an identity (stable keys hash it), so parsing, the
// fast normal-form path and resolving must all land on texts that read back to
// themselves, component by component.
#include "fuzz_support.h"

#include "core/base/url.h"

using namespace orvik;
using orvik::fuzz::show;

namespace {

// A missing port prints as -1, and an absent query or fragment prints as "none", so a failure
// message tells it apart from one that is present but empty.
std::string describe(const Url& url)
{
    return "scheme " + show(url.scheme()) + " authority " + std::to_string(url.hasAuthority()) + " user "
        + show(url.userInfo()) + " host " + show(url.host()) + " port " + std::to_string(url.port().value_or(-1))
        + " path " + show(url.path()) + " query " + (url.hasQuery() ? show(url.query()) : "none") + " fragment "
        + (url.hasFragment() ? show(url.fragment()) : "none");
}

bool sameComponents(const Url& a, const Url& b)
{
    return a.scheme() == b.scheme() && a.hasAuthority() == b.hasAuthority() && a.userInfo() == b.userInfo()
        && a.host() == b.host() && a.port() == b.port() && a.path() == b.path() && a.hasQuery() == b.hasQuery()
        && a.query() == b.query() && a.hasFragment() == b.hasFragment() && a.fragment() == b.fragment();
}

// The address's text must parse back to the same address.
void checkFixedPoint(const Url& url, const char* made)
{
    const QString text = url.toString();
    const std::optional<Url> again = Url::parse(text);
    FUZZ_CHECK(again.has_value(), std::string(made) + ": " + show(text) + " does not parse");
    FUZZ_CHECK(again->toString() == text,
               std::string(made) + ": " + show(text) + " reads back as " + show(again->toString()));
    // Equal text does not prove equal parts: a path "//a" held without an authority and written
    // bare would come back as host "a", with the text unchanged.
    FUZZ_CHECK(sameComponents(*again, url),
               std::string(made) + ": " + show(text) + "\nheld  " + describe(url) + "\nreads " + describe(*again));
    // The text is already in normal form here, so the fast path has to hand it back untouched; an
    // empty optional compares unequal to it and fails as well.
    const std::optional<QString> fast = Url::normalizedText(text);
    FUZZ_CHECK(fast == text, std::string(made) + ": the fast path turns " + show(text) + " into "
                                 + (fast ? show(*fast) : std::string("none")));
}

// Refused text is no failure as long as both readers refuse it; the caller then gets nothing and
// skips resolving.
std::optional<Url> checkParse(const QString& text)
{
    const std::optional<Url> url = Url::parse(text);
    const std::optional<QString> fast = Url::normalizedText(text);
    FUZZ_CHECK(url.has_value() == fast.has_value(), "parse and the fast path disagree on " + show(text));
    if (!url)
        return std::nullopt;
    // Past the return above fast holds a value too, because the earlier check ties its presence to
    // that of url.
    FUZZ_CHECK(*fast == url->toString(),
               "fast path " + show(*fast) + " against " + show(url->toString()) + " for " + show(text));
    checkFixedPoint(*url, "parsed");
    return url;
}

// Takes any text, whether or not it parses as an address. The form spelling is decoded with the
// flag set and the percent spelling without it; mixing the pairs would confuse a plus sign with a
// space.
void checkComponentCodecs(const QString& text)
{
    FUZZ_CHECK(url::decodeComponent(url::encodeComponent(text)) == text, show(text));
    FUZZ_CHECK(url::decodeComponent(url::formEncode(text), true) == text, show(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    // The order of the two reads decides which bytes become the base and which the reference, so
    // swapping them would change what a saved input exercises.
    const QString baseText = fuzz::utf8Text(input.part());
    const QString referenceText = fuzz::utf8Text(input.part());
    const std::optional<Url> base = checkParse(baseText);
    const std::optional<Url> reference = checkParse(referenceText);
    checkComponentCodecs(referenceText);
    // Resolution is defined against an absolute address (RFC 3986, 5.1), which is
    // what every base here is: a download's or a server's address.
    if (base && base->hasScheme() && reference) {
        const Url target = base->resolved(*reference);
        checkFixedPoint(target, "resolved");
        // Resolving from raw text has to agree with resolving the parsed reference, and it cannot
        // come back empty, since the same text parsed above.
        const std::optional<Url> fromText = base->resolved(QStringView(referenceText));
        FUZZ_CHECK(fromText && fromText->toString() == target.toString(), show(referenceText));
        // The raw texts serve as item name and value, so characters such as &, = and # have to be
        // escaped for the new address to read back.
        checkFixedPoint(base->withQueryItems({{baseText, referenceText}}), "with query items");
    }
    return 0;
}
