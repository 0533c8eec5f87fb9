#pragma once

#include <QString>
#include <QStringView>

namespace orvik {

// What a typed search looks for. Names are searched by their sort keys
// (CatalogOrdering::sortKey), so "sao" finds "São Paulo", "homem aranha" finds
// "Homem-Aranha", "lodz" finds "Łódź" and "россия" finds "Россия 1". A text whose key is empty ("★", "-",
// "%") has no words to look for: the names must then hold the text itself, lower-cased,
// so such a search finds what carries it and never everything.
class CatalogSearch {
public:
    // More than any title: SQLite refuses a LIKE pattern past 50,000 bytes, and a
    // pasted page of text must not break every catalog read that follows it.
    static constexpr qsizetype maxLength = 300;
    // The first maxLength characters of the text, a surrogate pair never split.
    static QString capped(QString text);

    explicit CatalogSearch(QStringView search);

    // Nothing to look for: the trimmed text is empty.
    bool isEmpty() const { return m_text.isEmpty(); }
    // The text's sort key; empty when it has no words.
    const QString& key() const { return m_key; }
    // The trimmed text, lower-cased: what the names must hold when the key is empty.
    const QString& text() const { return m_text; }
    // "%" + the key + "%" for the stored keys. The keys hold letters, digits and single
    // spaces, so nothing typed acts as a wildcard.
    QString keyPattern() const;
    // Whether a name (or group name) held in memory is found.
    bool matches(QStringView name) const;

private:
    QString m_text;
    QString m_key;
};

} // namespace orvik
