/*
 * Answers player_api.php requests from a table keyed by action and id, and counts the requests
 * received using the same key.
 */
#include "support/fake_xtream_panel.h"

namespace orvik::testing {

// The table is searched on each request, so replies added later count too. The handler keeps
// `this`: the panel must stay at its address.
FakePanel::FakePanel()
{
    server.route(QStringLiteral("/player_api.php"), [this](const LoopbackRequest& request) {
        const auto found = replies.constFind(keyOf(request));
        return found != replies.constEnd() ? *found : LoopbackReply::json(200, "[]");
    });
}

// A second answer for the same action and id replaces the first.
void FakePanel::answer(const QString& action, QByteArray json, const QString& id)
{
    replies.insert(action + u'|' + id, LoopbackReply::json(200, std::move(json)));
}

void FakePanel::answer(const QString& action, LoopbackReply reply, const QString& id)
{
    replies.insert(action + u'|' + id, std::move(reply));
}

int FakePanel::calls(const QString& action, const QString& id) const
{
    int count = 0;
    for (const LoopbackRequest& request : server.requests())
        if (request.path == u"/player_api.php" && keyOf(request) == action + u'|' + id)
            ++count;
    return count;
}

XtreamDirectCredentials FakePanel::credentials(QString password, QString output) const
{
    return XtreamDirectCredentials::normalized(server.urlText(QStringLiteral("/player_api.php")), u"joao", password,
                                               output);
}

// Gives `get_live_streams|7` for category 7, and `|` for a login. If several ids are present, the
// last name in the list wins.
QString FakePanel::keyOf(const LoopbackRequest& request)
{
    QString id;
    for (QStringView name : {u"category_id", u"series_id", u"vod_id"})
        if (auto value = request.queryValue(name))
            id = *value;
    return request.queryValue(u"action").value_or(QString()) + u'|' + id;
}

} // namespace orvik::testing
