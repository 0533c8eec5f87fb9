/*
 * Stores display settings and the assets folder, and turns outside image addresses into sources
 * for the fetcher. Setters for the preferences signal only a real difference, which keeps repeated
 * copying of the same values from re-evaluating bindings. All preferences share one signal, so any
 * change makes QML read each of them again.
 */
#include "ui_preferences.h"

#include "per_engine.h"
#include "remote_image_provider.h"

#include <QDir>

namespace orvik::ui {

UiPreferences* UiPreferences::forEngine(QQmlEngine* engine)
{
    return perEngine<UiPreferences>(engine, "_orvikUiPreferences");
}

void UiPreferences::setInterfaceScale(double scale)
{
    // Compared with a relative tolerance, so rounding noise does not count as a new scale.
    if (qFuzzyCompare(scale, m_interfaceScale))
        return;
    m_interfaceScale = scale;
    emit changed();
}

void UiPreferences::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit changed();
}

void UiPreferences::setSystemReducesMotion(bool reduce)
{
    if (reduce == m_systemReducesMotion)
        return;
    m_systemReducesMotion = reduce;
    emit changed();
}

void UiPreferences::setSafeAreaPadding(int padding)
{
    if (padding == m_safeAreaPadding)
        return;
    m_safeAreaPadding = padding;
    emit changed();
}

AppAssets* AppAssets::forEngine(QQmlEngine* engine)
{
    return perEngine<AppAssets>(engine, "_orvikAppAssets");
}

void AppAssets::setFolder(const QString& folder)
{
    m_folder = folder;
    emit changed();
}

QUrl AppAssets::asset(const QString& relativePath) const
{
    // QDir takes an empty path as the current directory, so without this check the URL would point
    // there.
    if (m_folder.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(m_folder).filePath(relativePath));
}

QUrl AppAssets::backgroundImage() const
{
    return asset(QStringLiteral("images/orvik_cinema_background.png"));
}

QUrl OutsideContent::imageSource(const QString& address)
{
    // Strict parsing rejects malformed addresses instead of repairing them; surrounding spaces are
    // trimmed first.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A relative address has an empty scheme and fails here, as does an http address without a
    // host.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return RemoteImageProvider::sourceFor(url.toString(QUrl::FullyEncoded));
}

} // namespace orvik::ui
