#pragma once

#include "core/base/url.h"

#include <QString>
#include <QStringView>

namespace orvik {

// An address as the log may show it: scheme, host, a non-default port, "/*" and the
// lower-cased ending of the last path segment. Never the path, the query or the user
// information: panel addresses carry the user's name and password there, and picture
// addresses often a token.
QString safeStreamDescription(const Url& address);

// `text` with every address in it ("scheme://...", up to the next space or quote) cut
// to its safe description. Local files and the application's own resources stay
// whole: they name nothing of the user's accounts and point a developer at the source.
QString redactAddresses(QStringView text);

// Every message of Qt and of our own categories goes through redactAddresses before
// the handler that was installed before this one (Qt's own printer by default).
// Called once by the application's entry; safe from any thread afterwards.
void installAddressRedactingMessageHandler();

} // namespace orvik
