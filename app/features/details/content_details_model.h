#pragma once

#include "core/ui/favorite_toggle.h"
#include "core/ui/stable_list_model.h"
#include "core/ui/state_binding.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/track_records.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvik {

namespace details {

// A metadata pill: its text, an optional icon and, for the track badges, a key.
struct Chip {
    QString text;
    QString icon;
    QString key;
    friend bool operator==(const Chip&, const Chip&) = default;
};

// "45min" under an hour, "1h 05min" from an hour on; none for 0 or less.
std::optional<QString> durationText(qint64 seconds);
// Year, genre, rating, duration, season and episode, then the track badges.
QList<Chip> metadataChips(const ChannelItem& item, const std::optional<MediaTrackCapabilities>& tracks);
// Whole seconds since the start over whole seconds of the programme, within 0..1;
// 0 for a programme shorter than a second (or ending before it starts).
double programProgress(const EpgProgram& program, Instant now);
// A time of day as the application's locale (en-US) writes it: 24-hour when the
// system's own time format is, else with AM/PM.
QString timeOfDay(const QDateTime& local, bool use24Hour);
bool systemUses24HourClock();

// The content details page's state for its QML: artwork, chips, description, the
// now/next of a live channel, play and favourite. Set up once by its entry.
class ContentDetailsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind NOTIFY itemChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY itemChanged)
    Q_PROPERTY(QString headerLabel READ headerLabel NOTIFY itemChanged)
    Q_PROPERTY(QString overline READ overline NOTIFY itemChanged)
    Q_PROPERTY(QString name READ name NOTIFY itemChanged)
    Q_PROPERTY(QString description READ description NOTIFY itemChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY itemChanged)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY itemChanged)
    Q_PROPERTY(QString playText READ playText NOTIFY itemChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY itemChanged)
    Q_PROPERTY(QString favoriteText READ favoriteText NOTIFY itemChanged)
    Q_PROPERTY(bool favoriteRunning READ favoriteRunning NOTIFY itemChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(GuideState guideState READ guideState NOTIFY guideChanged)
    Q_PROPERTY(orvik::ui::StableListModel* guideRows READ guideRows CONSTANT)
    // For the download button: the state object and the item in the button's form.
    Q_PROPERTY(QObject* controller READ controllerObject NOTIFY itemChanged)
    Q_PROPERTY(QString downloadItem READ downloadItem NOTIFY itemChanged)
public:
    static constexpr int kRefreshMs = 60000;

    enum GuideState { Loading, Empty, Programs };
    Q_ENUM(GuideState)
    // The program on now and the next one. GuideLabelRole is "AGORA" or "A SEGUIR",
    // GuideProgressRole -1 when none.
    enum GuideRoles {
        GuideCurrentRole = Qt::UserRole,
        GuideLabelRole,
        GuideTitleRole,
        GuideTimesRole,
        GuideDescriptionRole,
        GuideProgressRole,
    };

    explicit ContentDetailsModel(QObject* parent = nullptr);
    ~ContentDetailsModel() override;

    void start(AppController* controller, ChannelItem item, std::function<void()> onPlay);
    const ChannelItem& item() const { return m_item; }

    QString kind() const;
    bool isLive() const { return m_item.kind == ContentKind::live; }
    QString headerLabel() const;
    QString overline() const;
    QString name() const { return m_item.name; }
    QString description() const;
    QString logo() const { return m_item.logoUrl.value_or(QString()); }
    QString backdrop() const { return m_item.backdropUrl.value_or(QString()); }
    QString playText() const;
    bool isFavorite() const { return m_item.isFavorite; }
    QString favoriteText() const;
    bool favoriteRunning() const { return m_favorites.isPending(m_item.stableKey); }
    QVariantList chips() const;
    GuideState guideState() const;
    ui::StableListModel* guideRows() { return &m_guideRows; }
    QObject* controllerObject() const;
    QString downloadItem() const;

    Q_INVOKABLE void play();
    Q_INVOKABLE void toggleFavorite();

signals:
    void itemChanged();
    void chipsChanged();
    void guideChanged();

private:
    void loadGuide();
    void rebuildGuide();
    void armRefresh();
    QCoro::Task<> guideTask(int generation);
    QCoro::Task<> tracksTask();

    // The badges follow every notification: the counts arrive later, from the store
    // or the server.
    ui::StateBinding m_state{this, [this](const AppSnapshot&, const AppSnapshot&) { emit chipsChanged(); }};
    ChannelItem m_item;
    std::function<void()> m_onPlay;
    bool m_started = false;
    ui::FavoriteToggle m_favorites;
    bool m_guideLoading = false;
    ProgramGuide m_guide;
    int m_guideGeneration = 0;
    int m_refreshTimer = 0;
    ui::StableListModel m_guideRows;
};

} // namespace details
} // namespace orvik
