/*
 * Builds a release from the server's parsed JSON and refuses it whole, with a FormatError, at the
 * first value that does not hold up. The small readers tell two failures apart: an absent or null
 * key throws the sentence the caller passes in, a wrong type throws a shared one. fromJson reads
 * the release first and its optional installer after that. forInstaller then gives the installer
 * the shape of a release, so the same code can handle either.
 */
#include "data/models/app_release.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <QRegularExpression>

#include <cmath>

namespace orvik {
namespace {

const QString releaseIncomplete = QStringLiteral("O servidor publicou dados incompletos para a atualização.");
const QString installerIncomplete = QStringLiteral("O servidor publicou dados incompletos para o instalador.");
const QString wrongType = QStringLiteral("O servidor enviou dados inválidos sobre a atualização.");

// Numbers beyond 2^53 are no longer exact in the JSON the server writes, so they
// cannot be a size or a build number we trust.
constexpr qint64 kLargestExact = qint64(1) << 53;

bool isAbsent(const ValueMap& object, QStringView key)
{
    const Value* value = object.find(key);
    return !value || value->isNull();
}

// Either returns a text or throws, never an empty optional, which is why fromJson dereferences the
// result directly. An empty string passes.
std::optional<QString> textAt(const ValueMap& object, QStringView key, const QString& missing)
{
    const Value* value = object.find(key);
    if (!value || value->isNull())
        throw FormatError(missing);
    if (!value->isString())
        throw FormatError(wrongType);
    return value->toString();
}

// The integer part of a JSON number, refusing what does not fit exactly.
qint64 integerAt(const ValueMap& object, QStringView key, const QString& missing)
{
    const Value* value = object.find(key);
    if (!value || value->isNull())
        throw FormatError(missing);
    if (value->isInt()) {
        const qint64 number = value->toInt();
        // Exactly 2^53 is still accepted; one more is refused.
        if (number > kLargestExact || number < -kLargestExact)
            throw FormatError(wrongType);
        return number;
    }
    if (value->isDouble()) {
        const double number = value->toDouble();
        // This must come before the cast, because converting NaN, an infinity or an out-of-range
        // double to an integer is undefined. The fraction is then dropped: 12.0 and 12.7 both give
        // 12.
        if (!std::isfinite(number) || std::fabs(number) > double(kLargestExact))
            throw FormatError(wrongType);
        return qint64(std::trunc(number));
    }
    throw FormatError(wrongType);
}

} // namespace

bool isSha256Hex(const QString& text)
{
    // Compiled once, on the first call. The anchored pattern has to cover the whole text, whereas
    // a plain `$` would also match before a final newline.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Fa-f0-9]{64}")));
    return pattern.match(text).hasMatch();
}

AppRelease AppRelease::fromJson(const ValueMap& object)
{
    AppRelease release;
    release.id = *textAt(object, u"id", releaseIncomplete);
    release.versionName = *textAt(object, u"versionName", releaseIncomplete);
    release.versionCode = integerAt(object, u"versionCode", releaseIncomplete);
    release.sizeBytes = integerAt(object, u"sizeBytes", releaseIncomplete);
    release.sha256 = *textAt(object, u"sha256", releaseIncomplete);
    release.downloadUrl = *textAt(object, u"downloadUrl", releaseIncomplete);
    if (release.sizeBytes < 1 || !isSha256Hex(release.sha256))
        throw FormatError(releaseIncomplete);
    // Notes may be absent or null, but a value of another type still refuses the whole release.
    const Value notes = object.value(u"notes");
    if (!notes.isNull() && !notes.isString())
        throw FormatError(wrongType);
    release.notes = text::trim(notes.toString());

    // The three installer keys stand or fall together: one that is present and not null makes all
    // three required, so an address alone throws. With all three absent or null the release simply
    // has no installer.
    if (!(isAbsent(object, u"installerUrl") && isAbsent(object, u"installerSizeBytes")
          && isAbsent(object, u"installerSha256"))) {
        AppInstallerRelease installer;
        installer.installerUrl = *textAt(object, u"installerUrl", installerIncomplete);
        installer.installerSizeBytes = integerAt(object, u"installerSizeBytes", installerIncomplete);
        installer.installerSha256 = *textAt(object, u"installerSha256", installerIncomplete);
        if (installer.installerSizeBytes < 1 || !isSha256Hex(installer.installerSha256))
            throw FormatError(installerIncomplete);
        installer.installerSha256 = installer.installerSha256.toUpper();
        release.installer = installer;
    }
    // Digests are kept in one letter case, so two manifests that differ only in the case of their
    // digits compare equal.
    release.sha256 = release.sha256.toUpper();
    return release;
}

AppRelease AppRelease::forInstaller() const
{
    if (!installer)
        return *this;
    // Identity, version and notes stay those of the release. As the installer stays attached,
    // calling this on the result gives the same values again.
    AppRelease copy = *this;
    copy.sizeBytes = installer->installerSizeBytes;
    copy.sha256 = installer->installerSha256;
    copy.downloadUrl = installer->installerUrl;
    return copy;
}

} // namespace orvik
