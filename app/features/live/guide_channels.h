#pragma once

#include "data/models/channel_item.h"

#include <QList>

#include <algorithm>

namespace orvik::live {

// The live guide's channels as the pages they were read in, each kept whole: a page
// joins as one list, so taking the 40th page of 200,000 channels costs what the first
// did. (Moving each page's channels into one list wrote 2 MB of fresh memory a page
// on the UI thread, 10 ms of it.) Positions run over every page in order.
class GuideChannels {
public:
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ChannelItem& at(int position) const
    {
        const qsizetype page = pageOf(position);
        return m_pages.at(page).at(position - m_starts.at(page));
    }
    // Writes into the channel's own page only.
    void replace(int position, ChannelItem channel)
    {
        const qsizetype page = pageOf(position);
        m_pages[page][position - m_starts.at(page)] = std::move(channel);
    }
    void append(QList<ChannelItem> page)
    {
        if (page.isEmpty())
            return;
        m_starts.append(m_size);
        m_size += int(page.size());
        m_pages.append(std::move(page));
    }
    // One list of every channel, for checks.
    QList<ChannelItem> toList() const
    {
        QList<ChannelItem> all;
        all.reserve(m_size);
        for (const QList<ChannelItem>& page : m_pages)
            all.append(page);
        return all;
    }

private:
    qsizetype pageOf(int position) const
    {
        return std::upper_bound(m_starts.cbegin(), m_starts.cend(), position) - m_starts.cbegin() - 1;
    }

    QList<QList<ChannelItem>> m_pages;
    QList<int> m_starts;
    int m_size = 0;
};

} // namespace orvik::live
